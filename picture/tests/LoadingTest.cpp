#include "picture/Loading.h"

#include "platform/Exception.h"
#include "platform/Jpeg.h"
#include "picture/WarmTone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace porumeka {
namespace {

TEST(SourceExtension, FromTheLastDotOrSeparator)
{
    struct Case { const char* source; const char* extension; TPictureKind kind; };
    const Case cases[] = {
        {"/photos/cat.JPG ", ".JPG ", TPictureKind::Jpeg},
        {"/photos/cat.jpeg ", ".jpeg ", TPictureKind::Jpeg},
        {"/photos/cat.JPEG ", ".JPEG ", TPictureKind::Jpeg},
        {"/photos/cat.jpg ", ".jpg ", TPictureKind::Jpeg},
        {"/photos/cat.bmp ", ".bmp ", TPictureKind::Bmp},
        {"/photos/cat.Bmp ", ".Bmp ", TPictureKind::Bmp},
        {"/photos/cat.jpe ", ".jpe ", TPictureKind::None},
        {"/photos/cat.jfif ", ".jfif ", TPictureKind::None},
        {"/photos/cat.png ", ".png ", TPictureKind::None},
        {"/photos/cat.gif ", ".gif ", TPictureKind::None},
        {"/photos/cat.tif ", ".tif ", TPictureKind::None},
        {"/photos/cat ", "", TPictureKind::None},
        {"/photos/cat. ", ". ", TPictureKind::None},
        {"/my.photos/cat ", "", TPictureKind::None},
        {"cat.jpg ", ".jpg ", TPictureKind::Jpeg},
        {"/photos/a.jpg /b.bmp ", ".bmp ", TPictureKind::Bmp},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceExtensionOf(c.source), c.extension) << c.source;
        EXPECT_EQ(PictureKindOf(SourceExtensionOf(c.source)), c.kind) << c.source;
    }
}

// A temporary folder, removed with what it holds.
class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/porumeka-loading-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { { std::error_code ignored; std::filesystem::remove_all(dir_, ignored); } }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }

    std::string dir_;
};

// A 2 x 1 8-bit palette BMP: a red pixel and a blue one.
std::vector<std::uint8_t> PaletteBmp()
{
    std::vector<std::uint8_t> b = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
                                   40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0,
                                   0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   2, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 255, 0, 255, 0, 0, 0, // palette: red, blue
                                   0, 1, 0, 0};
    return b;
}

TEST_F(LoadingTest, PaletteBmpArrivesAs24BitWithItsColours)
{
    const std::string path = Write("two.bmp", PaletteBmp());
    TImage image(nullptr);
    image.SetAutoSize(true);
    image.SetBounds(0, 0, 600, 600);
    std::string extension;
    LoadSourcePicture(path + " ", extension, image, nullptr, TScreenKind::TrueColour);
    EXPECT_EQ(extension, ".bmp ");
    ASSERT_TRUE(image.HasPicture());
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Height(), 1);
    const TBitmap& p = image.Picture();
    ASSERT_EQ(p.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(std::vector<int>(p.ScanLine(0), p.ScanLine(0) + 6), (std::vector<int>{0, 0, 255, 255, 0, 0}));
}

TEST_F(LoadingTest, TheToneRunsOnTheConvertedPicture)
{
    const std::string path = Write("two.BMP", PaletteBmp());
    TImage image(nullptr);
    image.SetAutoSize(true);
    std::string extension;
    LoadSourcePicture(path + " ", extension, image, ApplyWarmToneRow, TScreenKind::TrueColour);
    const TBitmap& p = image.Picture();
    // Red is (116, 116, 56) toned, blue (68, 68, 8); stored blue, green, red.
    EXPECT_EQ(std::vector<int>(p.ScanLine(0), p.ScanLine(0) + 6), (std::vector<int>{56, 116, 116, 8, 68, 68}));
}

