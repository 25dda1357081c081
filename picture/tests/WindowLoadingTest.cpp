// Loading for the window: only the part the window shows is made, and the
// picture area the first tick draws from it is the one it draws from the
// whole picture, in both editions, on both kinds of screen, with the same
// messages for files that fail.
#include "picture/Loading.h"

#include "animation/PictureArea.h"
#include "animation/Slide.h"
#include "platform/system/Exception.h"
#include "picture/WarmTone.h"
#include "testing/Files.h"
#include "testing/Samples.h"
#include "testing/WindowLoad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace porumeka {
namespace {

using samples::Bytes;

// A file of the scratch folder of this run, removed with it at the end.
std::string Write(const std::string& name, const Bytes& bytes)
{
    static const samples::ScratchFolder scratch("window");
    return scratch.Write(name, bytes);
}

using Loaded = samples::WindowLoad;

Loaded Load(const std::string& path, TRowTone tone, TScreenKind screen, TPartRequest part)
{
    return samples::LoadAsTheWindowDoes(path, tone, screen, part);
}

using samples::SamePixels;

// Pictures around the window's size and far below it, in both formats.
std::vector<samples::Sample> Pictures()
{
    struct Size { int width, height; };
    const Size sizes[] = {{640, 480}, {480, 641}, {600, 600}, {803, 601}, {48, 48}, {47, 120}, {20, 13}};
    std::vector<samples::Sample> s;
    for (const Size& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        samples::JpegFile colour;
        colour.width = size.width;
        colour.height = size.height;
        s.push_back({name + ".jpg", samples::EncodeJpeg(colour)});
        samples::JpegFile gray = colour;
        gray.input = samples::kJcsGray;
        gray.components = 1;
        s.push_back({name + "-gray.jpg", samples::EncodeJpeg(gray)});
        colour.progressive = true;
        const Bytes progressive = samples::EncodeJpeg(colour);
        s.push_back({name + "-progressive-cut.jpg", samples::Truncated(progressive, progressive.size() / 2)});
        for (const int bits : {4, 8, 24}) {
            samples::BmpFile bmp;
            bmp.width = size.width;
            bmp.height = size.height;
            bmp.bitCount = std::uint16_t(bits);
            if (bits <= 8)
                bmp.palette = samples::BmpPalette(1 << bits);
            bmp.pixels = samples::BmpRows(size.width, size.height, bits);
            const Bytes file = bmp.Build();
            s.push_back({name + "-" + std::to_string(bits) + ".bmp", file});
            if (bits == 24)
                s.push_back({name + "-cut.bmp", samples::Truncated(file, file.size() * 2 / 3)});
        }
    }
    // Turned photos: the window's part is asked of the turned picture and
    // read from the stored one, for every orientation, colour and gray; and
    // tiny ones, of which the window shows nothing but takes the turned size.
    for (const Size& size : {Size{803, 617}, Size{30, 20}}) {
        for (int orientation = 2; orientation <= 8; ++orientation)
            for (const bool gray : {false, true}) {
                samples::JpegFile turned;
                turned.width = size.width;
                turned.height = size.height;
                if (gray) {
                    turned.input = samples::kJcsGray;
                    turned.components = 1;
                }
                turned.markers.push_back({0xE1, samples::ExifOrientation(orientation)});
                s.push_back({std::to_string(size.width) + "x" + std::to_string(size.height) + "-orientation-" +
                                 std::to_string(orientation) + (gray ? "-gray" : "") + ".jpg",
                             samples::EncodeJpeg(turned)});
            }
    }
    // PNG pictures, made whole by libpng, turned by their eXIf chunk.
    for (const int orientation : {1, 3, 6, 7}) {
        samples::PngFile png;
        png.width = 803;
        png.height = 617;
        png.exif = samples::OrientationTiff(orientation, orientation % 2 == 0);
        s.push_back({"803x617-orientation-" + std::to_string(orientation) + ".png", samples::EncodePng(png)});
    }
    // PNGs read row by row: interlaced with alpha, 16-bit, a palette; cut
    // short (the rows it has, the rest white) and damaged (libpng's error).
    {
        samples::PngFile png;
        png.width = 803;
        png.height = 617;
        png.colourType = samples::kPngRgba;
        png.bitDepth = 16;
        png.interlaced = true;
        s.push_back({"803x617-interlaced-rgba-16.png", samples::EncodePng(png)});
        png.colourType = samples::kPngPalette;
        png.bitDepth = 8;
        png.paletteAlpha = {0, 40, 200};
        png.exif = samples::OrientationTiff(8, false);
        s.push_back({"803x617-interlaced-palette-orientation-8.png", samples::EncodePng(png)});
        png = samples::PngFile();
        png.width = 641;
        png.height = 803;
        const Bytes plain = samples::EncodePng(png);
        s.push_back({"641x803.png", plain});
        for (const std::size_t percent : {std::size_t(20), std::size_t(50), std::size_t(80)})
            s.push_back({"641x803-cut-" + std::to_string(percent) + ".png",
                         samples::Truncated(plain, plain.size() * percent / 100)});
        s.push_back({"641x803-damaged.png", samples::Patched(plain, plain.size() / 2, Bytes(16, 0xA5))});
    }
    // WebPs decoded in libwebp's crop: lossy at odd sizes, with alpha,
    // lossless, turned by their EXIF chunk, an animation's first frame on
    // its canvas; cut short and damaged.
    {
        samples::WebPFile webp;
        webp.width = 803;
        webp.height = 617;
        webp.exif = samples::OrientationTiff(6, false);
        const Bytes lossy = samples::EncodeWebP(webp);
        s.push_back({"803x617-lossy-orientation-6.webp", lossy});
        s.push_back({"803x617-lossy-cut.webp", samples::Truncated(lossy, lossy.size() * 2 / 3)});
        s.push_back({"803x617-lossy-damaged.webp", samples::Patched(lossy, lossy.size() / 2, Bytes(16, 0xA5))});
        webp.exif.clear();
        webp.alpha = true;
        s.push_back({"803x617-lossy-alpha.webp", samples::EncodeWebP(webp)});
        webp.lossless = true;
        webp.exif = samples::OrientationTiff(3, true);
        const Bytes lossless = samples::EncodeWebP(webp);
        s.push_back({"803x617-lossless-alpha-orientation-3.webp", lossless});
        s.push_back({"803x617-lossless-damaged.webp", samples::Patched(lossless, lossless.size() / 2, Bytes(16, 0xA5))});
        samples::WebPFile frame;
        frame.width = 500;
        frame.height = 300;
        s.push_back({"801x613-animated.webp", samples::WebPAnimation(801, 613, {{samples::EncodeWebP(frame), 150, 250}})});
    }
    // Files that fail, and the empty one.
    s.push_back({"not-a-jpeg.jpg", Bytes{'B', 'M', 0, 0}});
    s.push_back({"cut-in-headers.jpg", samples::Truncated(samples::EncodeJpeg(samples::JpegFile{}), 100)});
    s.push_back({"not-a-bmp.bmp", samples::EncodeJpeg(samples::JpegFile{})});
    s.push_back({"empty.bmp", Bytes{}});
    return s;
}

TEST(WindowLoading, ThePictureAreaIsTheOneTheWholePictureGives)
{
    for (const samples::Sample& f : Pictures()) {
        const std::string path = Write(f.name, f.bytes);
        for (const TRowTone tone : {TRowTone(nullptr), TRowTone(ApplyWarmToneRow)})
            for (const TScreenKind screen : {TScreenKind::TrueColour, TScreenKind::Palette}) {
                const std::string what = f.name + (tone ? " toned" : " colour") +
                                         (screen == TScreenKind::Palette ? " on a palette screen" : "");
                const Loaded whole = Load(path, tone, screen, nullptr);
                const Loaded window = Load(path, tone, screen, VisibleRegion);
                EXPECT_EQ(window.failure, whole.failure) << what;
                if (!whole.failure.empty())
                    continue;
                // The work picture takes the whole picture's size, which the
                // squaring and the saved-message go by.
                EXPECT_EQ(window.width, whole.width) << what;
                EXPECT_EQ(window.height, whole.height) << what;
                EXPECT_TRUE(SamePixels(window.area, whole.area)) << what;
                // Only the part the area shows is held.
                const TRect shown = VisibleRegion(whole.width, whole.height);
                if (!whole.picture.Empty()) {
                    EXPECT_EQ(window.picture.Width(), shown.Width()) << what;
                    EXPECT_EQ(window.picture.Height(), shown.Height()) << what;
                    EXPECT_EQ(window.picture.PixelFormat(), TPixelFormat::pf24bit) << what;
                    // Byte for byte the whole picture's pixels there.
                    if (!shown.Empty()) {
                        EXPECT_TRUE(SamePixels(window.picture, whole.picture.Part(shown))) << what;
                    }
                }
            }
        std::remove(path.c_str());
    }
}

TEST(WindowLoading, APanoramaPastTheWholePicturesLimitIsFramed)
{
    // 30000 x 20000: 1.8 GB as a whole 24-bit picture, past its limit. The
    // window holds the 554 x 553 it shows.
    const Bytes small = samples::EncodeJpeg(samples::JpegFile{});
    const std::string path = Write("panorama.jpg", samples::WithJpegFrameSize(small, 30000, 20000));
    EXPECT_EQ(Load(path, nullptr, TScreenKind::TrueColour, nullptr).failure, EOutOfMemory().Message());
    const Loaded window = Load(path, ApplyWarmToneRow, TScreenKind::TrueColour, VisibleRegion);
    EXPECT_EQ(window.failure, "");
    EXPECT_EQ(window.width, 30000);
    EXPECT_EQ(window.height, 20000);
    EXPECT_EQ(window.picture.Width(), 554);
    EXPECT_EQ(window.picture.Height(), 553);
    EXPECT_EQ(window.area.Width(), 554);
    std::remove(path.c_str());
}

} // namespace
} // namespace porumeka
