// Hostile and damaged pictures through the whole loading path: files cut at
// every header byte, absurd sizes, malformed run-length data, corrupt JPEG
// markers, damaged PNG and WebP files, decompression bombs, and every input the fuzzers ever stopped on
// (fuzz/regressions). The inputs load in forked children, a batch to a
// child, which report each outcome as they have it, so that a crash names
// its input; each child's peak memory is held to what the picture limit
// allows for its batch. Nothing here measures time: the fuzzers' time limit
// does.
#include "platform/components/Controls.h"
#include "platform/system/Exception.h"
#include "platform/formats/Jpeg.h"
#include "picture/Loading.h"
#include "animation/Slide.h"
#include "picture/WarmTone.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace porumeka {
namespace {

using samples::BmpFile;
using samples::Bytes;
using samples::JpegFile;

constexpr std::uint64_t kMiB = 1024 * 1024;

// ---- Loading in a child ------------------------------------------------------

// What one load ended with: "loaded WxH", "nothing" for an empty picture,
// or the message of the exception (an exception not of the platform's kind
// reads "not a platform exception").
std::string Loaded(int width, int height)
{
    return "loaded " + std::to_string(width) + "x" + std::to_string(height);
}

std::string JpegError(int code)
{
    return EJPEG(code).Message();
}

const std::string kNothing = "nothing";
const std::string kInvalid = EInvalidGraphic().Message();
const std::string kReadError = EReadError().Message();
const std::string kOutOfMemory = EOutOfMemory().Message();

bool IsJpegError(const std::string& message)
{
    for (int code = 1; code < JMSG_LASTMSGCODE; ++code)
        if (message == JpegError(code))
            return true;
    return false;
}

// "PNG エラー: " or "WebP エラー: " and the library's text.
const std::string kPngError = EPNG("").Message();
const std::string kWebPError = EWebP("").Message();

bool IsLibraryError(const std::string& message, const std::string& prefix)
{
    return message.size() > prefix.size() && message.compare(0, prefix.size(), prefix) == 0;
}

// Every outcome the loading path may have.
bool IsSpecified(const std::string& outcome)
{
    return outcome.rfind("loaded ", 0) == 0 || outcome == kNothing || outcome == kInvalid ||
           outcome == kReadError || outcome == kOutOfMemory || IsJpegError(outcome) ||
           IsLibraryError(outcome, kPngError) || IsLibraryError(outcome, kWebPError);
}

enum class TEdition { Colour, Toned };

struct LoadOptions {
    TEdition edition = TEdition::Toned;
    bool paletteScreen = false;
    // Loading as the window does: only the part it shows.
    bool window = false;
};

std::string LoadHere(const std::string& path, const LoadOptions& options)
{
    TImage work(nullptr);
    SetUpAsWorkPicture(work);
    std::string extension;
    try {
        LoadSourcePicture(path + " ", extension, work,
                          options.edition == TEdition::Toned ? ApplyWarmToneRow : nullptr,
                          options.paletteScreen ? TScreenKind::Palette : TScreenKind::TrueColour,
                          options.window ? VisibleRegion : nullptr);
    } catch (const Exception& e) {
        return e.Message();
    } catch (...) {
        return "not a platform exception";
    }
    const TBitmap& picture = work.Picture();
    if (picture.Empty())
        return work.Width() == 600 && work.Height() == 600 ? kNothing : "nothing, but the size changed";
    if (picture.PixelFormat() != TPixelFormat::pf24bit)
        return "loaded, but not as a 24-bit picture";
    if (work.Width() != picture.PictureWidth() || work.Height() != picture.PictureHeight())
        return "loaded, but the work picture kept another size";
    if (options.window && picture.Width() * picture.Height() > 554 * 553)
        return "loaded, but more than the window shows";
    return Loaded(picture.PictureWidth(), picture.PictureHeight());
}

std::uint64_t PeakOfThisProcess()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::uint64_t(usage.ru_maxrss) * 1024;
}

struct Outcomes {
    std::vector<std::string> results; // one for each file, in order
    std::uint64_t grownBytes = 0;     // the child's peak memory over what it started with
    std::string failure;              // how the child ended, when it didn't end well
};

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Loads the files one after the other in a forked child. The child sends
// the memory it starts with (the test's pages, which it shares), then each
// result as it has it, every text ended by a zero byte; it leaves with
// _exit, so nothing of the test runs twice. A child that dies has sent the
// results of the files before the one that killed it.
Outcomes LoadInChild(const std::vector<std::string>& paths, const LoadOptions& options)
{
    Outcomes outcomes;
    int channel[2];
    if (::pipe(channel) != 0) {
        outcomes.failure = "no pipe";
        return outcomes;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (!WriteAll(channel[1], std::to_string(PeakOfThisProcess()) + '\0'))
            ::_exit(3);
        for (const std::string& path : paths)
            if (!WriteAll(channel[1], LoadHere(path, options) + '\0'))
                ::_exit(3);
        ::_exit(0);
    }
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        outcomes.failure = "no child";
        return outcomes;
    }
    std::string received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, std::size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    struct rusage usage {};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    std::vector<std::string> texts;
    for (std::size_t at = 0, end; (end = received.find('\0', at)) != std::string::npos; at = end + 1)
        texts.push_back(received.substr(at, end - at));
    const std::uint64_t start = texts.empty() ? 0 : std::stoull(texts.front());
    if (!texts.empty())
        outcomes.results.assign(texts.begin() + 1, texts.end());
    const std::uint64_t peak = std::uint64_t(usage.ru_maxrss) * 1024;
    outcomes.grownBytes = peak > start ? peak - start : 0;
    if (WIFSIGNALED(status))
        outcomes.failure = "killed by signal " + std::to_string(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        outcomes.failure = "exit status " + std::to_string(WEXITSTATUS(status));
    if (!outcomes.failure.empty() && outcomes.results.size() < paths.size())
        outcomes.failure += " while loading " + paths[outcomes.results.size()];
    return outcomes;
}

