// The JPEG picture against libjpeg's own tools: pictures decode to the pixels
// djpeg gives with the same settings, and saved files are byte for byte what
// cjpeg writes. Fixtures are encoded with libjpeg by testing/.
#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"
#include "platform/formats/Jpeg.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#if __has_include(<sys/wait.h>)
#include <sys/wait.h>
#endif
#include <unistd.h>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace porumeka {
namespace {

using samples::Bytes;
using Fixture = samples::JpegFile;
using samples::NoisyRamp;

// ---- Fixtures ----------------------------------------------------------------

void AbortOnFixtureError(j_common_ptr cinfo)
{
    // format_message fills in the parameters of the pending error. Its buffer has to hold
    // JMSG_LENGTH_MAX bytes, the size libjpeg's formatter assumes.
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::fprintf(stderr, "fixture decoder: %s\n", text);
    // libjpeg doesn't expect error_exit to return; going back into the decoder would carry on with
    // broken state. Aborting is enough, since the input here is a fixture and not the code under
    // test.
    std::abort();
}

Bytes Encode(const Fixture& f)
{
    return samples::EncodeJpeg(f);
}

// The default size, 29 x 19, is no multiple of 8 or 16, so the blocks on the right and bottom
// edges are only partly covered by the picture.
Fixture Colour(int width = 29, int height = 19)
{
    Fixture f;
    f.width = width;
    f.height = height;
    return f;
}

// Input colour space and component count have to change together: libjpeg takes one component for
// JCS_GRAYSCALE.
Fixture Gray()
{
    Fixture f = Colour();
    f.input = JCS_GRAYSCALE;
    f.components = 1;
    return f;
}

// Four-component fixtures as Photoshop writes them: an Adobe marker and each
// ink stored inverted (255 meaning none).
Fixture AdobeCmyk(J_COLOR_SPACE stored = JCS_CMYK)
{
    // The pixel function's values are taken as CMYK, while `stored` picks what the file holds:
    // CMYK as it is, or YCCK, which libjpeg converts to while encoding.
    Fixture f = Colour();
    f.input = JCS_CMYK;
    f.components = 4;
    f.stored = stored;
    return f;
}

// A picture turned right by its EXIF orientation (6).
void Rotate(Fixture& f)
{
    // EXIF data lives in an APP1 segment, hence JPEG_APP0 + 1. The pixels stay as they were; just
    // the marker asks for a turn.
    f.markers.push_back({JPEG_APP0 + 1, samples::ExifOrientation(6)});
}

// ---- djpeg and cjpeg -----------------------------------------------------

// Pixels as the tools write them: rows top first, RGB or gray samples.
using Picture = samples::PnmPicture;
using samples::ParsePnm;
using samples::ReadBytes;
using samples::WriteBytes;

// A scratch folder of the JPEG tests' own.
struct Scratch : samples::ScratchFolder {
    Scratch() : ScratchFolder("jpeg") {}
};

bool ToolRuns(const std::string& command)
{
#ifdef _WIN32
    // The Windows build's tests run under Wine, without the Linux tools.
    (void)command;
    return false;
#else
    // std::system gives a wait status, not an exit code: -1 when no child could be started,
    // otherwise a value to be taken apart with the W macros. WIFEXITED comes first because
    // WEXITSTATUS means nothing for a process ended by a signal.
    const int status = std::system(command.c_str());
    // djpeg ends with 2 when the file made libjpeg warn.
    return status != -1 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2);
#endif
}

// Full paths, so that the program Have() looks for is the same one the command line starts,
// whatever PATH says.
constexpr const char* kDjpeg = "/usr/bin/djpeg";
constexpr const char* kCjpeg = "/usr/bin/cjpeg";

// Tests that need a tool ask this first and skip themselves when it is missing, so a machine
// without the tools reports skips and not failures.
bool Have(const char* tool)
{
#ifdef _WIN32
    (void)tool;
    return false;
#endif
    return ::access(tool, X_OK) == 0;
}

// Runs djpeg on the bytes through files in a scratch folder and parses its PNM output. A run that
// fails gives an empty 0 x 0 picture, which callers notice either by checking the width or because
// SamePixels finds the sizes different.
Picture Djpeg(const Bytes& jpeg, const std::string& options)
{
    Scratch scratch;
    WriteBytes(scratch.File("in.jpg"), jpeg);
    const std::string command = std::string(kDjpeg) + " " + options + " -pnm -outfile " +
                                scratch.File("out.pnm") + " " + scratch.File("in.jpg") + " 2>/dev/null";
    if (!ToolRuns(command))
        return {};
    return ParsePnm(ReadBytes(scratch.File("out.pnm")));
}

// The colours of a decoded bitmap, through its palette when it has one.
Picture Colours(const TBitmap& bitmap)
{
    Picture p;
    p.width = bitmap.Width();
    p.height = bitmap.Height();
    p.channels = 3;
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < p.width; ++x) {
            // Palette indices go through at(), so an index past the palette's end throws and fails
            // the test instead of reading stray memory.
            if (bitmap.PixelFormat() == TPixelFormat::pf8bit) {
                const TRGBQuad& q = bitmap.Palette().at(row[x]);
                p.samples.insert(p.samples.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
            } else {
                // 24-bit rows hold blue, green, red, and the tools write red first, so the three
                // bytes are taken backwards: pixel 2 comes from row[8], row[7], row[6].
                p.samples.insert(p.samples.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            }
        }
    }
    return p;
}

