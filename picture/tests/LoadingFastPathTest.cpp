// Loading's one-pass path against the steps one by one: decode, widen to
// 24 bits, tone every row with the scalar form. Same bytes, padding too.
#include "picture/Loading.h"

#include "platform/formats/BmpReader.h"
#include "platform/system/Exception.h"
#include "platform/formats/Jpeg.h"
#include "picture/WarmTone.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace porumeka {
namespace {

// A JPEG of width x height with busy content (gradients, a ring and
// noise), so that every band of the tone and every gray level turns up.
std::vector<std::uint8_t> MakeJpeg(int width, int height, J_COLOR_SPACE space, bool progressive)
{
    samples::JpegFile f;
    f.width = width;
    f.height = height;
    f.input = space;
    f.components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
    f.progressive = progressive;
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 27) - 16;
            const int dx = x - width / 2, dy = y - height / 2;
            const int ring = ((dx * dx + dy * dy) / 40) % 2 ? 60 : 0;
            for (int c = 0; c < f.components; ++c) {
                const int v = (x * 255 / width) * (c + 1) / 2 + (y * 255 / height) * (3 - c) / 3 + ring + noise;
                f.rows.push_back(std::uint8_t(std::clamp(v % 300, 0, 255)));
            }
        }
    }
    return samples::EncodeJpeg(f);
}

// The loading steps one by one, the tone over every row in the scalar form.
TBitmap StepByStep(const std::vector<std::uint8_t>& bytes, bool toned, TScreenKind screen)
{
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    TBitmap bitmap = jpeg.ToBitmap(screen);
    bitmap.ConvertTo24();
    if (toned)
        for (int y = 0; y < bitmap.Height(); ++y)
            ApplyWarmToneRowScalar(bitmap.ScanLine(y), bitmap.Width());
    return bitmap;
}

// Every byte of every row, the padding after the pixels included.
void ExpectSameRows(const TBitmap& a, const TBitmap& b, const std::string& what)
{
    ASSERT_EQ(a.PixelFormat(), TPixelFormat::pf24bit) << what;
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit) << what;
    ASSERT_EQ(a.Width(), b.Width()) << what;
    ASSERT_EQ(a.Height(), b.Height()) << what;
    for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(std::vector<std::uint8_t>(a.ScanLine(y), a.ScanLine(y) + a.RowBytes()),
                  std::vector<std::uint8_t>(b.ScanLine(y), b.ScanLine(y) + b.RowBytes()))
            << what << ", row " << y;
}

class LoadingFastPath : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        return scratch_.Write(name, bytes);
    }

    samples::ScratchFolder scratch_{"fastpath"};
};

TEST_F(LoadingFastPath, GivesTheBytesOfTheStepsOneByOne)
{
    struct Case {
        const char* name;
        J_COLOR_SPACE space;
        bool progressive;
        bool paletteScreen;
    };
    // Odd sizes, so rows have padding and the last row of blocks is partial.
    const Case cases[] = {
        {"colour", JCS_RGB, false, false},
        {"progressive colour", JCS_RGB, true, false},
        {"gray", JCS_GRAYSCALE, false, false},
        {"progressive gray", JCS_GRAYSCALE, true, false},
        {"colour on a palette screen", JCS_RGB, false, true},
        {"cmyk", JCS_CMYK, false, false},
    };
    for (const Case& c : cases) {
        const TScreenKind screen = c.paletteScreen ? TScreenKind::Palette : TScreenKind::TrueColour;
        const std::vector<std::uint8_t> bytes = MakeJpeg(211, 77, c.space, c.progressive);
        const std::string path = Write("picture.jpg", bytes);
        for (const bool toned : {false, true}) {
            TImage work(nullptr);
            work.SetAutoSize(true);
            std::string extension;
            LoadSourcePicture(path + " ", extension, work, toned ? ApplyWarmToneRow : nullptr, screen);
            ExpectSameRows(work.Picture(), StepByStep(bytes, toned, screen),
                           std::string(c.name) + (toned ? ", toned" : ", colour edition"));
            EXPECT_EQ(work.Width(), 211);
            EXPECT_EQ(work.Height(), 77);
        }
    }
}

int gRowCalls = 0;
void CountingRowTone(std::uint8_t* row, int width)
{
    ++gRowCalls;
    ApplyWarmToneRow(row, width);
}

TEST_F(LoadingFastPath, EveryRowOfAJpegOrABmpIsTonedOnce)
{
    const std::string jpeg = Write("p.jpg", MakeJpeg(40, 30, JCS_RGB, false));
    TImage work(nullptr);
    std::string extension;
    gRowCalls = 0;
    LoadSourcePicture(jpeg + " ", extension, work, CountingRowTone, TScreenKind::TrueColour);
    EXPECT_EQ(gRowCalls, 30);

    // A 24-bit BMP of one row of two pixels: red, then 20-gray.
    const std::vector<std::uint8_t> bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                           40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                                           0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 255, 20, 20, 20, 0, 0};
    gRowCalls = 0;
    LoadSourcePicture(Write("p.bmp", bmp) + " ", extension, work, CountingRowTone, TScreenKind::TrueColour);
    EXPECT_EQ(gRowCalls, 1);
    const std::uint8_t* px = work.Picture().ScanLine(0);
    EXPECT_EQ(std::vector<int>(px, px + 8), (std::vector<int>{56, 116, 116, 20, 20, 20, 0, 0}));
}