// ---- Memory budgets ----------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// AddressSanitizer writes a shadow byte for every 8 bytes a block holds when
// the block is handed out, even when its pages are never written.
constexpr std::uint64_t ShadowOf(std::uint64_t bytes)
{
    return kAddressSanitizer ? bytes / 8 : 0;
}

// The 24-bit form of a picture, as the limit counts it.
std::uint64_t Bytes24(std::uint64_t width, std::uint64_t height)
{
    return (width * 3 + 3) / 4 * 4 * height;
}

// Inputs refused before any pixel is written, and small pictures: the file,
// the decoder's own tables, a little picture. A reader may have made the
// bitmap, untouched, before a later step refused the file: no memory for
// it without the sanitizer, its shadow with.
const std::uint64_t kSmallBudget = 64 * kMiB + ShadowOf(Bytes24(16384, 21845) * 4 / 3);

// A picture the limit admits may have, at the peak of loading, its 24-bit
// form, the reader's bitmap at the file's depth (at most 4/3 of it, for
// 32 bits) and, for JPEG, libjpeg's whole-picture buffers, which their own
// limit (kMaxDecoderMemory) bounds. Only pages written count.
std::uint64_t PictureBudget(std::uint64_t width, std::uint64_t height, std::uint64_t decoderBytes = 0)
{
    const std::uint64_t picture = Bytes24(width, height);
    const std::uint64_t blocks =
        picture + picture * 4 / 3 + std::min<std::uint64_t>(decoderBytes, TJPEGImage::kMaxDecoderMemory);
    return kSmallBudget + blocks + ShadowOf(blocks);
}

// The most any input may cost: the largest picture the limit admits, with
// libjpeg at its own limit.
const std::uint64_t kLargestBudget = PictureBudget(16384, 21845, TJPEGImage::kMaxDecoderMemory);

// ---- Files -------------------------------------------------------------------

// One input and what loading it must give.
struct Input {
    std::string what;
    Bytes bytes;
    std::string extension; // ".bmp", ".jpg", ".png" or ".webp"
    // The outcome, or empty when any specified outcome will do; kPngError
    // or kWebPError alone: that library's error with any text.
    std::string expected;
    // With `expected` empty: whether a picture is allowed at all.
    bool mayLoad = true;
};

class HostileInputTest : public ::testing::Test {
protected:
    std::string Write(const Bytes& bytes, const std::string& extension)
    {
        return scratch_.Write("input-" + std::to_string(written_++) + extension, bytes);
    }

    // Loads the inputs in one child and checks each outcome, and the
    // child's peak memory against `budget`.
    void Expect(const std::vector<Input>& inputs, std::uint64_t budget = kSmallBudget, LoadOptions options = {})
    {
        std::vector<std::string> paths;
        for (const Input& input : inputs)
            paths.push_back(Write(input.bytes, input.extension));
        const Outcomes o = LoadInChild(paths, options);
        EXPECT_EQ(o.failure, "") << "the child crashed; its report is above";
        for (std::size_t i = 0; i < inputs.size() && i < o.results.size(); ++i) {
            const Input& input = inputs[i];
            SCOPED_TRACE(input.what + " (" + input.extension + ")");
            const std::string& result = o.results[i];
            if (input.expected == kPngError || input.expected == kWebPError)
                EXPECT_TRUE(IsLibraryError(result, input.expected)) << result;
            else if (!input.expected.empty())
                EXPECT_EQ(result, input.expected);
            else
                EXPECT_TRUE(IsSpecified(result) && (input.mayLoad || result.rfind("loaded ", 0) != 0)) << result;
        }
        EXPECT_LE(o.grownBytes, budget) << "peak " << o.grownBytes / kMiB << " MiB over the start, budget "
                                        << budget / kMiB << " MiB; inputs from " << inputs.front().what;
    }

    void Expect(const std::string& what, const Bytes& bytes, const std::string& extension,
                const std::string& expected, std::uint64_t budget = kSmallBudget, LoadOptions options = {})
    {
        Expect({{what, bytes, extension, expected}}, budget, options);
    }

    samples::ScratchFolder scratch_{"hostile"};
    std::size_t written_ = 0;
};

// ---- BMP ---------------------------------------------------------------------

BmpFile Palette8()
{
    BmpFile f;
    f.width = 5;
    f.height = 3;
    f.bitCount = 8;
    f.palette = samples::BmpPalette(256);
    f.pixels = samples::BmpRows(5, 3, 8);
    return f;
}

BmpFile Os2Palette4()
{
    BmpFile f = Palette8();
    f.infoSize = 12;
    f.bitCount = 4;
    f.palette = samples::BmpPalette(16, 3);
    f.pixels = samples::BmpRows(5, 3, 4);
    return f;
}