// Gray tool output compared with colour: every pixel has red = green = blue.
Picture AsRgb(const Picture& p)
{
    if (p.channels == 3)
        return p;
    // The copy keeps width and height; the samples are rebuilt with each gray value written three
    // times, so the result has width x height x 3 of them.
    Picture rgb = p;
    rgb.channels = 3;
    rgb.samples.clear();
    for (std::uint8_t v : p.samples)
        rgb.samples.insert(rgb.samples.end(), {v, v, v});
    return rgb;
}

::testing::AssertionResult SamePixels(const Picture& expected, const Picture& actual)
{
    // Sizes are compared first because the loop below indexes both sample lists by the expected
    // one's length.
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    const Picture e = AsRgb(expected), a = AsRgb(actual);
    for (std::size_t i = 0; i < e.samples.size(); ++i)
        if (e.samples[i] != a.samples[i]) {
            // Turns a sample index back into a position for the message. With a width of 29,
            // sample 100 is in pixel 33, which is (4, 1), channel 1. Reporting stops at the first
            // difference.
            const std::size_t pixel = i / 3;
            return ::testing::AssertionFailure()
                   << "pixel (" << pixel % std::size_t(e.width) << ", " << pixel / std::size_t(e.width)
                   << ") channel " << i % 3 << ": " << int(a.samples[i]) << ", expected " << int(e.samples[i]);
        }
    return ::testing::AssertionSuccess();
}

// A new TJPEGImage for each call, so no result can come from a bitmap that an earlier call decoded
// and kept.
TBitmap Decoded(const Bytes& jpeg, TScreenKind screen = TScreenKind::TrueColour)
{
    TJPEGImage image;
    image.LoadFromBytes(jpeg);
    return image.ToBitmap(screen);
}

// Runs the action and returns the code of the EJPEG it throws, checking on the way that the
// message is built from that code. The result is -1 when nothing is thrown, which no libjpeg code
// equals as they count from 0. Exceptions of other types pass through to the test.
int JpegErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), "JPEG エラー #" + std::to_string(e.Code()));
        return e.Code();
    }
    return -1;
}

Bytes Truncated(Bytes bytes, double fraction)
{
    // The new length is rounded down: 1001 bytes at 0.5 keep 500. The fraction must not exceed 1,
    // or resize would add zero bytes.
    bytes.resize(std::size_t(double(bytes.size()) * fraction));
    return bytes;
}

// Flips bytes in the middle of the entropy-coded data, keeping clear of
// 0xFF so that no marker is made.
Bytes Damaged(Bytes bytes)
{
    // Twelve bytes from the middle on are XORed with 0x5A, so the input needs at least 23 bytes. A
    // byte after 0xFF is left alone too, since it is the stuffed zero that makes the 0xFF data.
    // 0xA5 would turn into 0xFF and becomes 0x00 instead. Written bytes are never 0xFF, so looking
    // back at an already changed byte is fine.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 12; ++i)
        if (bytes[i] != 0xFF && bytes[i - 1] != 0xFF)
            bytes[i] = static_cast<std::uint8_t>((bytes[i] ^ 0x5A) == 0xFF ? 0x00 : bytes[i] ^ 0x5A);
    return bytes;
}

// ---- Decoding ----------------------------------------------------------------

