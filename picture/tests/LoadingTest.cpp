#include "picture/Loading.h"

#include "platform/system/Exception.h"
#include "platform/formats/Jpeg.h"
#include "picture/WarmTone.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <cstdio>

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
        {"/photos/cat.png ", ".png ", TPictureKind::Png},
        {"/photos/cat.PNG ", ".PNG ", TPictureKind::Png},
        {"/photos/cat.webp ", ".webp ", TPictureKind::WebP},
        {"/photos/cat.WebP ", ".WebP ", TPictureKind::WebP},
        {"/photos/cat.WEBP ", ".WEBP ", TPictureKind::WebP},
        {"/photos/cat.pngx ", ".pngx ", TPictureKind::None},
        {"/photos/cat.web ", ".web ", TPictureKind::None},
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

// Each test's files in a scratch folder of its own.
class LoadingTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        return scratch_.Write(name, bytes);
    }

    samples::ScratchFolder scratch_{"loading"};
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
    const std::string gif = Write("cat.gif", PaletteBmp());
    const std::string empty = Write("empty.bmp", {});
    TImage image(nullptr);
    image.SetAutoSize(true);
    image.SetBounds(0, 0, 600, 600);
    std::string extension;
    LoadSourcePicture(gif + " ", extension, image, nullptr, TScreenKind::TrueColour);
    EXPECT_EQ(extension, ".gif ");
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
    const std::string missing = scratch_.File("gone.jpg");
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
    const std::string path = scratch_.File("flat.jpg");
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

// ---- EXIF orientation, PNG and WebP --------------------------------------------

// The picture as it is to be seen: 32 x 16, four quadrants of one colour
// each (red, green / blue, white), so that any turn or mirror shows.
struct Rgb {
    int r, g, b;
};
constexpr int kSeenWidth = 32, kSeenHeight = 16;
Rgb SeenColour(int x, int y)
{
    const bool right = x >= kSeenWidth / 2, bottom = y >= kSeenHeight / 2;
    return !bottom ? (right ? Rgb{0, 200, 0} : Rgb{220, 0, 0}) : (right ? Rgb{255, 255, 255} : Rgb{0, 0, 230});
}

// Where stored pixel (sx, sy) of a stored picture of sw x sh is seen, as
// EXIF defines each value: by where the stored first row and first column
// are to be seen.
void SeenAt(int orientation, int sx, int sy, int sw, int sh, int& x, int& y)
{
    switch (orientation) {
    case 2: x = sw - 1 - sx, y = sy; break;           // row 0 on top, column 0 on the right
    case 3: x = sw - 1 - sx, y = sh - 1 - sy; break;  // row 0 at the bottom, column 0 on the right
    case 4: x = sx, y = sh - 1 - sy; break;           // row 0 at the bottom, column 0 on the left
    case 5: x = sy, y = sx; break;                    // row 0 on the left, column 0 on top
    case 6: x = sh - 1 - sy, y = sx; break;           // row 0 on the right, column 0 on top
    case 7: x = sh - 1 - sy, y = sw - 1 - sx; break;  // row 0 on the right, column 0 at the bottom
    case 8: x = sy, y = sw - 1 - sx; break;           // row 0 on the left, column 0 at the bottom
    default: x = sx, y = sy; break;
    }
}

// Sample c (red, green, blue) of the stored picture that, turned as
// `orientation` says, is the picture above.
std::uint8_t StoredSample(int orientation, int sx, int sy, int c)
{
    const bool swapped = orientation >= 5;
    const int sw = swapped ? kSeenHeight : kSeenWidth, sh = swapped ? kSeenWidth : kSeenHeight;
    int x = 0, y = 0;
    SeenAt(orientation, sx, sy, sw, sh, x, y);
    const Rgb rgb = SeenColour(x, y);
    return std::uint8_t(c == 0 ? rgb.r : c == 1 ? rgb.g : c == 2 ? rgb.b : 255);
}

struct Oriented {
    std::string name;
    samples::Bytes bytes;
};

// The stored picture of `orientation` as a JPEG with the value in an APP1
// marker, a PNG with it in eXIf and a lossless WebP with it in EXIF.
std::vector<Oriented> StoredFiles(int orientation, bool bigEndian)
{
    const bool swapped = orientation >= 5;
    const int sw = swapped ? kSeenHeight : kSeenWidth, sh = swapped ? kSeenWidth : kSeenHeight;
    const samples::Bytes tiff = samples::OrientationTiff(orientation, bigEndian);
    auto pixel = [orientation](int x, int y, int c) { return StoredSample(orientation, x, y, c); };

    samples::JpegFile jpeg;
    jpeg.width = sw;
    jpeg.height = sh;
    jpeg.quality = 95;
    jpeg.sampling = {{1, 1}, {1, 1}, {1, 1}};
    // An XMP block in APP1 comes first, as cameras write it; only the EXIF one counts.
    jpeg.markers = {{0xE1, {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, 'x'}},
                    {0xE1, samples::WithExifIdentifier(tiff)}};
    jpeg.pixel = pixel;
    samples::PngFile png;
    png.width = sw;
    png.height = sh;
    png.exif = tiff;
    png.sample = [pixel](int x, int y, int c) { return std::uint16_t(pixel(x, y, c)); };
    samples::WebPFile webp;
    webp.width = sw;
    webp.height = sh;
    webp.lossless = true;
    webp.exif = tiff;
    webp.pixel = pixel;
    return {{"jpg", samples::EncodeJpeg(jpeg)}, {"png", samples::EncodePng(png)}, {"webp", samples::EncodeWebP(webp)}};
}