BmpFile Bitfields(std::uint32_t infoSize, std::uint16_t bitCount)
{
    BmpFile f;
    f.infoSize = infoSize;
    f.width = 3;
    f.height = 2;
    f.bitCount = bitCount;
    f.compression = samples::kBiBitfields;
    f.masks = {0x7C00, 0x03E0, 0x001F};
    f.pixels = samples::BmpRows(3, 2, bitCount);
    return f;
}

BmpFile Rle8(int width, int height, Bytes data)
{
    BmpFile f;
    f.width = width;
    f.height = height;
    f.bitCount = 8;
    f.compression = samples::kBiRle8;
    f.palette = samples::BmpPalette(256);
    f.pixels = std::move(data);
    return f;
}

BmpFile Rle4(int width, int height, Bytes data)
{
    BmpFile f = Rle8(width, height, std::move(data));
    f.bitCount = 4;
    f.compression = samples::kBiRle4;
    f.palette = samples::BmpPalette(16);
    return f;
}

// Cut at every byte: inside the headers, the masks or the colour table the
// file is a read error; from the pixels on it loads, whatever is missing.
TEST_F(HostileInputTest, BmpCutAtEveryHeaderByte)
{
    const std::vector<std::pair<const char*, BmpFile>> forms = {
        {"Windows 8-bit", Palette8()},
        {"OS/2 4-bit", Os2Palette4()},
        {"masks after the header", Bitfields(40, 16)},
        {"masks inside a V5 header", Bitfields(124, 32)},
        {"run-length", Rle8(5, 3, {0x05, 0x01, 0x00, 0x01})},
    };
    std::vector<Input> inputs = {{"zero bytes", {}, ".bmp", kNothing}};
    for (const auto& [name, form] : forms) {
        const Bytes file = form.Build();
        for (std::size_t size = 1; size <= form.PixelsOffset() + 1 && size <= file.size(); ++size)
            inputs.push_back({std::string(name) + " cut at " + std::to_string(size), samples::Truncated(file, size),
                              ".bmp", size < form.PixelsOffset() ? kReadError : Loaded(form.width, form.height)});
    }
    Expect(inputs);
}

TEST_F(HostileInputTest, BmpAbsurdSizes)
{
    struct Case {
        const char* name;
        std::function<void(BmpFile&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"width INT_MAX", [](BmpFile& f) { f.width = INT_MAX; }, kOutOfMemory},
        {"height INT_MIN (top-down)", [](BmpFile& f) { f.height = INT_MIN; }, kOutOfMemory},
        {"width -1", [](BmpFile& f) { f.width = -1; }, kInvalid},
        {"width INT_MIN", [](BmpFile& f) { f.width = INT_MIN; }, kInvalid},
        {"65535 x 65535 OS/2",
         [](BmpFile& f) {
             f.infoSize = 12;
             f.width = f.height = 0xFFFF;
             f.palette = samples::BmpPalette(256, 3);
         },
         kOutOfMemory},
        {"one row past the limit at 1 bit",
         [](BmpFile& f) {
             f.bitCount = 1;
             f.palette = samples::BmpPalette(2);
             f.width = 16384;
             f.height = 21846;
         },
         kOutOfMemory},
        {"header of 0xFFFFFFFF bytes", [](BmpFile& f) { f.infoSize = 0xFFFFFFFF; }, kReadError},
        {"header of 0x7FFFFFF0 bytes", [](BmpFile& f) { f.infoSize = 0x7FFFFFF0; }, kReadError},
        {"pixels at offset 0xFFFFFFFF", [](BmpFile& f) { f.pixelOffset = 0xFFFFFFFF; }, Loaded(5, 3)},
        {"colour count 0xFFFFFFFF: the whole table", [](BmpFile& f) { f.coloursUsed = 0xFFFFFFFF; }, Loaded(5, 3)},
        {"colour count 0xFFFFFFFF, short table",
         [](BmpFile& f) {
             f.coloursUsed = 0xFFFFFFFF;
             f.palette.resize(64);
             f.pixels.clear();
         },
         kReadError},
        {"65535 planes", [](BmpFile& f) { f.planes = 0xFFFF; }, kInvalid},
        {"65535 bits", [](BmpFile& f) { f.bitCount = 0xFFFF; }, kInvalid},
    };
    std::vector<Input> inputs;
    for (const Case& c : cases) {
        BmpFile f = Palette8();
        c.change(f);
        inputs.push_back({c.name, f.Build(), ".bmp", c.expected});
    }
    Expect(inputs);
}

// Tiny files that describe pictures at the limit: they load, and what they
// cost is the picture's, however little the file holds.
TEST_F(HostileInputTest, BmpPicturesAtTheLimitFromTinyFiles)
{
    BmpFile oneBit = Palette8();
    oneBit.bitCount = 1;
    oneBit.palette = samples::BmpPalette(2);
    oneBit.width = 16384;
    oneBit.height = 21845;
    oneBit.pixels = Bytes(100, 0xA5);
    Expect("1 bit, 16384 x 21845", oneBit.Build(), ".bmp", Loaded(16384, 21845), PictureBudget(16384, 21845));

    BmpFile wide = Bitfields(40, 32);
    wide.width = 16384;
    wide.height = -21845;
    wide.masks = {0xFFC00000, 0x003FF000, 0x00000FFC};
    wide.pixels = Bytes(100, 0x5A);
    Expect("32-bit bit fields, top-down, 16384 x 21845", wide.Build(), ".bmp", Loaded(16384, 21845),
           PictureBudget(16384, 21845));

    // Every line ended at once, then a delta far past the last row.
    Bytes lineEnds;
    for (int i = 0; i < 30000; ++i)
        lineEnds.insert(lineEnds.end(), {0x01, 0x07, 0x00, 0x00});
    lineEnds.insert(lineEnds.end(), {0x00, 0x02, 0xFF, 0xFF});
    Expect("run-length, 16384 x 21845, more line ends than rows", Rle8(16384, 21845, lineEnds).Build(), ".bmp",
           Loaded(16384, 21845), PictureBudget(16384, 21845));
}