TEST(JpegDecoding, GivesThePixelsOfDjpeg)
{
    if (!Have(kDjpeg))
        GTEST_SKIP() << kDjpeg << " is not installed";
    // Sizes one past a whole number of coding units: with 2x1 sampling a unit is 16 x 8 pixels, so
    // 33 x 17 leaves a last column and row of units with a single line of real pixels. The 17 x 33
    // picture does the same for the 8 x 8 units of 1x1 sampling.
    Fixture h2v1 = Colour(33, 17);
    h2v1.sampling = {{2, 1}};
    Fixture h1v1 = Colour(17, 33);
    h1v1.sampling = {{1, 1}};
    Fixture progressive = Colour(41, 23);
    progressive.progressive = true;
    Fixture grayProgressive = Gray();
    grayProgressive.progressive = true;
    Fixture rgb = Colour();
    rgb.stored = JCS_RGB; // stored without the YCbCr transform, with an Adobe marker saying so
    Fixture rotated = Colour(32, 16);
    Rotate(rotated);
    Fixture large = Colour(517, 383);
    // Dividing the coordinates repeats values over 3 x 2 pixels, which leaves edges inside the
    // subsampled chroma blocks.
    large.pixel = [](int x, int y, int c) { return NoisyRamp(x / 3, y / 2, c); };

    // The format serves twice: it is the pixel format the decoder must choose, and pf8bit also
    // selects the palette options for djpeg.
    struct Case {
        const char* name;
        Bytes jpeg;
        TPixelFormat format;
    };
    // djpeg's defaults are libjpeg's: block smoothing and fancy upsampling
    // on, Floyd-Steinberg dithering, one pass for gray.
    const Case cases[] = {
        {"colour 4:2:0", Encode(Colour()), TPixelFormat::pf24bit},
        {"colour 4:2:2", Encode(h2v1), TPixelFormat::pf24bit},
        {"colour 4:4:4", Encode(h1v1), TPixelFormat::pf24bit},
        {"colour 1 x 1", Encode(Colour(1, 1)), TPixelFormat::pf24bit},
        {"colour stored as RGB", Encode(rgb), TPixelFormat::pf24bit},
        {"colour, larger", Encode(large), TPixelFormat::pf24bit},
        {"colour progressive", Encode(progressive), TPixelFormat::pf24bit},
        {"gray", Encode(Gray()), TPixelFormat::pf8bit},
        {"gray progressive", Encode(grayProgressive), TPixelFormat::pf8bit},
        {"colour cut short", Truncated(Encode(large), 0.6), TPixelFormat::pf24bit},
        {"progressive cut short", Truncated(Encode(progressive), 0.5), TPixelFormat::pf24bit},
        {"gray cut short", Truncated(Encode(Gray()), 0.7), TPixelFormat::pf8bit},
        {"gray progressive cut short", Truncated(Encode(grayProgressive), 0.5), TPixelFormat::pf8bit},
        {"colour, damaged data", Damaged(Encode(large)), TPixelFormat::pf24bit},
        {"gray, damaged data", Damaged(Encode(Gray())), TPixelFormat::pf8bit},
        // EXIF orientation is not applied, as djpeg doesn't.
        {"colour with EXIF orientation", Encode(rotated), TPixelFormat::pf24bit},
        // djpeg's PNM output turns CMYK into RGB as inverted (Adobe) CMYK.
        {"Adobe CMYK", Encode(AdobeCmyk()), TPixelFormat::pf24bit},
        {"Adobe YCCK", Encode(AdobeCmyk(JCS_YCCK)), TPixelFormat::pf24bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool gray = c.format == TPixelFormat::pf8bit;
        // The options have to match the decoder's own settings, or pixels would differ by rounding
        // alone. Gray files get -colors 236 because the decoder gives them a palette of that size.
        const Picture expected = Djpeg(c.jpeg, gray ? "-dct float -colors 236" : "-dct float");
        // Djpeg returns an empty picture when the tool fails. Stopping here keeps that apart from
        // a wrong decode.
        ASSERT_GT(expected.width, 0) << "djpeg failed";
        TBitmap bitmap;
        // Cut and damaged files must still give a picture: libjpeg treats corrupt entropy data as
        // a warning and fills in what is missing, and djpeg does likewise.
        ASSERT_NO_THROW(bitmap = Decoded(c.jpeg));
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        EXPECT_TRUE(SamePixels(expected, Colours(bitmap)));
    }
}

TEST(JpegDecoding, GrayComesOn236LevelsOfTheOnePassQuantiser)
{
    const TBitmap bitmap = Decoded(Encode(Gray()));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    const std::vector<TRGBQuad>& palette = bitmap.Palette();
    ASSERT_EQ(palette.size(), 236u);
    for (std::size_t j = 0; j < 236; ++j) {
        // Spreads 0 to 255 evenly over 236 entries, rounding to nearest; 117 is half of 235,
        // rounded down. Entry 0 gives 117 / 235 = 0, entry 100 gives 25617 / 235 = 109, and entry
        // 235 gives 60042 / 235 = 255.
        const std::uint8_t level = std::uint8_t((255 * j + 117) / 235);
        EXPECT_EQ(palette[j], (TRGBQuad{level, level, level, 0})) << "level " << j;
    }
    // The whole range is used: dithering spreads the ramp over many levels.
    std::vector<bool> used(256);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            used[bitmap.ScanLine(y)[x]] = true;
    EXPECT_GT(std::count(used.begin(), used.end(), true), 100);
    // The flags cover all 256 byte values, so an index beyond the 236 palette entries is recorded
    // and caught here rather than overrunning the vector.
    EXPECT_EQ(std::count(used.begin() + 236, used.end(), true), 0);
}

TEST(JpegDecoding, PaletteScreenQuantisesColourInTwoPasses)
{
    if (!Have(kDjpeg))
        GTEST_SKIP() << kDjpeg << " is not installed";
    Fixture many = Colour(64, 48);
    // Three different ramps give far more than 236 colours, so the quantiser has to merge some.
    // None of them wraps in a byte: the largest values are 63 * 4 = 252, 47 * 5 = 235 and 63 * 4 =
    // 252.
    many.pixel = [](int x, int y, int c) { return std::uint8_t(c == 0 ? x * 4 : c == 1 ? y * 5 : (x ^ y) * 4); };
    for (const Bytes& jpeg : {Encode(Colour()), Encode(many)}) {
        const TBitmap bitmap = Decoded(jpeg, TScreenKind::Palette);
        ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
        // An upper bound, not an equality: the two-pass quantiser may settle on fewer colours than
        // it is allowed.
        EXPECT_LE(bitmap.Palette().size(), 236u);
        // Both sides are compared as colours, so the order of the palette entries has no part in
        // the result.
        EXPECT_TRUE(SamePixels(Djpeg(jpeg, "-dct float -colors 236"), Colours(bitmap)));
    }
    // Gray output is the same on either screen.
    EXPECT_EQ(Decoded(Encode(Gray()), TScreenKind::Palette).Palette().size(), 236u);
}

// Colour output is written straight into the bitmap's blue-green-red rows by
// libjpeg's extended colour space; it must be RGB output in another order.
TEST(JpegDecoding, BgrRowsAreTheRgbOutputSwapped)
{
    // A reference decode straight through libjpeg with the same settings but plain RGB output. It
    // needs no tool, so this test runs where djpeg is not installed.
    auto rgbOutput = [](const Bytes& jpeg) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        // The error manager must be in place before jpeg_create_decompress, which can already
        // report errors through it. jpeg_std_error fills in all the handlers, so the two
        // replacements come after it.
        cinfo.err = jpeg_std_error(&err);
        err.error_exit = AbortOnFixtureError;
        // The cut progressive file makes libjpeg warn; an empty handler keeps those warnings off
        // the test's output.
        err.emit_message = [](j_common_ptr, int) {};
        jpeg_create_decompress(&cinfo);
        // The memory source reads from the caller's buffer without copying it, so the bytes must
        // stay alive until decoding ends.
        jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        // Decoding options are set between jpeg_read_header, which resets them to defaults, and
        // jpeg_start_decompress, which acts on them.
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.do_block_smoothing = TRUE;
        cinfo.do_fancy_upsampling = TRUE;
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        Picture p;
        // output_width and output_height are final once jpeg_start_decompress has run, so the
        // buffer is sized here and not earlier.
        p.width = int(cinfo.output_width);
        p.height = int(cinfo.output_height);
        p.channels = 3;
        p.samples.resize(std::size_t(p.width) * std::size_t(p.height) * 3);
        while (cinfo.output_scanline < cinfo.output_height) {
            // output_scanline counts the rows already delivered, so it is also the index of the
            // row to be written next. jpeg_read_scanlines advances it, which ends the loop.
            JSAMPROW row = p.samples.data() + std::size_t(cinfo.output_scanline) * std::size_t(p.width) * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        return p;
    };
    // One picture halves chroma across and the other halves it down, so both directions of
    // upsampling are covered along with the default sampling.
    Fixture h2v1 = Colour(45, 13);
    h2v1.sampling = {{2, 1}};
    Fixture h1v2 = Colour(13, 45);
    h1v2.sampling = {{1, 2}};
    Fixture progressive = Colour(200, 120);
    progressive.progressive = true;
    for (const Bytes& jpeg : {Encode(Colour()), Encode(Colour(640, 7)), Encode(h2v1), Encode(h1v2),
                              Encode(progressive), Truncated(Encode(progressive), 0.4)}) {
        const TBitmap bitmap = Decoded(jpeg);
        EXPECT_TRUE(SamePixels(rgbOutput(jpeg), Colours(bitmap)));
        // Nothing is written past a row's pixels.
        for (int y = 0; y < bitmap.Height(); ++y)
            for (std::size_t i = std::size_t(bitmap.Width()) * 3; i < bitmap.RowBytes(); ++i)
                ASSERT_EQ(bitmap.ScanLine(y)[i], 0) << "row " << y;
    }
}

// Blocks of one flat colour decode to that colour, whichever way the inks
// are stored: plain CMYK (0 no ink), Photoshop's inverted CMYK and YCCK.
TEST(JpegDecoding, FourComponentFilesBecomeRgb)
{
    // Inks are given as 0 for none and 255 for full, before any inversion for Adobe files. The
    // expected colour is in red, green, blue order.
    struct Patch {
        std::uint8_t ink[4];
        std::uint8_t rgb[3];
    };
    static const Patch patches[4] = {
        {{0, 255, 255, 0}, {255, 0, 0}},     // magenta and yellow: red
        {{255, 0, 255, 0}, {0, 255, 0}},     // cyan and yellow: green
        {{0, 0, 0, 0}, {255, 255, 255}},     // no ink: white
        {{0, 0, 0, 128}, {127, 127, 127}},   // half black
    };
    auto inks = [](bool inverted) {
        return [inverted](int x, int y, int c) {
            // The 16 x 16 picture is four 8 x 8 patches, numbered left to right and then down: x =
            // 12, y = 3 falls in patch 1, and x = 3, y = 12 in patch 2.
            const std::uint8_t ink = patches[(y / 8) * 2 + x / 8].ink[c];
            return std::uint8_t(inverted ? 255 - ink : ink);
        };
    };
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        bool adobeMarker;
    };
    // The marker flag also decides whether the inks are inverted below, since a decoder has just
    // the Adobe marker to tell the two conventions apart.
    for (const Case& c : {Case{"plain CMYK", JCS_CMYK, false}, Case{"Adobe CMYK", JCS_CMYK, true},
                          Case{"Adobe YCCK", JCS_YCCK, true}}) {
        SCOPED_TRACE(c.name);
        Fixture f = AdobeCmyk(c.stored);
        f.width = f.height = 16;
        // At quality 100 the quantisation steps are all 1, so what loss remains fits the tolerance
        // of 3 below.
        f.quality = 100;
        f.adobeMarker = c.adobeMarker;
        f.pixel = inks(c.adobeMarker);
        const TBitmap bitmap = Decoded(Encode(f));
        ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        for (int p = 0; p < 4; ++p) {
            // Looks at a pixel near the middle of the patch, away from its neighbours: patch 3 is
            // read at row 12, column 12, which is byte 36 of the row. The channel index is turned
            // round below because the row is stored blue first.
            const std::uint8_t* px = bitmap.ScanLine((p / 2) * 8 + 4) + ((p % 2) * 8 + 4) * 3;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(px[2 - ch], patches[p].rgb[ch], 3) << "patch " << p << " channel " << ch;
        }
    }
}

