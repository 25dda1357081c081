// The colour stage against an independent conversion: Python's imaging
// library (PIL's ImageCms, relative colorimetric with black-point
// compensation to its own sRGB profile) on the same pixels and profiles.
// Pictures without a profile, with sRGB's, or with one that can't be used
// pass byte for byte.
#include "platform/pictures/ColourProfile.h"
#include "platform/pictures/RowSink.h"
#include "testing/Files.h"
#include "testing/SamplesProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#if __has_include(<sys/wait.h>)
#include <sys/wait.h>
#endif
#include <unistd.h>

namespace porumeka {
namespace {

using samples::Bytes;

bool HavePil()
{
#ifdef _WIN32
    return false;
#else
    return ::access("/usr/bin/python3", X_OK) == 0 &&
           std::system("/usr/bin/python3 -c 'from PIL import ImageCms' >/dev/null 2>&1") == 0;
#endif
}

// A picture of width x height whose pixels run over the whole cube, as
// rows of red, green, blue (PIL's order), and gray when `gray`.
Bytes CubePixels(int width, int height, bool gray)
{
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            const int r = (i * 37) % 256, g = (i * 11 + y * 3) % 256, b = (i / 5 + x * 7) % 256;
            for (int v : {r, gray ? r : g, gray ? r : b})
                rgb.push_back(static_cast<std::uint8_t>(v));
        }
    return rgb;
}

// What PIL makes of `rgb` (`gray`: one sample a pixel, the red) under
// `profile`, as red, green, blue rows.
Bytes PilConversion(const Bytes& rgb, int width, int height, const Bytes& profile, bool gray)
{
    samples::ScratchFolder scratch("colour");
    Bytes input = rgb;
    if (gray) {
        input.clear();
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            input.push_back(rgb[i]);
    }
    samples::WriteBytes(scratch.File("in.raw"), input);
    samples::WriteBytes(scratch.File("in.icc"), profile);
    const std::string script =
        "import sys, io\n"
        "from PIL import Image, ImageCms\n"
        "d = sys.argv[1]; w = int(sys.argv[2]); h = int(sys.argv[3]); mode = sys.argv[4]\n"
        "im = Image.frombytes(mode, (w, h), open(d + '/in.raw', 'rb').read())\n"
        "src = ImageCms.ImageCmsProfile(io.BytesIO(open(d + '/in.icc', 'rb').read()))\n"
        "out = ImageCms.profileToProfile(im, src, ImageCms.createProfile('sRGB'),\n"
        "    renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC, outputMode='RGB',\n"
        "    flags=ImageCms.FLAGS['BLACKPOINTCOMPENSATION'])\n"
        "open(d + '/out.raw', 'wb').write(out.tobytes())\n";
    samples::WriteBytes(scratch.File("convert.py"), Bytes(script.begin(), script.end()));
    const std::string command = "/usr/bin/python3 " + scratch.File("convert.py") + " " + scratch.Path() + " " +
                                std::to_string(width) + " " + std::to_string(height) + " " +
                                (gray ? "L" : "RGB") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return samples::ReadBytes(scratch.File("out.raw"));
}

// The rows of `rgb` through a TColourSink, in bands of four, as red, green,
// blue again.
Bytes ThroughColourSink(const Bytes& rgb, int width, int height, const Bytes& profile)
{
    TBitmapSink bitmap;
    TColourSink colour(bitmap);
    TRowLayout layout;
    layout.Width = width;
    layout.Height = height;
    layout.MaxRows = 4;
    layout.IccProfile = profile;
    colour.Start(layout);
    for (int first = 0; first < height; first += 4) {
        std::uint8_t* rows[4];
        const int count = std::min(4, height - first);
        for (int i = 0; i < count; ++i) {
            rows[i] = colour.RowBuffer(first + i);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    rows[i][3 * x + c] = rgb[std::size_t(3 * ((first + i) * width + x) + 2 - c)];
        }
        colour.PutRows(first, count, rows);
    }
    colour.Finish();
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 2; c >= 0; --c)
                out.push_back(bitmap.Bitmap().ScanLine(y)[3 * x + c]);
    return out;
}

TEST(ColourSink, ConvertsTaggedPicturesAsPilDoes)
{
    if (!HavePil())
        GTEST_SKIP() << "python3-pil is not installed";
    constexpr int kWidth = 97, kHeight = 61;
    struct Case {
        const char* name;
        Bytes profile;
        bool gray;
    };
    const Case cases[] = {
        {"Display P3", samples::DisplayP3Profile(), false},
        {"Adobe RGB", samples::AdobeRgbProfile(), false},
        {"gray, gamma 2.2", samples::Gray22Profile(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pixels = CubePixels(kWidth, kHeight, c.gray);
        const Bytes reference = PilConversion(pixels, kWidth, kHeight, c.profile, c.gray);
        const Bytes converted = ThroughColourSink(pixels, kWidth, kHeight, c.profile);
        ASSERT_EQ(reference.size(), converted.size());
        EXPECT_EQ(reference, converted);
        EXPECT_NE(pixels, converted);
    }
}

TEST(ColourSink, PicturesWithoutAUsableOrWithAnSrgbProfilePassByteForByte)
{
    constexpr int kWidth = 33, kHeight = 9;
    const Bytes pixels = CubePixels(kWidth, kHeight, false);
    std::vector<samples::Sample> profiles = samples::BrokenProfiles();
    profiles.push_back({"none", {}});
    profiles.push_back({"sRGB", samples::SrgbProfile()});
    profiles.push_back({"Lab", samples::LabProfile()});
    Bytes huge = samples::DisplayP3Profile();
    huge.resize(kMaxIccProfileBytes + 1);
    profiles.push_back({"past the size bound", huge});
    for (const samples::Sample& p : profiles) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(ThroughColourSink(pixels, kWidth, kHeight, p.bytes), pixels);
    }
}

TEST(ColourSink, PaletteRowsKeepTheirIndicesAndTakeAConvertedPalette)
{
    TBitmapSink bitmap;
    TColourSink colour(bitmap);
    TRowLayout layout;
    layout.Width = 3;
    layout.Height = 1;
    layout.Format = TPixelFormat::pf8bit;
    layout.Palette = {{0, 0, 255, 0}, {128, 128, 128, 0}, {255, 255, 255, 0}};
    layout.IccProfile = samples::DisplayP3Profile();
    colour.Start(layout);
    std::uint8_t* row = colour.RowBuffer(0);
    row[0] = 0;
    row[1] = 1;
    row[2] = 2;
    colour.PutRows(0, 1, &row);
    colour.Finish();
    const TBitmap& b = bitmap.Bitmap();
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(0, std::memcmp(b.ScanLine(0), "\0\1\2", 3));
    ASSERT_EQ(b.Palette().size(), 256u);
    // P3's pure red lies outside sRGB: clipped to sRGB's red, with some of
    // the others' light taken away. Gray and white stay neutral.
    EXPECT_EQ(b.Palette()[0].rgbRed, 255);
    EXPECT_EQ(b.Palette()[0].rgbGreen, 0);
    EXPECT_EQ(b.Palette()[1].rgbRed, b.Palette()[1].rgbGreen);
    EXPECT_EQ(b.Palette()[2], (TRGBQuad{255, 255, 255, 0}));
}

} // namespace
} // namespace porumeka