// Run-length data that breaks its own rules: every stream loads the
// picture of the header's size, with what the stream put inside it.
TEST_F(HostileInputTest, BmpMalformedRunLength)
{
    const std::vector<std::pair<const char*, Bytes>> streams = {
        {"no data at all", {}},
        {"one byte", {0x05}},
        {"an escape cut after its first byte", {0x00}},
        {"a delta cut after its first offset", {0x00, 0x02, 0x03}},
        {"a delta past the right edge and the last row", {0x00, 0x02, 0xFF, 0xFF, 0x03, 0x01}},
        {"a run of 255 in a 4-pixel row", {0xFF, 0x09, 0x00, 0x00, 0xFF, 0x08}},
        {"an absolute run of 255 with two bytes left", {0x00, 0xFF, 0x01, 0x02}},
        {"an absolute run past the right edge", {0x00, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00, 0x00, 0x01}},
        {"line ends past the last row", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05}},
        {"absolute runs without their padding", {0x00, 0x03, 1, 2, 3, 0x00, 0x03, 4, 5, 6}},
        {"only bitmap ends", {0x00, 0x01, 0x00, 0x01}},
        {"zeros", Bytes(64, 0x00)},
        {"0xFF throughout", Bytes(64, 0xFF)},
    };
    std::vector<Input> inputs;
    for (const auto& [name, stream] : streams) {
        inputs.push_back({std::string("RLE8: ") + name, Rle8(4, 3, stream).Build(), ".bmp", Loaded(4, 3)});
        inputs.push_back({std::string("RLE4: ") + name, Rle4(5, 3, stream).Build(), ".bmp", Loaded(5, 3)});
        inputs.push_back({std::string("top-down RLE8: ") + name, Rle8(4, -3, stream).Build(), ".bmp", Loaded(4, 3)});
    }
    Expect(inputs);
}

// ---- JPEG --------------------------------------------------------------------

JpegFile Colour()
{
    return JpegFile{};
}

JpegFile Gray()
{
    JpegFile f;
    f.input = samples::kJcsGray;
    f.components = 1;
    return f;
}

JpegFile Cmyk()
{
    JpegFile f;
    f.input = samples::kJcsCmyk;
    f.components = 4;
    return f;
}

// The 16 x 16 files whose frames are given enormous sizes: baseline colour
// and gray, and progressive colour (one sampling for all components).
struct BombSeeds {
    Bytes colour;
    Bytes gray;
    JpegFile progressiveFile;
};

BombSeeds MakeBombSeeds()
{
    JpegFile colour = Colour();
    colour.width = colour.height = 16;
    JpegFile gray = Gray();
    gray.width = gray.height = 16;
    JpegFile progressive = colour;
    progressive.progressive = true;
    progressive.sampling = {{1, 1}};
    return {samples::EncodeJpeg(colour), samples::EncodeJpeg(gray), progressive};
}

// The end of the first scan header's component list: before it the file
// has no picture yet.
std::size_t ScanComponentsEnd(const Bytes& jpeg)
{
    const std::size_t sos = samples::JpegMarkerOffset(jpeg, 0xDA);
    return sos + 5 + 2 * std::size_t(jpeg[sos + 4]);
}

// Where the first scan's data begins.
std::size_t FirstScanData(const Bytes& jpeg)
{
    const std::size_t sos = samples::JpegMarkerOffset(jpeg, 0xDA);
    return sos + 2 + (std::size_t(jpeg[sos + 2]) << 8 | jpeg[sos + 3]);
}

// Cut anywhere before the first scan's data: a JPEG error; anywhere after:
// the picture, its missing part as libjpeg fills it.
TEST_F(HostileInputTest, JpegCutAtEveryHeaderByte)
{
    JpegFile progressive = Colour();
    progressive.progressive = true;
    JpegFile arithmetic = Colour();
    arithmetic.arithmetic = true;
    JpegFile restarts = Gray();
    restarts.restartRows = 1;
    const std::vector<std::pair<const char*, JpegFile>> forms = {
        {"baseline colour", Colour()}, {"progressive colour", progressive}, {"arithmetic", arithmetic},
        {"gray with restarts", restarts}, {"CMYK", Cmyk()},
    };
    std::vector<Input> inputs = {
        {"zero bytes", {}, ".jpg", JpegError(JERR_INPUT_EMPTY)},
        {"one byte", {0xFF}, ".jpg", JpegError(JERR_NO_SOI)},
        {"start of image alone", {0xFF, 0xD8}, ".jpg", JpegError(JERR_NO_IMAGE)},
    };
    for (const auto& [name, form] : forms) {
        const Bytes file = samples::EncodeJpeg(form);
        const std::size_t components = ScanComponentsEnd(file);
        const std::size_t data = FirstScanData(file);
        for (std::size_t size = 3; size < data + 8; ++size) {
            Input input{std::string(name) + " cut at " + std::to_string(size), samples::Truncated(file, size), ".jpg", ""};
            if (size >= data)
                input.expected = Loaded(form.width, form.height);
            // The end of the file reads as 0xFF 0xD9 over and over. A scan
            // header cut after its last component's identifier may then
            // still do: 0xFF selects arithmetic-coding table 15, which
            // exists, and a sequential file has no use for what follows.
            input.mayLoad = size >= components - 1;
            inputs.push_back(input);
        }
    }
    Expect(inputs);
}