// A BMP of width x height at `bits` (8, 24 or 32; 32 with bit-field masks)
// with a pattern of the file offset in every byte from the pixel data on,
// which starts at `pixelOffset` (0: right after the colour table), cut to
// `keep` bytes (0: whole).
std::vector<std::uint8_t> MakeBmp(int width, int height, int bits, bool topDown, std::uint32_t pixelOffset,
                                  std::size_t keep, std::uint32_t infoSize = 40)
{
    samples::BmpFile f;
    f.infoSize = infoSize;
    f.width = width;
    f.height = topDown ? -height : height;
    f.bitCount = std::uint16_t(bits);
    if (bits == 32) {
        f.compression = samples::kBiBitfields;
        f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    }
    for (std::uint32_t i = 0; i < (bits == 8 ? 256 * 4 : 0); ++i)
        f.palette.push_back(std::uint8_t(i * 7));
    f.pixelOffset = pixelOffset;
    std::vector<std::uint8_t> b = f.Build();
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    const std::size_t offset = pixelOffset ? pixelOffset : b.size();
    b.resize(keep ? keep : std::max(b.size(), offset + stride * std::size_t(height)));
    for (std::size_t i = offset; i < b.size(); ++i)
        b[i] = std::uint8_t(i * 131 + i / 977);
    return b;
}

// The outcome of a read: the picture, or the name of what it threw.
struct Outcome {
    TBitmap picture;
    std::string error;
};

template <typename Read>
Outcome Try(Read read)
{
    try {
        return {read(), ""};
    } catch (const EReadError&) {
        return {{}, "EReadError"};
    } catch (const EInvalidGraphic&) {
        return {{}, "EInvalidGraphic"};
    } catch (const EOutOfMemory&) {
        return {{}, "EOutOfMemory"};
    }
}

TEST_F(LoadingFastPath, BmpFilesReadIntoTheRowsAsFromMemory)
{
    struct Case {
        const char* name;
        int width, height, bits;
        bool topDown;
        std::uint32_t pixelOffset;
        std::size_t keep;
        std::uint32_t infoSize;
    };
    // Large enough that the headers come from a first block of the file.
    const Case cases[] = {
        {"24-bit bottom-up", 301, 123, 24, false, 0, 0, 40},
        {"24-bit top-down", 301, 123, 24, true, 0, 0, 40},
        {"24-bit cut inside a row", 301, 123, 24, false, 0, 54 + 904 * 50 + 333, 40},
        {"24-bit cut at a row's end", 301, 123, 24, true, 0, 54 + 904 * 77, 40},
        {"pixels far past the headers", 301, 123, 24, false, 70000, 0, 40},
        {"pixels past the end of the file", 301, 123, 24, false, 500000, 100000, 40},
        {"pixels inside the headers", 301, 123, 24, false, 20, 0, 40},
        {"32-bit with masks", 200, 100, 32, false, 0, 0, 40},
        {"8-bit palette", 700, 120, 8, false, 0, 0, 40},
        {"8-bit palette cut in the pixels", 700, 120, 8, true, 0, 30000 + 54 + 1024, 40},
        {"a header longer than the first block", 301, 123, 24, false, 0, 0, 70000},
        {"a header cut past the first block", 301, 123, 24, false, 0, 69000, 70000},
        {"too large a picture", 100000, 100000, 24, false, 0, 80000, 40},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes =
            MakeBmp(c.width, c.height, c.bits, c.topDown, c.pixelOffset, c.keep, c.infoSize);
        const std::string path = Write("p.bmp", bytes);
        const Outcome file = Try([&] { return LoadBmpFile(path); });
        const Outcome memory = Try([&] { return ReadBmp(bytes.data(), bytes.size()); });
        ASSERT_EQ(file.error, memory.error) << c.name;
        if (!memory.error.empty())
            continue;
        const TBitmap& a = file.picture;
        const TBitmap& b = memory.picture;
        ASSERT_EQ(a.PixelFormat(), b.PixelFormat()) << c.name;
        ASSERT_EQ(a.Width(), b.Width()) << c.name;
        ASSERT_EQ(a.Height(), b.Height()) << c.name;
        EXPECT_EQ(a.Palette(), b.Palette()) << c.name;
        EXPECT_EQ(a.Masks().Red, b.Masks().Red) << c.name;
        for (int y = 0; y < a.Height(); ++y)
            ASSERT_EQ(std::vector<std::uint8_t>(a.ScanLine(y), a.ScanLine(y) + a.RowBytes()),
                      std::vector<std::uint8_t>(b.ScanLine(y), b.ScanLine(y) + b.RowBytes()))
                << c.name << ", row " << y;
    }
}

} // namespace
} // namespace porumeka