TEST(JpegDecoding, DecodesOnceAndHandsOutSharedCopies)
{
    TJPEGImage image;
    image.LoadFromBytes(Encode(Colour(40, 30)));
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 30);
    // Not const, unlike the second copy, because it is written to below. Handing it out must not
    // duplicate the pixels yet.
    TBitmap first = image.ToBitmap(TScreenKind::TrueColour);
    const TBitmap second = image.ToBitmap(TScreenKind::TrueColour);
    EXPECT_TRUE(first.SharesPixelsWith(second));
    const std::uint8_t before = second.ScanLine(0)[0];
    // Writing through one copy has to detach it from the shared pixels. Adding 1 gives a different
    // value even at 255, where it wraps to 0. The image's own picture, asked for again, must still
    // hold the old byte.
    first.ScanLine(0)[0] = std::uint8_t(before + 1);
    EXPECT_EQ(image.ToBitmap(TScreenKind::TrueColour).ScanLine(0)[0], before);
}

TEST(JpegDecoding, FatalErrorsCarryLibjpegsCode)
{
    const Bytes colour = Encode(Colour());
    auto patched = [](const Bytes& bytes, std::size_t at, const Bytes& with) {
        return samples::Patched(bytes, at, with);
    };
    // Offsets of the 0xFF that opens each segment. After it come the marker code, two length bytes
    // and the body, so the body starts at offset + 4.
    const std::size_t sof = samples::JpegMarkerOffset(colour, 0xC0);
    const std::size_t dqt = samples::JpegMarkerOffset(colour, 0xDB);
    const std::size_t dht = samples::JpegMarkerOffset(colour, 0xC4);
    ASSERT_LT(sof, colour.size());

    // libjpeg has no meaning for two components and marks them as an unknown colour space, from
    // which it offers no conversion to colour output.
    Fixture twoComponents = Colour();
    twoComponents.input = JCS_UNKNOWN;
    twoComponents.components = 2;

    struct Case {
        const char* name;
        Bytes bytes;
        int code;
    };
    // In the patched cases, sof + 7 is the width, after one byte of precision and two of height.
    // At dqt + 4 is the byte with the table's number, of which 0 to 3 exist, and at dht + 5 the
    // count of one-bit codes. A length of 1 is impossible as the length includes its own two
    // bytes.
    const Case cases[] = {
        {"zero bytes", {}, JERR_INPUT_EMPTY},
        {"a BMP file", {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}, JERR_NO_SOI},
        {"start of image only", {0xFF, 0xD8}, JERR_NO_IMAGE},
        {"cut inside the headers", Truncated(colour, double(sof) / double(colour.size())), JERR_NO_IMAGE},
        {"lossless frame", patched(colour, sof, {0xFF, 0xC3}), JERR_SOF_UNSUPPORTED},
        {"zero width", patched(colour, sof + 7, {0, 0}), JERR_EMPTY_IMAGE},
        {"quantisation table 5", patched(colour, dqt + 4, {0x05}), JERR_DQT_INDEX},
        {"Huffman table of 255 codes of one bit", patched(colour, dht + 5, {0xFF}), JERR_BAD_HUFF_TABLE},
        {"marker length 1", patched(colour, dqt + 2, {0, 1}), JERR_BAD_LENGTH},
        {"two components", Encode(twoComponents), JERR_CONVERSION_NOTIMPL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegErrorOf([&] { Decoded(c.bytes); }), c.code);
    }
}