TEST_F(HostileInputTest, JpegCorruptMarkers)
{
    const Bytes colour = samples::EncodeJpeg(Colour());
    JpegFile progressiveFile = Colour();
    progressiveFile.progressive = true;
    const Bytes progressive = samples::EncodeJpeg(progressiveFile);
    const std::size_t sof = samples::JpegMarkerOffset(colour, 0xC0);
    const std::size_t dqt = samples::JpegMarkerOffset(colour, 0xDB);
    const std::size_t dht = samples::JpegMarkerOffset(colour, 0xC4);
    const std::size_t sos = samples::JpegMarkerOffset(colour, 0xDA);
    const std::size_t progressiveSos = samples::JpegMarkerOffset(progressive, 0xDA);
    ASSERT_LT(sos, colour.size());
    auto patched = [](const Bytes& file, std::size_t at, const Bytes& with) { return samples::Patched(file, at, with); };
    auto spliced = [](const Bytes& file, std::size_t at, const Bytes& insert) {
        Bytes b = file;
        b.insert(b.begin() + std::ptrdiff_t(at), insert.begin(), insert.end());
        return b;
    };
    auto without = [](const Bytes& file, std::size_t at) {
        Bytes b = file;
        const std::size_t length = 2 + (std::size_t(b[at + 2]) << 8 | b[at + 3]);
        b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + length));
        return b;
    };

    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"12-bit samples", patched(colour, sof + 4, {12}), JpegError(JERR_BAD_PRECISION)},
        {"lossless frame", patched(colour, sof, {0xFF, 0xC3}), JpegError(JERR_SOF_UNSUPPORTED)},
        {"hierarchical frame", patched(colour, sof, {0xFF, 0xC5}), JpegError(JERR_SOF_UNSUPPORTED)},
        {"zero width", patched(colour, sof + 7, {0, 0}), JpegError(JERR_EMPTY_IMAGE)},
        {"zero height", patched(colour, sof + 5, {0, 0}), JpegError(JERR_EMPTY_IMAGE)},
        {"no components", patched(colour, sof + 9, {0}), JpegError(JERR_EMPTY_IMAGE)},
        {"sampling 0 x 0", patched(colour, sof + 11, {0x00}), JpegError(JERR_BAD_SAMPLING)},
        {"sampling 5 x 5", patched(colour, sof + 11, {0x55}), JpegError(JERR_BAD_SAMPLING)},
        {"quantisation table 7", patched(colour, dqt + 4, {0x07}), JpegError(JERR_DQT_INDEX)},
        {"no quantisation tables", without(without(colour, dqt), samples::JpegMarkerOffset(without(colour, dqt), 0xDB)),
         JpegError(JERR_NO_QUANT_TABLE)},
        {"Huffman table 7", patched(colour, dht + 4, {0x07}), JpegError(JERR_DHT_INDEX)},
        {"Huffman table of 255 codes of one bit", patched(colour, dht + 5, {0xFF}), JpegError(JERR_BAD_HUFF_TABLE)},
        {"marker length 0", patched(colour, dqt + 2, {0, 0}), JpegError(JERR_BAD_LENGTH)},
        // The file's end reads as end-of-image markers, 0xFF 0xD9 over and
        // over, which make table 0x0F.
        {"marker length past the end", patched(colour, dqt + 2, {0xFF, 0xFF}), JpegError(JERR_DQT_INDEX)},
        {"scan of a component the frame lacks", patched(colour, sos + 5, {0x09}), JpegError(JERR_BAD_COMPONENT_ID)},
        // The scan header's length no longer fits its component count.
        {"scan of no components", patched(colour, sos + 4, {0}), JpegError(JERR_BAD_LENGTH)},
        {"scan of five components", patched(colour, sos + 4, {5}), JpegError(JERR_BAD_LENGTH)},
        {"progression starting past its end", patched(progressive, progressiveSos + 4 + 1 + 2 * 3, {0x3F, 0x01}),
         JpegError(JERR_BAD_PROGRESSION)},
        {"scan before the frame", spliced(colour, sof, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}),
         JpegError(JERR_SOS_NO_SOF)},
        {"two start-of-image markers", spliced(colour, 2, {0xFF, 0xD8}), JpegError(JERR_SOI_DUPLICATE)},
        {"end of image before the frame", spliced(colour, 2, {0xFF, 0xD9}), JpegError(JERR_NO_IMAGE)},
        {"two frames", spliced(colour, sos, Bytes(colour.begin() + std::ptrdiff_t(sof),
                                                  colour.begin() + std::ptrdiff_t(sof + 19))),
         JpegError(JERR_SOF_DUPLICATE)},
        {"restart interval of the wrong length", spliced(colour, sos, {0xFF, 0xDD, 0x00, 0x05, 0x00, 0x01}),
         JpegError(JERR_BAD_LENGTH)},
        {"an unknown marker", spliced(colour, sos, {0xFF, 0xC8, 0x00, 0x02}), JpegError(JERR_SOF_UNSUPPORTED)},
        {"fill bytes before a marker", spliced(colour, sos, {0xFF, 0xFF, 0xFF}), Loaded(24, 16)},
        {"no Huffman tables: libjpeg's standard ones", without(colour, dht), Loaded(24, 16)},
    };
    std::vector<Input> inputs;
    for (const Case& c : cases)
        inputs.push_back({c.name, c.bytes, ".jpg", c.expected});
    Expect(inputs);
}

