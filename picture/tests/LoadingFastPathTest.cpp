// Loading's one-pass path against the steps one by one: decode, widen to
// 24 bits, tone every row with the scalar form. Same bytes, padding too.
#include "Loading.h"

#include "Jpeg.h"
#include "WarmTone.h"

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
                              toned ? TToneFilter(ApplyWarmTone, ApplyWarmToneRow) : TToneFilter());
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