TEST(JpegDecoding, ProgressionsOfMoreThan500ScansAreRefused)
{
    Fixture f = Gray();
    // A tiny picture keeps a file of 500 scans small and quick to decode.
    f.width = f.height = 16;
    f.grayScans = TJPEGImage::kMaxScans;
    const Bytes most = Encode(f);
    // Checks the fixture before the decoder: without the exact number of scans, the two sides of
    // the limit would not be tested. The literal 500 also pins kMaxScans.
    ASSERT_EQ(samples::JpegScanCount(most), 500u);
    EXPECT_NO_THROW(Decoded(most));
    f.grayScans = TJPEGImage::kMaxScans + 1;
    const Bytes tooMany = Encode(f);
    ASSERT_EQ(samples::JpegScanCount(tooMany), 501u);
    EXPECT_EQ(JpegErrorOf([&] { Decoded(tooMany); }), JERR_BAD_PROGRESSION);
}

TEST(JpegDecoding, PicturesPastTheLimitsAreRefusedBeforeDecoding)
{
    Fixture f = Colour(16, 16);
    // Without chroma subsampling there are three samples a pixel, which the sum below relies on:
    // 16384 x 12000 x 3 samples x 2 bytes is 1.18 GB. Halving chroma both ways would leave 1.5
    // samples a pixel and about 590 MB.
    f.sampling = {{1, 1}};
    f.progressive = true;
    const Bytes small = Encode(f);
    ASSERT_LT(samples::JpegMarkerOffset(small, 0xC2), small.size());
    // Changes the size in the frame header and leaves the data of a 16 x 16 picture behind it, so
    // no huge file has to be encoded.
    auto sized = [&](int width, int height) { return samples::WithJpegFrameSize(small, width, height); };
    // 65000 x 65000 is past the 1 GiB of a 24-bit bitmap.
    EXPECT_THROW(Decoded(sized(65000, 65000)), EOutOfMemory);
    // 16384 x 12000 fits as a bitmap (590 MB), but a progressive file keeps
    // all its coefficients, 2 bytes a sample: 1.18 GB, past libjpeg's limit.
    EXPECT_EQ(JpegErrorOf([&] { Decoded(sized(16384, 12000)); }), JERR_NO_BACKING_STORE);
}