// Headers that promise enormous pictures over a few bytes of data.
TEST_F(HostileInputTest, JpegDecompressionBombs)
{
    const auto [colour, gray, progressiveFile] = MakeBombSeeds();
    const Bytes progressive = samples::EncodeJpeg(progressiveFile);

    // Refused before anything the size of the picture is made. 16384 x
    // 12000 fits as a bitmap, but its coefficients (2 bytes a sample, three
    // samples a pixel) are past libjpeg's own limit.
    Expect({
        {"65500 x 65500 colour", samples::WithJpegFrameSize(colour, 65500, 65500), ".jpg", kOutOfMemory},
        {"65500 x 65500 gray", samples::WithJpegFrameSize(gray, 65500, 65500), ".jpg", kOutOfMemory},
        {"65500 x 5465, a row past the limit", samples::WithJpegFrameSize(colour, 65500, 5465), ".jpg",
         kOutOfMemory},
        // Past the largest side libjpeg takes (JPEG_MAX_DIMENSION).
        {"65535 x 65535 gray", samples::WithJpegFrameSize(gray, 65535, 65535), ".jpg", JpegError(JERR_IMAGE_TOO_BIG)},
        {"progressive 16384 x 12000", samples::WithJpegFrameSize(progressive, 16384, 12000), ".jpg",
         JpegError(JERR_NO_BACKING_STORE)},
    });
    // Admitted: the picture is made, and costs what the limit allows.
    Expect("gray 16384 x 21845", samples::WithJpegFrameSize(gray, 16384, 21845), ".jpg", Loaded(16384, 21845),
           PictureBudget(16384, 21845));
    Expect("colour 18900 x 18900", samples::WithJpegFrameSize(colour, 18900, 18900), ".jpg", Loaded(18900, 18900),
           PictureBudget(18900, 18900));
    // On a palette screen the two-pass quantiser keeps the whole decoded
    // picture, 3 bytes a pixel, which the picture limit keeps within
    // libjpeg's.
    LoadOptions palette;
    palette.paletteScreen = true;
    Expect("colour 18900 x 18900 on a palette screen", samples::WithJpegFrameSize(colour, 18900, 18900), ".jpg",
           Loaded(18900, 18900), PictureBudget(18900, 18900, std::uint64_t(18900) * 18900 * 3), palette);
    JpegFile cmykFile = Cmyk();
    cmykFile.width = cmykFile.height = 16;
    Expect("CMYK 16384 x 16384", samples::WithJpegFrameSize(samples::EncodeJpeg(cmykFile), 16384, 16384), ".jpg",
           Loaded(16384, 16384), PictureBudget(16384, 16384));
    JpegFile arithmeticFile = progressiveFile;
    arithmeticFile.arithmetic = true;
    Expect("arithmetic progressive 8192 x 8192",
           samples::WithJpegFrameSize(samples::EncodeJpeg(arithmeticFile), 8192, 8192), ".jpg", Loaded(8192, 8192),
           PictureBudget(8192, 8192, std::uint64_t(8192) * 8192 * 3 * 2));
    Expect("progressive colour 8192 x 12000", samples::WithJpegFrameSize(progressive, 8192, 12000), ".jpg",
           Loaded(8192, 12000), PictureBudget(8192, 12000, std::uint64_t(8192) * 12000 * 3 * 2));
}

// Loaded as the window loads them, the same bombs hold no more than the
// part the window shows: pictures past the whole picture's limit load, up
// to the bound on the work a part may take (kMaxPartPicturePixels).
TEST_F(HostileInputTest, WindowPartsOfBombsHoldOnlyThePart)
{
    const auto [colour, gray, progressiveFile] = MakeBombSeeds();
    BmpFile oneBit = Palette8();
    oneBit.bitCount = 1;
    oneBit.palette = samples::BmpPalette(2);
    oneBit.width = 30000;
    oneBit.height = 20000;
    oneBit.pixels = Bytes(100, 0xA5);
    BmpFile truecolour = Palette8();
    truecolour.bitCount = 24;
    truecolour.palette.clear();
    truecolour.width = 32768;
    truecolour.height = -32768;
    truecolour.pixels = Bytes(100, 0x5A);
    BmpFile tooMany = truecolour;
    tooMany.height = 32769;
    Bytes lineEnds;
    for (int i = 0; i < 30000; ++i)
        lineEnds.insert(lineEnds.end(), {0x01, 0x07, 0x00, 0x00});
    LoadOptions window;
    window.window = true;
    Expect({
        {"colour 65500 x 5465", samples::WithJpegFrameSize(colour, 65500, 5465), ".jpg", Loaded(65500, 5465)},
        {"colour 30000 x 20000", samples::WithJpegFrameSize(colour, 30000, 20000), ".jpg", Loaded(30000, 20000)},
        {"gray 16384 x 21845", samples::WithJpegFrameSize(gray, 16384, 21845), ".jpg", Loaded(16384, 21845)},
        {"colour 65500 x 65500, past the bound", samples::WithJpegFrameSize(colour, 65500, 65500), ".jpg",
         kOutOfMemory},
        {"progressive 16384 x 12000", samples::WithJpegFrameSize(samples::EncodeJpeg(progressiveFile), 16384, 12000),
         ".jpg", JpegError(JERR_NO_BACKING_STORE)},
        {"1 bit, 30000 x 20000", oneBit.Build(), ".bmp", Loaded(30000, 20000)},
        {"24 bits, top-down, 32768 x 32768", truecolour.Build(), ".bmp", Loaded(32768, 32768)},
        {"24 bits, 32768 x 32769, past the bound", tooMany.Build(), ".bmp", kOutOfMemory},
        {"run-length, 30000 x 20000, line ends", Rle8(30000, 20000, lineEnds).Build(), ".bmp", Loaded(30000, 20000)},
        {"PNG gray 30000 x 20000, every row decoded", samples::PngOfZeroRows(30000, 20000, 8, samples::kPngGray, false),
         ".png", Loaded(30000, 20000)},
        {"PNG interlaced RGBA 12000 x 12000", samples::PngOfZeroRows(12000, 12000, 8, samples::kPngRgba, true), ".png",
         Loaded(12000, 12000)},
        {"WebP animation, a small frame on a 30000 x 20000 canvas",
         samples::WebPAnimation(30000, 20000, {{samples::EncodeWebP(samples::WebPFile()), 14996, 9996}}), ".webp",
         Loaded(30000, 20000)},
    }, kSmallBudget, window);
}