TEST_F(LoadingTest, UnacceptedExtensionsAndZeroByteBmpsLoadNothingSilently)
{
    const std::string png = Write("cat.png", PaletteBmp());
    const std::string empty = Write("empty.bmp", {});
    TImage image(nullptr);
    image.SetAutoSize(true);
    image.SetBounds(0, 0, 600, 600);
    std::string extension;
    LoadSourcePicture(png + " ", extension, image, nullptr, TScreenKind::TrueColour);
    EXPECT_EQ(extension, ".png ");
    EXPECT_FALSE(image.HasPicture());
    LoadSourcePicture(empty + " ", extension, image, ApplyWarmToneRow, TScreenKind::TrueColour);
    EXPECT_TRUE(image.Picture().Empty());
    EXPECT_EQ(image.Width(), 600);
    EXPECT_EQ(image.Height(), 600);
}

TEST_F(LoadingTest, TheReaderIsChosenByTheExtensionAlone)
{
    const std::string bmpNamedJpeg = Write("really-a-bmp.jpg", PaletteBmp());
    TImage image(nullptr);
    std::string extension;
    try {
        LoadSourcePicture(bmpNamedJpeg + " ", extension, image, nullptr, TScreenKind::TrueColour);
        FAIL() << "a BMP named .jpg loaded";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message().rfind("JPEG エラー #", 0), 0u) << e.Message();
    }
    EXPECT_FALSE(image.HasPicture());

    std::vector<std::uint8_t> jpegBytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0,
                                           1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9};
    const std::string jpegNamedBmp = Write("really-a-jpeg.bmp", jpegBytes);
    EXPECT_THROW(LoadSourcePicture(jpegNamedBmp + " ", extension, image, nullptr, TScreenKind::TrueColour),
                 EInvalidGraphic);
}

TEST_F(LoadingTest, AFileThatCantBeOpenedNamesThePictureFile)
{
    TImage image(nullptr);
    std::string extension;
    const std::string missing = dir_ + "/gone.jpg";
    try {
        LoadSourcePicture(missing + " ", extension, image, nullptr, TScreenKind::TrueColour);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + missing + " は開けません");
    }
}

const TImage* gWorkPicture = nullptr;
int gTonedRows = 0;

// The warm tone, on rows that the work picture doesn't hold: toning them
// writes in place rather than copying.
void ToneOutsideTheWorkPicture(std::uint8_t* row, int width)
{
    if (gWorkPicture->HasPicture() && !gWorkPicture->Picture().Empty()) {
        const TBitmap& held = gWorkPicture->Picture();
        const std::uint8_t* begin = held.Bits();
        EXPECT_FALSE(row >= begin && row < begin + held.RowBytes() * std::size_t(held.Height()));
    }
    ++gTonedRows;
    ApplyWarmToneRow(row, width);
}

TEST_F(LoadingTest, ToningAJpegKeepsOnlyOnePictureInMemory)
{
    TBitmap source(64, 48, TPixelFormat::pf24bit);
    source.Fill24(200, 150, 100);
    TJPEGImage encoder;
    encoder.Assign(source);
    encoder.SetCompressionQuality(90);
    const std::string path = dir_ + "/flat.jpg";
    encoder.SaveToFile(path);

    TImage image(nullptr);
    image.SetAutoSize(true);
    std::string extension;
    gWorkPicture = &image;
    gTonedRows = 0;
    LoadSourcePicture(path + " ", extension, image, ToneOutsideTheWorkPicture, TScreenKind::TrueColour);
    EXPECT_EQ(gTonedRows, 48);
    EXPECT_EQ(image.Width(), 64);
    EXPECT_EQ(image.Height(), 48);
    const std::uint8_t* px = image.Picture().ScanLine(10);
    // (200, 150, 100) has L = 159: (199, 199, 139), give or take the JPEG.
    EXPECT_NEAR(px[2], 199, 3);
    EXPECT_NEAR(px[0], 139, 3);
}

} // namespace
} // namespace porumeka
