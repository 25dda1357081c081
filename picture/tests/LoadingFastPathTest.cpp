// Loading's one-pass path against the steps one by one: decode, widen to
// 24 bits, tone every row with the scalar form. Same bytes, padding too.
#include "picture/Loading.h"

#include "platform/BmpReader.h"
#include "platform/Exception.h"
#include "platform/Jpeg.h"
#include "picture/WarmTone.h"

#include <gtest/gtest.h>

#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace porumeka {
namespace {

// A JPEG of width x height with busy content (gradients, a ring and
// noise), so that every band of the tone and every gray level turns up.
std::vector<std::uint8_t> MakeJpeg(int width, int height, J_COLOR_SPACE space, bool progressive)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    const int components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * components);
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 27) - 16;
            const int dx = x - width / 2, dy = y - height / 2;
            const int ring = ((dx * dx + dy * dy) / 40) % 2 ? 60 : 0;
            for (int c = 0; c < components; ++c) {
                const int v = (x * 255 / width) * (c + 1) / 2 + (y * 255 / height) * (3 - c) / 3 + ring + noise;
                row[std::size_t(x) * components + c] = JSAMPLE(std::clamp(v % 300, 0, 255));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The loading steps one by one, the tone over every row in the scalar form.
TBitmap StepByStep(const std::vector<std::uint8_t>& bytes, bool toned)
{
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    TBitmap bitmap = jpeg.ToBitmap();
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
    void SetUp() override
    {
        char pattern[] = "/tmp/porumeka-fastpath-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        TJPEGImage::SetPaletteScreen(false);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }

    std::string dir_;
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
        TJPEGImage::SetPaletteScreen(c.paletteScreen);
        const std::vector<std::uint8_t> bytes = MakeJpeg(211, 77, c.space, c.progressive);
        const std::string path = Write("picture.jpg", bytes);
        for (const bool toned : {false, true}) {
            TImage work(nullptr);
            work.SetAutoSize(true);
            std::string extension;
            LoadSourcePicture(path + " ", extension, work,
                              toned ? WarmToneFilter() : TToneFilter());
            ExpectSameRows(work.Picture(), StepByStep(bytes, toned),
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

TEST_F(LoadingFastPath, JpegRowsTakeTheRowFormAndBmpsTheWholePictureForm)
{
    int pictureCalls = 0;
    const TToneFilter tone(
        [&](TBitmap& b) {
            ++pictureCalls;
            ApplyWarmTone(b);
        },
        CountingRowTone);

    const std::string jpeg = Write("p.jpg", MakeJpeg(40, 30, JCS_RGB, false));
    TImage work(nullptr);
    std::string extension;
    gRowCalls = 0;
    LoadSourcePicture(jpeg + " ", extension, work, tone);
    EXPECT_EQ(gRowCalls, 30);
    EXPECT_EQ(pictureCalls, 0);

    // A 24-bit BMP of one row of two pixels: red, then 20-gray.
    const std::vector<std::uint8_t> bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                           40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                                           0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 255, 20, 20, 20, 0, 0};
    gRowCalls = 0;
    LoadSourcePicture(Write("p.bmp", bmp) + " ", extension, work, tone);
    EXPECT_EQ(gRowCalls, 0);
    EXPECT_EQ(pictureCalls, 1);
    const std::uint8_t* px = work.Picture().ScanLine(0);
    EXPECT_EQ(std::vector<int>(px, px + 8), (std::vector<int>{56, 116, 116, 20, 20, 20, 0, 0}));
}

// A BMP of width x height at `bits` (8, 24 or 32; 32 with bit-field masks)
// with a pattern in every byte of the pixel data, which starts at
// `pixelOffset` (0: right after the colour table), cut to `keep` bytes
// (0: whole).
std::vector<std::uint8_t> MakeBmp(int width, int height, int bits, bool topDown, std::uint32_t pixelOffset,
                                  std::size_t keep, std::uint32_t infoSize = 40)
{
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::uint32_t masks = bits == 32 ? 12 : 0;
    const std::uint32_t table = bits == 8 ? 256 * 4 : 0;
    const std::uint32_t start = 14 + infoSize + masks + table;
    const std::uint32_t offset = pixelOffset ? pixelOffset : start;
    const std::size_t whole = std::max<std::size_t>(start, offset + stride * height);
    std::vector<std::uint8_t> b(keep ? std::max<std::size_t>(keep, start) : whole);
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, std::uint32_t(whole), 4);
    put(10, pixelOffset, 4);
    put(14, infoSize, 4);
    put(18, std::uint32_t(width), 4);
    put(22, std::uint32_t(topDown ? -height : height), 4);
    put(26, 1, 2);
    put(28, std::uint32_t(bits), 2);
    put(30, bits == 32 ? 3 : 0, 4);
    if (bits == 32) {
        put(14 + infoSize, 0x00FF0000, 4);
        put(18 + infoSize, 0x0000FF00, 4);
        put(22 + infoSize, 0x000000FF, 4);
    }
    for (std::uint32_t i = 0; i < table; ++i)
        b[14 + infoSize + masks + i] = std::uint8_t(i * 7);
    for (std::size_t i = offset; i < b.size(); ++i)
        b[i] = std::uint8_t(i * 131 + i / 977);
    b.resize(keep ? keep : whole);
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
        EXPECT_EQ(a.Masks().red, b.Masks().red) << c.name;
        for (int y = 0; y < a.Height(); ++y)
            ASSERT_EQ(std::vector<std::uint8_t>(a.ScanLine(y), a.ScanLine(y) + a.RowBytes()),
                      std::vector<std::uint8_t>(b.ScanLine(y), b.ScanLine(y) + b.RowBytes()))
                << c.name << ", row " << y;
    }
}

TEST(ToneFilter, ARowFormWithoutThePictureFormIsNoFilter)
{
    const TToneFilter none(nullptr, ApplyWarmToneRow);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Row, nullptr);
    EXPECT_TRUE(TToneFilter(ApplyWarmTone));
    EXPECT_FALSE(TToneFilter(nullptr));
}

} // namespace
} // namespace porumeka