// What a reader makes of a file: its size, orientation, whole picture,
// a part and the reduced picture, or the message it fails with.
struct TReading {
    // Empty when the whole reading went through. After a failure the fields filled before it keep
    // their values, so comparing two readings also compares how far they got.
    std::string failure;
    int width = 0, height = 0;
    TOrientation orientation = TOrientation::Upright;
    TBitmap whole, part, reduced;
};

TReading Read(const std::string& path, TJpegReading how)
{
    TReading r;
    try {
        // One reader serves all three requests in turn, so the later ones also test that it can
        // deliver rows again after a complete read.
        TJpegReader reader(path, TScreenKind::TrueColour, how);
        r.width = reader.Size().Width;
        r.height = reader.Size().Height;
        r.orientation = reader.Orientation();
        r.whole = ReadStoredPicture(reader).Pixels;
        // A part of 40 x 30 pixels that starts a third across and a quarter down. In the 60 x 40
        // picture that is columns 20 to 60 and rows 10 to 40, right up to the corner.
        r.part = ReadStoredPicture(reader, [](int w, int h) { return Rect(w / 3, h / 4, w / 3 + 40, h / 4 + 30); })
                     .Pixels;
        TBitmapSink reduced;
        // Integer division: the 2500 x 1700 picture is asked for at 357 x 242, a reduction that is
        // no power of two.
        reader.ReadReducedRows(reduced, r.width / 7, r.height / 7);
        r.reduced = reduced.Take();
    } catch (const Exception& e) {
        r.failure = e.Message();
    }
    return r;
}

// Compares complete rows, including any bytes after the last pixel. Size and format are checked
// first, because they decide how many bytes a row has. Two bitmaps left at their default after a
// failed reading count as equal.
bool SameBytes(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.RowBytes())) != 0)
            return false;
    return true;
}

// Read a chunk at a time as it decodes, a file gives what it gives read
// whole: every colour path, files larger than a chunk, markers skipped
// across the end of a chunk, files cut short inside the headers and inside
// the picture, and those that fail.
TEST(JpegReading, AFileReadAsItIsDecodedGivesWhatItGivesReadWhole)
{
    std::vector<samples::Sample> cases = samples::JpegSamples();
    Fixture large = Colour(2500, 1700);
    large.quality = 98;
    const Bytes big = Encode(large);
    // The test is about files that don't fit in one chunk, so it stops if the encoder ever makes
    // this one smaller than 600 KiB.
    ASSERT_GT(big.size(), std::size_t(600) << 10);
    cases.push_back({"large", big});
    cases.push_back({"large-cut", Truncated(big, 0.7)});
    // Markers of 60 000 bytes each that libjpeg skips, ten of them: the
    // skips cross the ends of chunks.
    Fixture skipped = Colour(300, 200);
    // A segment's length field has 16 bits and counts itself, so 65533 bytes is the most a marker
    // can carry. Ten segments of 60000 put about 600000 bytes ahead of the picture.
    for (int i = 0; i < 10; ++i)
        skipped.markers.push_back({JPEG_APP0 + 2, Bytes(60000, std::uint8_t(i))});
    cases.push_back({"skipped-markers", Encode(skipped)});
    Fixture turned = Colour(60, 40);
    Rotate(turned);
    cases.push_back({"turned", Encode(turned)});
    cases.push_back({"empty", {}});
    cases.push_back({"not-a-jpeg", {'B', 'M', 0x3A, 0, 0, 0}});
    // One ten-thousandth of the file: 1,000,000 bytes would leave 100, which ends among the
    // headers.
    cases.push_back({"cut-in-headers", Truncated(big, 0.0001)});
    Scratch dir;
    for (const samples::Sample& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name + ".jpg");
        WriteBytes(path, c.bytes);
        // The same file is read both ways, with the whole-file reading as the reference. Failures
        // are compared by message, so a file that can't be read must fail alike in both.
        const TReading whole = Read(path, TJpegReading::WholeFile);
        const TReading decoded = Read(path, TJpegReading::AsDecoded);
        EXPECT_EQ(decoded.failure, whole.failure);
        EXPECT_EQ(decoded.width, whole.width);
        EXPECT_EQ(decoded.height, whole.height);
        EXPECT_EQ(decoded.orientation, whole.orientation);
        EXPECT_TRUE(SameBytes(decoded.whole, whole.whole));
        EXPECT_TRUE(SameBytes(decoded.part, whole.part));
        EXPECT_TRUE(SameBytes(decoded.reduced, whole.reduced));
    }
}

