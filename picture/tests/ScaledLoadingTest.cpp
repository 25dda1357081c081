// Loading the whole picture scaled down, as the window framing the whole
// picture loads it, against loading it whole and scaling that.
#include "picture/Loading.h"

#include "picture/WarmTone.h"
#include "platform/formats/Jpeg.h"
#include "platform/pictures/ColourProfile.h"
#include "platform/system/Exception.h"
#include "testing/Files.h"
#include "testing/Samples.h"
#ifndef _WIN32
#include "testing/SamplesHeif.h"
#endif
#include "testing/SamplesProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace porumeka {
namespace {

using samples::Bytes;

// The size the window gives the whole of a picture: within 554 x 553.
TPictureSize Fit(int w, int h)
{
    // Both limits are inclusive, so a picture of exactly 554 x 553 keeps its size.
    if (w <= 554 && h <= 553)
        return {w, h};
    // Asks whether w / h is at least 554 / 553, cross-multiplied in 64 bits so that large sizes
    // don't overflow. Such a picture takes the full 554, and adding half the divisor rounds its
    // height to the nearest row: 1300 x 700 gives (775600 + 1300) / 2600 = 298. The max keeps one
    // row for 3000 x 1, where the division gives 0.
    if (std::int64_t(w) * 553 >= std::int64_t(h) * 554)
        return {554, std::max(1, int((2 * std::int64_t(h) * 554 + w) / (2 * w)))};
    // The same rounding for a taller shape: 90 x 2000 gives (99540 + 2000) / 4000 = 25 columns.
    return {std::max(1, int((2 * std::int64_t(w) * 553 + h) / (2 * h))), 553};
}

// An empty `failure` means that no Exception came out of the load. The picture may be empty even
// then, if the work picture holds none.
struct TLoaded {
    TBitmap picture;
    std::string failure;
};

// Loads into a fresh work picture, so one load leaves nothing behind for the next. An Exception
// becomes its message, which lets a test compare a failing scaled load with a failing whole one;
// exceptions of other types go on to the test.
TLoaded Load(const std::string& path, bool scaled, TRowTone tone = nullptr)
{
    TImage work(nullptr);
    SetUpAsWorkPicture(work);
    std::string extension;
    try {
        // The two branches share path, tone and screen, so a difference between their results
        // comes from the scaled loading alone.
        if (scaled)
            LoadScaledSourcePicture(path + " ", extension, work, tone, TScreenKind::TrueColour, Fit);
        else
            LoadSourcePicture(path + " ", extension, work, tone, TScreenKind::TrueColour);
    } catch (const Exception& e) {
        return {TBitmap(), e.Message()};
    }
    return {work.HasPicture() ? work.Picture() : TBitmap(), ""};
}

// `picture` through the scale stage to the size the window gives it.
TBitmap Scaled(const TBitmap& picture)
{
    const TPictureSize size = Fit(picture.Width(), picture.Height());
    TBitmapSink out;
    // The stages are built from the last to the first, as each takes the one after it: rows go
    // through `widen`, then `scale`, and end in `out`.
    TScaleSink scale(out, size.Width, size.Height);
    TWidenSink widen(scale);
    SendRows(picture, widen);
    return out.Take();
}

// The largest difference between two colour bytes at the same place. The loops go by the size of
// `a`, so the caller must have checked that `b` has the same size, or rows would be read past
// their end.
int WorstDifference(const TBitmap& a, const TBitmap& b)
{
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < a.Width() * 3; ++i)
            worst = std::max(worst, std::abs(int(a.ScanLine(y)[i]) - int(b.ScanLine(y)[i])));
    return worst;
}