// Every scan passes over its components' blocks, however few bytes it
// has: the scans may be at most 500, and together pass over at most
// kMaxScanBlocks blocks.
TEST_F(HostileInputTest, JpegScanFloods)
{
    JpegFile f = Gray();
    f.width = f.height = 8;
    f.grayScans = TJPEGImage::kMaxScans + 1;
    const Bytes tooMany = samples::EncodeJpeg(f);
    f.grayScans = TJPEGImage::kMaxScans;
    const Bytes most = samples::EncodeJpeg(f);
    // 4096 x 4192 has 524 rows of 512 blocks: 500 scans of it stay within
    // the bound, 500 of 4096 x 4200 (525 rows) go past it at the last scan.
    ASSERT_LE(std::uint64_t(512) * 524 * 500, TJPEGImage::kMaxScanBlocks);
    ASSERT_GT(std::uint64_t(512) * 525 * 500, TJPEGImage::kMaxScanBlocks);
    Expect({
        {"501 scans", tooMany, ".jpg", JpegError(JERR_BAD_PROGRESSION)},
        {"500 scans", most, ".jpg", Loaded(8, 8)},
        // Refused after some twenty scans, before the output pass.
        {"500 scans over 16384 x 21845", samples::WithJpegFrameSize(most, 16384, 21845), ".jpg",
         JpegError(JERR_BAD_PROGRESSION)},
    }, PictureBudget(16384, 21845, std::uint64_t(16384) * 21845 * 2));
    Expect("500 scans over 4096 x 4192", samples::WithJpegFrameSize(most, 4096, 4192), ".jpg", Loaded(4096, 4192),
           PictureBudget(4096, 4192, std::uint64_t(4096) * 4192 * 2));
    Expect("500 scans over 4096 x 4200", samples::WithJpegFrameSize(most, 4096, 4200), ".jpg",
           JpegError(JERR_BAD_PROGRESSION), PictureBudget(4096, 4200, std::uint64_t(4096) * 4200 * 2));
}

// ---- PNG and WebP ------------------------------------------------------------

// Cut at every byte, never a crash. A PNG cut before its image data is
// libpng's error; from the first IDAT chunk's header on it shows the rows
// it has, white for the rest. A WebP is libwebp's error until it is whole.
TEST_F(HostileInputTest, PngAndWebPCutAtEveryByte)
{
    samples::PngFile rgba;
    rgba.colourType = samples::kPngRgba;
    samples::PngFile palette;
    palette.colourType = samples::kPngPalette;
    palette.bitDepth = 4;
    palette.interlaced = true;
    palette.paletteAlpha = {0, 128};
    palette.exif = samples::OrientationTiff(6, true);
    std::vector<Input> inputs;
    // The orientations turn the 7 x 5 pictures to 5 x 7.
    const std::pair<Bytes, std::string> pngs[] = {
        {samples::EncodePng(rgba), Loaded(7, 5)},
        {samples::EncodePng(palette), Loaded(5, 7)},
    };
    for (const auto& [png, whole] : pngs) {
        const std::string idat = "IDAT";
        const std::size_t imageData = std::size_t(std::search(png.begin(), png.end(), idat.begin(), idat.end()) -
                                                  png.begin()) + idat.size();
        ASSERT_LT(imageData, png.size());
        for (std::size_t size = 0; size <= png.size(); ++size)
            inputs.push_back({"PNG cut at " + std::to_string(size), samples::Truncated(png, size), ".png",
                              size < imageData ? kPngError : whole});
    }
    samples::WebPFile lossy;
    samples::WebPFile lossless;
    lossless.lossless = true;
    lossless.alpha = true;
    lossless.exif = samples::OrientationTiff(8, false);
    const std::pair<Bytes, std::string> webps[] = {
        {samples::EncodeWebP(lossy), Loaded(7, 5)},
        {samples::EncodeWebP(lossless), Loaded(5, 7)},
        {samples::WebPAnimation(12, 10, {{samples::EncodeWebP(lossless), 2, 2}}), Loaded(12, 10)},
    };
    for (const auto& [webp, whole] : webps)
        for (std::size_t size = 0; size <= webp.size(); ++size)
            inputs.push_back({"WebP cut at " + std::to_string(size), samples::Truncated(webp, size), ".webp",
                              size < webp.size() ? kWebPError : whole});
    Expect(inputs);
}