// Phone photos stored on their side come upright: the work picture takes
// the seen size and pixels, in both editions, whichever reader.
TEST_F(LoadingTest, PicturesComeAsTheirExifOrientationHasThemSeen)
{
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (bool bigEndian : {false, true})
            for (const Oriented& file : StoredFiles(orientation, bigEndian)) {
                SCOPED_TRACE(file.name + ", orientation " + std::to_string(orientation) +
                             (bigEndian ? ", big-endian" : ", little-endian"));
                const std::string path = Write("photo." + file.name, file.bytes);
                TImage colour(nullptr), toned(nullptr);
                SetUpAsWorkPicture(colour);
                SetUpAsWorkPicture(toned);
                std::string extension;
                LoadSourcePicture(path + " ", extension, colour, nullptr, TScreenKind::TrueColour);
                LoadSourcePicture(path + " ", extension, toned, ApplyWarmToneRow, TScreenKind::TrueColour);
                ASSERT_EQ(colour.Width(), kSeenWidth);
                ASSERT_EQ(colour.Height(), kSeenHeight);
                const TBitmap& p = colour.Picture();
                ASSERT_EQ(p.Width(), kSeenWidth);
                for (int y = 0; y < kSeenHeight; ++y)
                    for (int x = 0; x < kSeenWidth; ++x) {
                        // Away from the quadrants' edges, where JPEG blurs.
                        if (std::abs(2 * x + 1 - kSeenWidth) < 6 || std::abs(2 * y + 1 - kSeenHeight) < 6)
                            continue;
                        const Rgb want = SeenColour(x, y);
                        const std::uint8_t* px = p.ScanLine(y) + 3 * x;
                        ASSERT_NEAR(px[2], want.r, 8) << "at " << x << ", " << y;
                        ASSERT_NEAR(px[1], want.g, 8) << "at " << x << ", " << y;
                        ASSERT_NEAR(px[0], want.b, 8) << "at " << x << ", " << y;
                    }
                TBitmap expected = p;
                ApplyWarmTone(expected);
                ASSERT_EQ(toned.Width(), kSeenWidth);
                for (int y = 0; y < kSeenHeight; ++y)
                    ASSERT_EQ(std::memcmp(toned.Picture().ScanLine(y), expected.ScanLine(y), 3 * kSeenWidth), 0)
                        << "the toned picture is not the colour one toned, row " << y;
            }
}

// A damaged EXIF block never fails a picture: it comes as stored.
TEST_F(LoadingTest, DamagedExifLoadsThePictureAsStored)
{
    const std::vector<samples::Bytes> blocks = {
        {'E', 'x', 'i', 'f', 0, 0},
        {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0},
        {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0x12, 0x01, 3, 0},
        samples::WithExifIdentifier(samples::OrientationTiff(200, false)),
    };
    for (const samples::Bytes& block : blocks) {
        samples::JpegFile jpeg;
        jpeg.width = 20;
        jpeg.height = 10;
        jpeg.markers = {{0xE1, block}};
        samples::PngFile png;
        png.width = 20;
        png.height = 10;
        png.exif = samples::Bytes(block.begin() + 6, block.end());
        if (png.exif.empty())
            png.exif = {'I', 'I'};
        for (const auto& [name, bytes] : std::vector<std::pair<std::string, samples::Bytes>>{
                 {"jpg", samples::EncodeJpeg(jpeg)}, {"png", samples::EncodePng(png)}}) {
            SCOPED_TRACE(name + " with " + std::to_string(block.size()) + " bytes of EXIF");
            TImage image(nullptr);
            SetUpAsWorkPicture(image);
            std::string extension;
            LoadSourcePicture(Write("damaged." + name, bytes) + " ", extension, image, nullptr, TScreenKind::TrueColour);
            EXPECT_EQ(image.Width(), 20);
            EXPECT_EQ(image.Height(), 10);
        }
    }
}

// PNG and WebP are read by their libraries: what they can't read is their
// error, with the library's text, and the work picture stays empty.
TEST_F(LoadingTest, PngAndWebPFailuresAreTheirLibrariesErrors)
{
    samples::PngFile pngFile;
    const samples::Bytes png = samples::EncodePng(pngFile);
    const samples::Bytes webp = samples::EncodeWebP(samples::WebPFile());
    struct Case {
        const char* name;
        samples::Bytes bytes;
        std::string expected; // the message, or its beginning when it ends in ": "
    };
    const Case cases[] = {
        {"x.png", {}, "PNG エラー: Read Error"},
        {"x.png", samples::Truncated(png, 30), "PNG エラー: Read Error"},
        {"x.png", PaletteBmp(), "PNG エラー: Not a PNG file"},
        {"x.PNG", webp, "PNG エラー: Not a PNG file"},
        {"x.webp", {}, "WebP エラー: NOT_ENOUGH_DATA"},
        {"x.webp", samples::Truncated(webp, webp.size() - 3), "WebP エラー: NOT_ENOUGH_DATA"},
        {"x.webp", png, "WebP エラー: BITSTREAM_ERROR"},
        {"x.WEBP", samples::Patched(webp, 12, {'V', 'P', '8', 'Q'}), "WebP エラー: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        TImage image(nullptr);
        SetUpAsWorkPicture(image);
        std::string extension;
        const std::string path = Write(c.name, c.bytes);
        try {
            LoadSourcePicture(path + " ", extension, image, ApplyWarmToneRow, TScreenKind::TrueColour);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            if (c.expected.size() > 2 && c.expected.compare(c.expected.size() - 2, 2, ": ") == 0)
                EXPECT_EQ(e.Message().rfind(c.expected, 0), 0u) << e.Message();
            else
                EXPECT_EQ(e.Message(), c.expected);
        }
        EXPECT_FALSE(image.HasPicture());
        EXPECT_EQ(image.Width(), 600);
    }
}

} // namespace
} // namespace porumeka
