// The PNG and WebP readers against the libraries' own tools: every sample
// decodes to the pixels pngtopnm (netpbm, over libpng) and dwebp give,
// composited over white by pngtopnm, or fails where they fail. Fixtures
// are the shared samples, made with the libraries' encoders.
#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"
#include "platform/formats/Png.h"
#include "platform/formats/WebP.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#if __has_include(<sys/wait.h>)
#include <sys/wait.h>
#endif
#include <unistd.h>
#include <vector>

#include <zlib.h>

namespace porumeka {
namespace {

using samples::Bytes;

using samples::ReadBytes;
using samples::WriteBytes;

// A scratch folder of the PNG and WebP tests' own.
struct Scratch : samples::ScratchFolder {
    Scratch() : ScratchFolder("pngwebp") {}
};

// A P6 picture of 8-bit samples.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

// The Windows build's tests run under Wine, without the Linux tools.
bool Have(const char* tool)
{
#ifdef _WIN32
    (void)tool;
    return false;
#else
    return ::access(tool, X_OK) == 0;
#endif
}

// Runs the shell commands `pipeline` on `file`, named $IN, in the folder
// $D, and reads the P6 they write to their output; width 0 when a step
// fails.
Picture Tool(const Bytes& file, const std::string& pipeline)
{
    Scratch scratch;
    WriteBytes(scratch.File("in"), file);
    const std::string command = "IN=" + scratch.File("in") + " D=" + scratch.File("") +
                                " bash -c 'set -o pipefail; " + pipeline + "' >" + scratch.File("out.ppm") +
                                " 2>/dev/null";
#ifdef _WIN32
    return {};
#else
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
#endif
    samples::PnmPicture pnm = samples::ParsePnm(ReadBytes(scratch.File("out.ppm")));
    if (pnm.channels != 3 || pnm.maxval != 255)
        return {};
    return Picture{pnm.width, pnm.height, std::move(pnm.samples)};
}

// pngtopnm's own compositing over white, brought to 8-bit colour.
std::string PngToPpm(const std::string& file)
{
    return "pngtopnm -mix -background white <" + file + " | pamdepth 255 | ppmtoppm";
}

Picture Colours(const TBitmap& b)
{
    Picture p;
    p.width = b.Width();
    p.height = b.Height();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* px = b.ScanLine(y) + 3 * x;
            p.rgb.insert(p.rgb.end(), {px[2], px[1], px[0]});
        }
    return p;
}

::testing::AssertionResult SamePixels(const Picture& expected, const Picture& actual)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    for (std::size_t i = 0; i < expected.rgb.size(); ++i)
        if (expected.rgb[i] != actual.rgb.at(i))
            return ::testing::AssertionFailure()
                   << "pixel (" << i / 3 % std::size_t(expected.width) << ", " << i / 3 / std::size_t(expected.width)
                   << ") channel " << i % 3 << ": " << int(actual.rgb[i]) << ", expected " << int(expected.rgb[i]);
    return ::testing::AssertionSuccess();
}