TEST_F(HostileInputTest, PngAndWebPAbsurdSizes)
{
    const Bytes png = samples::EncodePng(samples::PngFile());
    const Bytes lossless = [] {
        samples::WebPFile f;
        f.lossless = true;
        return samples::EncodeWebP(f);
    }();
    const Bytes frame = samples::EncodeWebP(samples::WebPFile());
    Expect({
        {"PNG 0 x 5", samples::WithPngSize(png, 0, 5), ".png", kPngError},
        {"PNG 2^31 x 1", samples::WithPngSize(png, 0x80000000u, 1), ".png", kPngError},
        {"PNG 0xFFFFFFFF x 0xFFFFFFFF", samples::WithPngSize(png, 0xFFFFFFFFu, 0xFFFFFFFFu), ".png", kPngError},
        // Past libpng's own limit of a million pixels a side.
        {"PNG 1000001 x 1", samples::WithPngSize(png, 1000001, 1), ".png", kPngError},
        {"PNG 1000000 x 1000000", samples::WithPngSize(png, 1000000, 1000000), ".png", kOutOfMemory},
        {"PNG 16384 x 21846", samples::WithPngSize(png, 16384, 21846), ".png", kOutOfMemory},
        {"WebP lossless 16384 x 1: past the format's sides", samples::WithWebPLosslessSize(lossless, 16384, 1),
         ".webp", kWebPError},
        {"WebP canvas 16384 x 21846", samples::WebPAnimation(16384, 21846, {{frame, 0, 0}}), ".webp", kOutOfMemory},
    }, kSmallBudget);
}

// Small files of pictures at the limit: a PNG of zero rows compresses a
// thousand to one, a single-colour lossless WebP takes no bits a pixel,
// and an animation's first frame may be tiny on a vast canvas.
TEST_F(HostileInputTest, PngAndWebPDecompressionBombs)
{
    Expect("PNG gray 16384 x 21845", samples::PngOfZeroRows(16384, 21845, 8, samples::kPngGray, false), ".png",
           Loaded(16384, 21845), PictureBudget(16384, 21845));
    // The passes are put in place as they come: no more than the picture.
    Expect("PNG interlaced 16-bit RGBA 8192 x 8192",
           samples::PngOfZeroRows(8192, 8192, 16, samples::kPngRgba, true), ".png", Loaded(8192, 8192),
           PictureBudget(8192, 8192));
    // Within the limit over a few bytes of data: the image data ends at
    // once, and the picture is what it has, none of it, the rest white.
    Expect("PNG 16384 x 21845 over 7 x 5 of data", samples::WithPngSize(samples::EncodePng(samples::PngFile()), 16384, 21845),
           ".png", Loaded(16384, 21845), PictureBudget(16384, 21845));
    samples::WebPFile flat;
    flat.width = flat.height = 16;
    flat.lossless = true;
    flat.pixel = [](int, int, int c) { return std::uint8_t(c == 3 ? 255 : 90); };
    // libwebp holds the whole picture, 4 bytes a pixel, as it decodes a
    // lossless one; the largest WebP is within 1 GiB of that.
    Expect("WebP lossless 16383 x 16383", samples::WithWebPLosslessSize(samples::EncodeWebP(flat), 16383, 16383),
           ".webp", Loaded(16383, 16383), PictureBudget(16383, 16383, std::uint64_t(16383) * 16383 * 4));
    flat.alpha = true;
    flat.pixel = [](int, int, int c) { return std::uint8_t(c == 3 ? 100 : 90); };
    Expect("WebP animation, 16384 x 21845 canvas", samples::WebPAnimation(16384, 21845, {{samples::EncodeWebP(flat), 8, 8}}),
           ".webp", Loaded(16384, 21845), PictureBudget(16384, 21845));
}

// ---- What the fuzzers found, and their seeds -----------------------------------

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                files.push_back(folder + "/" + entry->d_name);
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every input a fuzzer stopped on, loaded by each reader in both editions:
// each ends with a picture or one of the loading path's messages.
TEST_F(HostileInputTest, FuzzerFindingsAndSeeds)
{
    std::vector<Input> inputs;
    for (const char* folder : {"regressions", "corpus/bmp", "corpus/jpeg", "corpus/png", "corpus/webp"})
        for (const std::string& file : FilesIn(std::string(PORUMEKA_FUZZ_DIR) + "/" + folder))
            for (const char* extension : {".bmp", ".jpg", ".png", ".webp"})
                inputs.push_back({file, ReadFile(file), extension, ""});
    ASSERT_FALSE(inputs.empty()) << "no files under " << PORUMEKA_FUZZ_DIR;
    for (TEdition edition : {TEdition::Colour, TEdition::Toned}) {
        SCOPED_TRACE(edition == TEdition::Toned ? "toned" : "colour");
        LoadOptions options;
        options.edition = edition;
        Expect(inputs, kLargestBudget, options);
    }
}

} // namespace
} // namespace porumeka