TEST(JpegPicture, LoadsFilesByContent)
{
    Scratch scratch;
    // A path in the fresh folder that is never written, so opening it has to fail.
    const std::string missing = scratch.File("missing.jpg");
    try {
        TJPEGImage().LoadFromFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + missing + " は開けません");
    }
    // The extensions mislead on purpose: here a BMP signature under .jpg, which must be refused
    // for its content, and further down a JPEG under .bmp, which must load.
    WriteBytes(scratch.File("bitmap.jpg"), {'B', 'M', 0, 0, 0, 0});
    try {
        TJPEGImage().LoadFromFile(scratch.File("bitmap.jpg"));
        ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), "JPEG エラー #" + std::to_string(JERR_NO_SOI));
    }
    WriteBytes(scratch.File("picture.bmp"), Encode(Colour(23, 11)));
    TJPEGImage image;
    image.LoadFromFile(scratch.File("picture.bmp"));
    EXPECT_EQ(image.Width(), 23);
    EXPECT_EQ(image.Height(), 11);
    EXPECT_EQ(image.ToBitmap(TScreenKind::TrueColour).Width(), 23);
}

// ---- Encoding ----------------------------------------------------------------

TBitmap PatternBitmap(int width, int height)
{
    // The inner index runs over bytes in blue, green, red order, so 2 - c hands the pattern
    // function red as channel 0, as in the fixtures.
    TBitmap bitmap(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bitmap.ScanLine(y)[3 * x + c] = NoisyRamp(x, y, 2 - c);
    return bitmap;
}

// Quality 80 is repeated in cjpeg's command line and in the expected quantisation tables; all of
// them have to change together.
Bytes Saved(const TBitmap& bitmap)
{
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.SetCompressionQuality(80);
    return jpeg.SaveToBytes();
}

// Binary PPM: a text header, then red, green, blue bytes from the top row down with no padding.
// Going pixel by pixel leaves out any spare bytes at a row's end. The bitmap must be 24-bit.
Bytes AsPpm(const TBitmap& bitmap)
{
    const std::string header =
        "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
    Bytes ppm(header.begin(), header.end());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            for (int c = 2; c >= 0; --c)
                ppm.push_back(bitmap.ScanLine(y)[3 * x + c]);
    return ppm;
}

TEST(JpegEncoding, WritesWhatCjpegWrites)
{
    if (!Have(kCjpeg))
        GTEST_SKIP() << kCjpeg << " is not installed";
    // A single pixel, a size that leaves partial blocks on both edges, and a larger picture of
    // many blocks.
    for (const TBitmap& bitmap : {PatternBitmap(1, 1), PatternBitmap(37, 29), PatternBitmap(600, 600)}) {
        Scratch scratch;
        WriteBytes(scratch.File("in.ppm"), AsPpm(bitmap));
        ASSERT_TRUE(ToolRuns(std::string(kCjpeg) + " -quality 80 -baseline -dct float -outfile " +
                             scratch.File("out.jpg") + " " + scratch.File("in.ppm")));
        // Equality of complete files covers headers, tables and entropy-coded data at once, down
        // to the rounding of the float DCT.
        EXPECT_EQ(Saved(bitmap), ReadBytes(scratch.File("out.jpg"))) << bitmap.Width() << "x" << bitmap.Height();
    }
}

// Annex K's tables in row order, and the zigzag order the file stores them in.
const int kLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// Used for both Cb and Cr, which share table 1.
const int kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Entry k is the row-order position of the k-th stored value: entry 2 is 8, the first value of the
// second row.
const int kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Code counts by length of Annex K.3's tables: luminance DC, chrominance
// DC, luminance AC, chrominance AC.
const std::uint8_t kHuffmanCounts[4][16] = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
};

struct Segment {
    std::uint8_t marker;
    // Starts right after the two length bytes, so it is two bytes shorter than the length field
    // says.
    Bytes body; // after the length
};

// The file's segments up to its scan, and whether the entropy-coded data
// that follows holds any marker other than the final end of image.
std::vector<Segment> Segments(const Bytes& file, bool& markersInData)
{
    std::vector<Segment> segments;
    // Starts after the two bytes of the start-of-image marker, which has no length field.
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        // Big-endian, and counting its own two bytes. A segment with one quantisation table has
        // length 67: its body is the 65 bytes from at + 4 up to at + 69, where the next marker
        // begins.
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        segments.push_back({file[at + 1], Bytes(file.begin() + std::ptrdiff_t(at + 4),
                                                file.begin() + std::ptrdiff_t(at + 2 + length))});
        at += 2 + length;
        // What follows the scan header is entropy-coded data without a length, so walking from
        // segment to segment has to end here.
        if (segments.back().marker == 0xDA)
            break;
    }
    markersInData = false;
    // 0xFF followed by 0x00 is a data byte with its stuffing; any other follower makes a marker.
    // The bound stops short of the last two bytes, so the end-of-image marker isn't counted.
    for (std::size_t i = at; i + 3 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] != 0x00)
            markersInData = true;
    return segments;
}