// The sizes are compared first, which keeps memcmp inside both rows. Three bytes a pixel are
// compared, so padding at a row's end doesn't count. Two pictures without rows are the same.
bool Same(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

// The pattern shared by the BMP, PNG and WebP samples, with `c` counting red, green, blue.
std::uint8_t Pixel(int x, int y, int c)
{
    return samples::NoisyRamp(x, y, c);
}

Bytes Bmp(int w, int h)
{
    samples::BmpFile f;
    f.width = w;
    f.height = h;
    // BMP rows are padded to a multiple of four bytes: 1201 pixels take 3603 bytes, so the stride
    // is 3606 with its low two bits cleared, 3604.
    const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    f.pixels.assign(stride * std::size_t(h), 0);
    // The file stores its bottom row first and blue before red, hence the row h - 1 - y and the
    // channel 2 - c.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                f.pixels[std::size_t(h - 1 - y) * stride + std::size_t(x) * 3 + std::size_t(c)] = Pixel(x, y, 2 - c);
    return f.Build();
}

Bytes Png(int w, int h, int orientation = 0, const Bytes& profile = {})
{
    samples::PngFile f;
    f.width = w;
    f.height = h;
    f.sample = [](int x, int y, int c) -> std::uint16_t { return Pixel(x, y, c); };
    // Orientation 0 stands for a file without the EXIF data.
    if (orientation)
        f.exif = samples::OrientationTiff(orientation, true);
    f.iccProfile = profile;
    return samples::EncodePng(f);
}

Bytes WebP(int w, int h, const Bytes& profile = {})
{
    samples::WebPFile f;
    f.width = w;
    f.height = h;
    // Lossless, so that coding errors don't alter the pattern.
    f.lossless = true;
    f.iccProfile = profile;
    f.pixel = [](int x, int y, int c) -> std::uint8_t { return c == 3 ? 255 : Pixel(x, y, c); };
    return samples::EncodeWebP(f);
}

// With `smooth`, a photograph's kind of content: gradients and soft waves
// without pixel noise.
Bytes Jpeg(int w, int h, bool smooth = false)
{
    samples::JpegFile f;
    f.width = w;
    f.height = h;
    f.quality = 95;
    // Without `smooth` the sample's own default content is kept.
    if (smooth)
        f.pixel = [w, h](int x, int y, int c) -> std::uint8_t {
            // One wave is about 126 pixels across and 209 down, far longer than a JPEG block's 8.
            // The sum can reach 60 + 120 + 40 + 40 = 260, so it is clamped before the cast, which
            // is undefined for a double outside the byte's range.
            const double wave = 40 * std::sin(x * 0.05 + c) * std::cos(y * 0.03);
            return std::uint8_t(std::clamp(60 + 120.0 * x / w + 40.0 * y / h + wave, 0.0, 255.0));
        };
    return samples::EncodeJpeg(f);
}

TEST(ScaledLoading, BmpPngAndWebPAreTheWholePictureScaled)
{
    samples::ScratchFolder dir("scaled");
    struct Case { const char* name; Bytes bytes; };
    // The sizes become 554 x 323, 25 x 553 and 554 x 1. The last two are thin enough to try the
    // rounding of the short side.
    const Case cases[] = {
        {"a.bmp", Bmp(1201, 700)}, {"a.png", Png(1201, 700)}, {"a.webp", WebP(1201, 700)},
        {"tall.bmp", Bmp(90, 2000)}, {"one-row.png", Png(3000, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        samples::WriteBytes(path, c.bytes);
        const TLoaded whole = Load(path, false);
        const TLoaded scaled = Load(path, true);
        ASSERT_EQ(scaled.failure, "");
        const TPictureSize size = Fit(whole.picture.Width(), whole.picture.Height());
        EXPECT_EQ(scaled.picture.Width(), size.Width);
        EXPECT_EQ(scaled.picture.Height(), size.Height);
        EXPECT_TRUE(Same(scaled.picture, Scaled(whole.picture)));
    }
}

// libjpeg reduces the picture first, to the smallest of its reductions not
// below the size asked, and the stage scales the rest of the way.
// A picture whose profile says other colours is made sRGB's, whole or
// scaled, and made so before it is scaled: whole, it is the untagged
// file's picture converted pixel by pixel; scaled, the converted whole
// picture scaled.
TEST(ScaledLoading, APictureWithAProfileIsConvertedBeforeItIsScaled)
{
    samples::ScratchFolder dir("scaled");
    const Bytes p3 = samples::DisplayP3Profile();
    const Bytes adobe = samples::AdobeRgbProfile();
    // At 500 x 300 the picture fits the window, so no reduction by libjpeg comes between the two
    // results and they can be held to a difference of 0.
    const auto jpeg = [](const Bytes& profile) {
        samples::JpegFile f;
        f.width = 500;
        f.height = 300;
        if (!profile.empty())
            f.markers = samples::JpegIccMarkers(profile);
        return samples::EncodeJpeg(f);
    };
    struct Case {
        const char* name;
        Bytes profile;
        Bytes tagged;
        Bytes untagged;
        int worst; // the scale's last bits, where the turn comes after it
    };
    // The turned PNG is stored 700 x 1201 and seen as 1201 x 700.
    std::vector<Case> cases = {
        {"p3.png", p3, Png(1201, 700, 0, p3), Png(1201, 700), 0},
        {"p3-turned.png", p3, Png(700, 1201, 6, p3), Png(700, 1201, 6), 1},
        {"p3.webp", p3, WebP(1201, 700, p3), WebP(1201, 700), 0},
        {"adobe-rgb-fits.jpg", adobe, jpeg(adobe), jpeg({}), 0},
    };
#ifndef _WIN32
    samples::HeifFile heic;
    heic.width = 700;
    heic.height = 640;
    heic.orientation = 6;
    // Encoded before the profile is set on the same `heic`, so that the two files differ in the
    // profile alone.
    const Bytes untaggedHeic = samples::EncodeHeif(heic);
    heic.iccProfile = p3;
    cases.push_back({"p3-turned.heic", p3, samples::EncodeHeif(heic), untaggedHeic, 0});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        samples::WriteBytes(path, c.tagged);
        // The prefix keeps the two files apart in one folder and leaves the extension as it is.
        const std::string untaggedPath = dir.File(std::string("untagged-") + c.name);
        samples::WriteBytes(untaggedPath, c.untagged);
        const TLoaded whole = Load(path, false);
        const TLoaded scaled = Load(path, true);
        // A failed load returns an empty picture, and two empty ones compare as the same, so
        // success is checked first.
        ASSERT_EQ(whole.failure, "");
        ASSERT_EQ(scaled.failure, "");
        TBitmap converted = Load(untaggedPath, false).picture;
        const TColourConversion conversion(c.profile.data(), c.profile.size());
        // With a profile that needs no conversion, the comparison below would pass even if the
        // loader ignored profiles.
        ASSERT_TRUE(conversion.Converts());
        for (int y = 0; y < converted.Height(); ++y)
            conversion.ConvertRow(converted.ScanLine(y), converted.Width());
        EXPECT_TRUE(Same(whole.picture, converted));
        const TBitmap reference = Scaled(whole.picture);
        ASSERT_EQ(scaled.picture.Width(), reference.Width());
        ASSERT_EQ(scaled.picture.Height(), reference.Height());
        EXPECT_LE(WorstDifference(scaled.picture, reference), c.worst);
    }
}

TEST(ScaledLoading, AJpegIsReducedByLibjpegFirst)
{
    struct Case { int w, h, minW, minH, reducedW, reducedH; };
    // Reductions are to a half, a quarter or an eighth, rounded up, so 4001 x 3001 gives 501 x
    // 376. For 4000 x 3000 an eighth is 500 wide, below 554, so a quarter is taken. 1200 wide
    // halves to 600, enough for 554 but one short of 601, which leaves it whole.
    const Case cases[] = {
        {6000, 4000, 554, 369, 750, 500},  {4000, 3000, 554, 416, 1000, 750}, {1200, 900, 554, 416, 600, 450},
        {1200, 900, 601, 416, 1200, 900},  {555, 553, 554, 552, 555, 553},    {30000, 200, 554, 4, 3750, 25},
        {4001, 3001, 500, 375, 501, 376},  {1, 1, 1, 1, 1, 1},              {1, 900, 1, 553, 1, 900},
    };
    for (const Case& c : cases) {
        TJPEGImage jpeg;
        samples::JpegFile f;
        f.width = c.w;
        f.height = c.h;
        // Flat gray will do, as this loop checks sizes and not pixels.
        f.pixel = [](int, int, int) -> std::uint8_t { return 128; };
        jpeg.LoadFromBytes(samples::EncodeJpeg(f));
        TBitmapSink out;
        jpeg.DecodeReduced(out, TScreenKind::TrueColour, c.minW, c.minH);
        EXPECT_EQ(out.Bitmap().Width(), c.reducedW) << c.w << "x" << c.h;
        EXPECT_EQ(out.Bitmap().Height(), c.reducedH) << c.w << "x" << c.h;
    }

    // What the reduction changes against scaling the full decode: libjpeg
    // averages each block's levels (its DC coefficient) where the stage
    // averages light, which tells only where a block holds hard contrast or
    // strong noise, little in a photograph.
    samples::ScratchFolder dir("scaled");
    const std::string path = dir.File("a.jpg");
    // 1300 x 900 is to become 554 x 384: libjpeg can halve it to 650 x 450, and the stage does the
    // rest.
    samples::WriteBytes(path, Jpeg(1300, 900, true));
    const TLoaded whole = Load(path, false);
    const TLoaded scaled = Load(path, true);
    const TBitmap reference = Scaled(whole.picture);
    ASSERT_EQ(scaled.picture.Width(), reference.Width());
    ASSERT_EQ(scaled.picture.Height(), reference.Height());
    double sum = 0;
    for (int y = 0; y < reference.Height(); ++y)
        for (int i = 0; i < reference.Width() * 3; ++i)
            sum += std::abs(int(scaled.picture.ScanLine(y)[i]) - int(reference.ScanLine(y)[i]));
    // The mean over 554 x 384 x 3 bytes, since single bytes may differ by more than the average
    // does.
    EXPECT_LT(sum / (double(reference.Width()) * reference.Height() * 3), 1.5);
}

TEST(ScaledLoading, ATurnedPhotoIsScaledAsItIsSeen)
{
    samples::ScratchFolder dir("scaled");
    const std::string path = dir.File("turned.png");
    samples::WriteBytes(path, Png(700, 1300, 6));
    const TLoaded whole = Load(path, false);
    ASSERT_EQ(whole.picture.Width(), 1300);
    const TLoaded scaled = Load(path, true);
    const TBitmap reference = Scaled(whole.picture);
    // Fitting the stored 700 x 1300 instead of the turned picture would give 298 x 553.
    ASSERT_EQ(scaled.picture.Width(), 554);
    ASSERT_EQ(scaled.picture.Height(), 298);
    // Scaled across before down in the stored picture is down before across
    // in the one seen: the sums differ in their last bits only.
    EXPECT_LE(WorstDifference(scaled.picture, reference), 1);
}

TEST(ScaledLoading, TheToneRunsOnTheScaledPicture)
{
    samples::ScratchFolder dir("scaled");
    for (const char* name : {"a.jpg", "a.bmp"}) {
        const std::string path = dir.File(name);
        // The third character is the first letter of the extension.
        samples::WriteBytes(path, name[2] == 'j' ? Jpeg(1000, 800) : Bmp(1000, 800));
        TBitmap colour = Load(path, true).picture;
        ApplyWarmTone(colour);
        // The tone jumps between its bands, gray 20 staying 20 and gray 21 becoming 61, so toning
        // before scaling would give other bytes.
        EXPECT_TRUE(Same(Load(path, true, ApplyWarmToneRow).picture, colour)) << name;
    }
}

TEST(ScaledLoading, APictureThatFitsKeepsItsBytes)
{
    samples::ScratchFolder dir("scaled");
    struct Case { const char* name; Bytes bytes; };
    // 554 x 553 is the largest size that Fit leaves alone.
    const Case cases[] = {{"a.bmp", Bmp(554, 553)}, {"a.png", Png(300, 20)}, {"a.jpg", Jpeg(554, 553)},
                          {"b.jpg", Jpeg(1, 1)}};
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        samples::WriteBytes(path, c.bytes);
        EXPECT_TRUE(Same(Load(path, true).picture, Load(path, false).picture)) << c.name;
    }
}

TEST(ScaledLoading, FailsAsTheWholeLoadFails)
{
    samples::ScratchFolder dir("scaled");
    struct Case { const char* name; Bytes bytes; };
    Bytes cut = Jpeg(900, 700);
    cut.resize(300);
    const Case cases[] = {
        {"empty.bmp", {}},          {"jpeg-as.bmp", Jpeg(40, 30)}, {"bmp-as.jpg", Bmp(40, 30)},
        {"empty.jpg", {}},          {"cut.jpg", cut},              {"text.png", Bytes{'h', 'i'}},
        {"text.webp", Bytes{'h'}},  {"picture.gif", Bmp(40, 30)},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        samples::WriteBytes(path, c.bytes);
        const TLoaded whole = Load(path, false);
        const TLoaded scaled = Load(path, true);
        // The whole load sets the expected message, so no text is fixed here and a file that both
        // loads accept passes too.
        EXPECT_EQ(scaled.failure, whole.failure) << c.name;
        EXPECT_EQ(scaled.picture.Empty(), whole.picture.Empty()) << c.name;
    }
    EXPECT_EQ(Load(dir.File("missing.jpg"), true).failure, Load(dir.File("missing.jpg"), false).failure);
}

} // namespace
} // namespace porumeka