// The reader's picture, or its message.
template <typename Read>
std::string Outcome(Read read, const Bytes& bytes, Picture& picture)
{
    try {
        const TStoredPicture p = read(bytes.data(), bytes.size());
        EXPECT_EQ(p.Pixels.PixelFormat(), TPixelFormat::pf24bit);
        picture = Colours(p.Pixels);
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

TEST(PngReader, GivesThePixelsOfPngtopnmOrFailsWhereItFails)
{
    if (!Have("/usr/bin/pngtopnm") || !Have("/usr/bin/pamdepth"))
        GTEST_SKIP() << "netpbm is not installed";
    for (const samples::Sample& s : samples::PngSamples()) {
        // pngtopnm refuses a file cut short, which shows what it has: see
        // ACutFileShowsTheRowsItHas.
        if (s.name.find("-cut-in-data") != std::string::npos)
            continue;
        SCOPED_TRACE(s.name);
        Picture expected = Tool(s.bytes, PngToPpm("$IN"));
        // pngtopnm (netpbm 11.1) leaves the tRNS colour of an RGB file
        // opaque; libpng, as PNG defines it, makes it transparent. The
        // samples name the colour of pixel (0, 0).
        if (s.name.rfind("rgb-", 0) == 0 && s.name.find("-trns") != std::string::npos && expected.width > 0) {
            const Bytes colour(expected.rgb.begin(), expected.rgb.begin() + 3);
            for (std::size_t i = 0; i < expected.rgb.size(); i += 3)
                if (std::equal(colour.begin(), colour.end(), expected.rgb.begin() + std::ptrdiff_t(i)))
                    std::fill_n(expected.rgb.begin() + std::ptrdiff_t(i), 3, 255);
        }
        Picture actual;
        const std::string failure = Outcome(ReadPng, s.bytes, actual);
        if (expected.width == 0) {
            EXPECT_EQ(failure.rfind("PNG エラー: ", 0), 0u) << "pngtopnm failed, we gave " << failure;
            EXPECT_GT(failure.size(), std::string("PNG エラー: ").size());
        } else {
            ASSERT_EQ(failure, "");
            EXPECT_TRUE(SamePixels(expected, actual));
        }
    }
}

// How many bytes of the image data zlib alone gets out of `file`: the data
// of its IDAT chunks as far as the file holds them, inflated as far as it
// goes.
std::size_t InflatedBytes(const Bytes& file)
{
    Bytes data;
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        const bool idat = std::equal(file.begin() + std::ptrdiff_t(at + 4), file.begin() + std::ptrdiff_t(at + 8),
                                     std::begin("IDAT"));
        const std::size_t start = at + 8, end = std::min(start + length, file.size());
        if (idat)
            data.insert(data.end(), file.begin() + std::ptrdiff_t(start), file.begin() + std::ptrdiff_t(end));
        at = start + length + 4;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return 0;
    Bytes out(1 << 20);
    z.next_in = data.data();
    z.avail_in = uInt(data.size());
    std::size_t total = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
        if (z.avail_out == out.size())
            break;
    }
    inflateEnd(&z);
    return total;
}

// A PNG cut anywhere from its first IDAT chunk on: the pixels of every row
// that zlib gets whole out of what is left are the whole file's, of every
// pass for an interlaced picture, and the rest are white.
TEST(PngReader, ACutFileShowsTheRowsItHas)
{
    struct Case { const char* name; samples::PngFile file; std::size_t step; };
    samples::PngFile rgba;
    rgba.width = 40;
    rgba.height = 30;
    rgba.colourType = samples::kPngRgba;
    samples::PngFile large; // some IDAT chunks
    large.width = 160;
    large.height = 120;
    samples::PngFile palette;
    palette.width = 37;
    palette.height = 29;
    palette.colourType = samples::kPngPalette;
    palette.bitDepth = 4;
    palette.paletteAlpha = {0, 90};
    palette.interlaced = true;
    samples::PngFile grayAlpha = palette;
    grayAlpha.colourType = samples::kPngGrayAlpha;
    grayAlpha.bitDepth = 16;
    const Case cases[] = {{"rgba", rgba, 1}, {"rgb, large", large, 13}, {"palette, interlaced", palette, 1},
                          {"16-bit gray and alpha, interlaced", grayAlpha, 3}};
    // Adam7's passes: first row and column, steps between rows and columns.
    const int passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                              {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const samples::PngFile& f = c.file;
        const Bytes png = samples::EncodePng(f);
        const Picture whole = Colours(ReadPng(png.data(), png.size()).Pixels);
        const int bits = f.bitDepth * (f.colourType == samples::kPngRgba ? 4 : f.colourType == samples::kPngRgb ? 3
                                       : f.colourType == samples::kPngGrayAlpha ? 2 : 1);
        const std::string idat = "IDAT";
        const std::size_t first = std::size_t(std::search(png.begin(), png.end(), idat.begin(), idat.end()) - png.begin()) + 4;
        std::size_t checked = 0;
        for (std::size_t size = first; size <= png.size(); size += c.step) {
            const Bytes cut = samples::Truncated(png, size);
            // Each row of each pass, in the order of the image data: whole
            // or not.
            std::size_t left = InflatedBytes(cut);
            Picture expected = whole;
            for (const auto& p : f.interlaced ? std::vector<const int*>(std::begin(passes), std::end(passes))
                                              : std::vector<const int*>{nullptr}) {
                const int top = p ? p[0] : 0, leftmost = p ? p[1] : 0, rowStep = p ? p[2] : 1, columnStep = p ? p[3] : 1;
                const int columns = f.width > leftmost ? (f.width - leftmost + columnStep - 1) / columnStep : 0;
                if (columns == 0)
                    continue;
                const std::size_t rowBytes = 1 + (std::size_t(columns) * std::size_t(bits) + 7) / 8;
                for (int y = top; y < f.height; y += rowStep) {
                    if (left >= rowBytes) {
                        left -= rowBytes;
                        continue;
                    }
                    left = 0;
                    for (int x = leftmost; x < f.width; x += columnStep)
                        std::fill_n(expected.rgb.begin() + 3 * std::ptrdiff_t(y * f.width + x), 3, 255);
                }
            }
            Picture actual;
            ASSERT_EQ(Outcome(ReadPng, cut, actual), "") << "cut at " << size;
            ASSERT_TRUE(SamePixels(expected, actual)) << "cut at " << size;
            ++checked;
        }
        EXPECT_GT(checked, 20u);
    }
}

TEST(PngReader, DamagedImageDataIsLibpngsError)
{
    // A wrong checksum on the image data, and a compressed stream that
    // makes no sense, are not a cut: libpng can't go on from them.
    samples::PngFile f;
    f.width = 40;
    f.height = 30;
    const Bytes good = samples::EncodePng(f);
    const std::string idat = "IDAT";
    const std::size_t data = std::size_t(std::search(good.begin(), good.end(), idat.begin(), idat.end()) - good.begin()) + 4;
    Bytes checksum = good;
    checksum[good.size() - 12 - 1] ^= 0x01;
    Bytes stream = good;
    stream[data + 2] = 0xFF; // the first block's header: a reserved block type
    for (const Bytes& damaged : {checksum, stream}) {
        Picture actual;
        const std::string failure = Outcome(ReadPng, damaged, actual);
        EXPECT_EQ(failure.rfind("PNG エラー: ", 0), 0u) << failure;
    }
}

TEST(PngReader, ReadsTheOrientationOfAnExifChunk)
{
    samples::PngFile f;
    const std::pair<Bytes, TOrientation> cases[] = {
        {{}, TOrientation::Upright},
        {samples::OrientationTiff(6, false), TOrientation::TurnedRight},
        {samples::OrientationTiff(8, true), TOrientation::TurnedLeft},
        {samples::OrientationTiff(11, true), TOrientation::Upright},
        {{'M', 'M', 0, 42}, TOrientation::Upright},
    };
    for (const auto& [exif, orientation] : cases) {
        f.exif = exif;
        const Bytes png = samples::EncodePng(f);
        const TStoredPicture p = ReadPng(png.data(), png.size());
        EXPECT_EQ(p.Orientation, orientation) << exif.size() << " bytes of EXIF";
        // The reader gives the pixels as stored.
        EXPECT_EQ(p.Pixels.Width(), f.width);
    }
}

// dwebp writes the alpha channel into a PNG, which pngtopnm composites.
const std::string kWebPToPpm = "dwebp -quiet $IN -o $D/out.png && " + PngToPpm("$D/out.png");

TEST(WebPReader, GivesThePixelsOfDwebpOrFailsWhereItFails)
{
    if (!Have("/usr/bin/dwebp") || !Have("/usr/bin/pngtopnm"))
        GTEST_SKIP() << "webp or netpbm is not installed";
    for (const samples::Sample& s : samples::WebPSamples()) {
        if (s.name == "animated")
            continue; // dwebp takes no animations: see below
        SCOPED_TRACE(s.name);
        const Picture expected = Tool(s.bytes, kWebPToPpm);
        Picture actual;
        const std::string failure = Outcome(ReadWebP, s.bytes, actual);
        if (expected.width == 0) {
            EXPECT_EQ(failure.rfind("WebP エラー: ", 0), 0u) << "dwebp failed, we gave " << failure;
        } else {
            ASSERT_EQ(failure, "");
            EXPECT_TRUE(SamePixels(expected, actual));
        }
    }
}

// The first frame of an animation, on its canvas: where the frame doesn't
// reach, the canvas is transparent, so white; the animation's background
// colour is not used.
TEST(WebPReader, AnAnimationGivesItsFirstFrameOnItsCanvas)
{
    if (!Have("/usr/bin/dwebp") || !Have("/usr/bin/pngtopnm") || !Have("/usr/bin/webpmux"))
        GTEST_SKIP() << "webp or netpbm is not installed";
    samples::WebPFile first;
    first.width = 6;
    first.height = 4;
    first.alpha = true;
    first.lossless = true;
    samples::WebPFile second;
    second.width = 12;
    second.height = 10;
    const Bytes frame = samples::EncodeWebP(first);
    const Bytes animation = samples::WebPAnimation(12, 10, {{frame, 2, 4}, {samples::EncodeWebP(second), 0, 0}},
                                                   samples::OrientationTiff(3, false));
    const Picture framePixels = Tool(frame, kWebPToPpm);
    ASSERT_EQ(framePixels.width, 6);
    // webpmux takes the same frame out of the animation.
    EXPECT_TRUE(SamePixels(framePixels, Tool(animation, "webpmux -get frame 1 $IN -o $D/frame.webp && dwebp -quiet $D/frame.webp -o $D/out.png && " +
                                                  PngToPpm("$D/out.png"))));

    Picture expected;
    expected.width = 12;
    expected.height = 10;
    expected.rgb.assign(12 * 10 * 3, 255);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 6; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                expected.rgb[((y + 4) * 12 + x + 2) * 3 + c] = framePixels.rgb[(y * 6 + x) * 3 + c];
    const TStoredPicture p = ReadWebP(animation.data(), animation.size());
    EXPECT_TRUE(SamePixels(expected, Colours(p.Pixels)));
    EXPECT_EQ(p.Orientation, TOrientation::Turned180);
}

TEST(WebPReader, ReadsTheOrientationOfAnExifChunk)
{
    samples::WebPFile f;
    const std::pair<Bytes, TOrientation> cases[] = {
        {{}, TOrientation::Upright},
        {samples::OrientationTiff(5, false), TOrientation::Transposed},
        {samples::OrientationTiff(7, true), TOrientation::Transversed},
        {samples::WithExifIdentifier(samples::OrientationTiff(6, true)), TOrientation::TurnedRight},
        {{'I', 'I', 42, 0, 9, 9, 9, 9}, TOrientation::Upright},
    };
    for (const auto& [exif, orientation] : cases) {
        f.exif = exif;
        const Bytes webp = samples::EncodeWebP(f);
        EXPECT_EQ(ReadWebP(webp.data(), webp.size()).Orientation, orientation) << exif.size() << " bytes of EXIF";
    }
}

} // namespace
} // namespace porumeka