TEST(JpegEncoding, WritesBaselineJfifWithTheStandardTablesAtQuality80)
{
    const Bytes file = Saved(PatternBitmap(61, 47));
    // The checks below index from both ends of the file.
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);

    bool markersInData = true;
    const std::vector<Segment> segments = Segments(file, markersInData);
    EXPECT_FALSE(markersInData) << "restart or other markers in the scan";
    std::string order;
    for (const Segment& s : segments)
        order += s.marker == 0xE0 ? "APP0 " : s.marker == 0xDB ? "DQT " : s.marker == 0xC0 ? "SOF0 "
               : s.marker == 0xC4 ? "DHT " : s.marker == 0xDA ? "SOS" : "other ";
    // One string pins both the order and the fact that each table has a segment of its own, which
    // the fixed indices used from here on depend on.
    EXPECT_EQ(order, "APP0 DQT DQT SOF0 DHT DHT DHT DHT SOS");
    ASSERT_EQ(segments.size(), 9u);

    // JFIF 1.01, aspect ratio only, 1 x 1, no thumbnail.
    EXPECT_EQ(segments[0].body, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

    const int* annexK[2] = {kLuminance, kChrominance};
    for (std::size_t t = 0; t < 2; ++t) {
        const Bytes& dqt = segments[1 + t].body;
        ASSERT_EQ(dqt.size(), 65u);
        EXPECT_EQ(dqt[0], t); // 8-bit values, table t
        for (std::size_t k = 0; k < 64; ++k) {
            // Quality 80 scales the tables to 200 - 2 * 80 = 40 percent, rounded: 16 gives (640 +
            // 50) / 100 = 6, and 11 gives 490 / 100 = 4. The limits 1 and 255 are libjpeg's for
            // baseline files; at this quality the values stay between 4 and 48.
            const int scaled = std::min(255, std::max(1, (annexK[t][kZigzag[k]] * 40 + 50) / 100));
            EXPECT_EQ(dqt[1 + k], scaled) << "table " << t << " zigzag " << k;
        }
    }
    // The first rows as the design gives them.
    EXPECT_EQ((Bytes{segments[1].body[1], segments[1].body[2], segments[1].body[6], segments[1].body[7]}),
              (Bytes{6, 4, 4, 6}));
    // Body bytes 1, 2, 6 and 7 are zigzag positions 0, 1, 5 and 6, the first four values of the
    // table's top row. For chrominance 17, 18, 24 and 47 scale to 7, 7, 10 and 19.
    EXPECT_EQ((Bytes{segments[2].body[1], segments[2].body[2], segments[2].body[6], segments[2].body[7]}),
              (Bytes{7, 7, 10, 19}));

    // 8 bits, 47 rows, 61 columns, Y 2x2 with table 0, Cb and Cr 1x1 with table 1.
    EXPECT_EQ(segments[3].body, (Bytes{8, 0, 47, 0, 61, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));

    const int classAndId[4] = {0x00, 0x10, 0x01, 0x11}; // DC 0, AC 0, DC 1, AC 1
    // The file alternates DC and AC for each table number, while kHuffmanCounts lists both DC
    // tables before the AC ones; this maps one order to the other.
    const int countsOf[4] = {0, 2, 1, 3};
    for (std::size_t h = 0; h < 4; ++h) {
        const Bytes& dht = segments[4 + h].body;
        EXPECT_EQ(dht[0], classAndId[h]);
        // Compares the sixteen code counts after the class byte. The symbols that follow them are
        // covered by the byte comparison with cjpeg.
        EXPECT_TRUE(std::equal(dht.begin() + 1, dht.begin() + 17, kHuffmanCounts[countsOf[h]]))
            << "table " << h << " is not the standard one";
    }

    // One interleaved scan of the three components, all coefficients.
    EXPECT_EQ(segments[8].body, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));

    // Reading the file back shows that the decoder accepts what the encoder wrote; the pixels are
    // not compared, as the format is lossy.
    const TBitmap back = Decoded(file);
    EXPECT_EQ(back.Width(), 61);
    EXPECT_EQ(back.Height(), 47);
}

TEST(JpegEncoding, PalettePicturesAreSavedAsTheir24BitForm)
{
    TBitmap palette(19, 7, TPixelFormat::pf8bit);
    std::vector<TRGBQuad> entries(256);
    for (std::size_t i = 0; i < 256; ++i)
        entries[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3), 0};
    palette.SetPalette(entries);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            palette.ScanLine(y)[x] = std::uint8_t(x * 13 + y * 7);
    // Converts a copy, so the palette picture goes into Saved still in its 8-bit form and the
    // encoder has to widen it itself.
    TBitmap wide = palette;
    wide.ConvertTo24();
    EXPECT_EQ(Saved(palette), Saved(wide));
    EXPECT_EQ(palette.PixelFormat(), TPixelFormat::pf8bit) << "the caller's picture is left alone";
}

TEST(JpegEncoding, AnEmptyPictureIsLibjpegsError)
{
    // A default bitmap has no pixels. The refusal must arrive as an EJPEG with libjpeg's own code,
    // not as an empty file.
    EXPECT_EQ(JpegErrorOf([] { Saved(TBitmap()); }), JERR_EMPTY_IMAGE);
}

} // namespace
} // namespace porumeka
