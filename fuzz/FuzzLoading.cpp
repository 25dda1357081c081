// The whole loading path as picture-dump runs it: the input is written to a
// file, and LoadSourcePicture reads it under a .bmp, a .jpg, a .png, a
// .webp and a .heic name into a work picture made as the window description makes it, once in the
// colour edition's way (no filter) and once in the toned edition's (the
// warm tone, row by row as the reader hands them over). The toned picture
// must be the colour one with the warm tone applied, and both must fail
// alike. The file goes through the reader the name picks and the stages
// behind every reader: the cut, the tone, the widening to 24 bits, the
// turn its EXIF orientation asks for.
//
// The BMP file reader takes large files by a path of its own, reading the
// pixels from the file straight into the rows: each BMP is also loaded
// padded past that size, and must give exactly what the reader over the
// same bytes in memory gives.
#include "fuzz/FuzzChecks.h"

#include "platform/formats/BmpReader.h"
#include "platform/components/Controls.h"
#include "platform/system/Exception.h"
#include "platform/formats/Jpeg.h"
#include "picture/Loading.h"
#include "picture/WarmTone.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <webp/decode.h>

namespace {

using Bytes = std::vector<std::uint8_t>;


// The work picture after loading, or the message of the failure.
struct TLoaded {
    porumeka::TBitmap picture;
    std::string failure;
};

TLoaded Load(const std::string& path, porumeka::TRowTone tone)
{
    using namespace porumeka;
    TImage work(nullptr);
    SetUpAsWorkPicture(work);
    std::string extension;
    try {
        LoadSourcePicture(path + " ", extension, work, tone, TScreenKind::TrueColour);
    } catch (const EInvalidGraphic& e) {
        return {TBitmap(), e.Message()};
    } catch (const EReadError& e) {
        return {TBitmap(), e.Message()};
    } catch (const EOutOfMemory& e) {
        return {TBitmap(), e.Message()};
    } catch (const EJPEG& e) {
        fuzz::CheckJpegCode(e.Code());
        return {TBitmap(), e.Message()};
    } catch (const EPNG& e) {
        return {TBitmap(), e.Message()};
    } catch (const EWebP& e) {
        return {TBitmap(), e.Message()};
    } catch (const EHEIF& e) {
        return {TBitmap(), e.Message()};
    }
    const TBitmap& picture = work.Picture();
    fuzz::CheckLayout(picture);
    if (!picture.Empty()) {
        if (picture.PixelFormat() != TPixelFormat::pf24bit)
            fuzz::Fail("the work picture is not 24-bit");
        if (work.Width() != picture.Width() || work.Height() != picture.Height())
            fuzz::Fail("the work picture didn't take the picture's size");
    } else if (work.Width() != 600 || work.Height() != 600) {
        fuzz::Fail("an empty picture changed the work picture's size");
    }
    return {picture, ""};
}

// Both editions on one file: the toned picture is the colour one toned.
void LoadBothEditions(const std::string& path)
{
    using namespace porumeka;
    TLoaded colour = Load(path, nullptr);
    const TLoaded toned = Load(path, ApplyWarmToneRow);
    if (colour.failure != toned.failure)
        fuzz::Fail("the two editions fail differently");
    if (!colour.failure.empty() || colour.picture.Empty() != toned.picture.Empty())
        return;
    if (colour.picture.Empty())
        return;
    ApplyWarmTone(colour.picture);
    const TBitmap& a = colour.picture;
    const TBitmap& b = toned.picture;
    if (a.Width() != b.Width() || a.Height() != b.Height())
        fuzz::Fail("the two editions load different sizes");
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0)
            fuzz::Fail("the toned edition's picture is not the colour one toned");
}

// Whether the picture the header describes is one the target works through
// (see WorksThrough); a header that doesn't parse fails fast, so it is.
bool WorthLoading(const Bytes& bytes, porumeka::fuzz::TInputName kind)
{
    using namespace porumeka;
    try {
        switch (kind) {
        case fuzz::TInputName::Jpeg: {
            TJPEGImage jpeg;
            jpeg.LoadFromBytes(bytes);
            return fuzz::WorksThrough(std::uint64_t(jpeg.Width()), std::uint64_t(jpeg.Height()));
        }
        case fuzz::TInputName::Png: {
            std::uint64_t width = 0, height = 0;
            fuzz::PngHeaderSize(bytes.data(), bytes.size(), width, height);
            return fuzz::WorksThrough(width, height);
        }
        case fuzz::TInputName::Heif: {
            std::uint64_t width = 0, height = 0;
            return !fuzz::HeifPrimarySize(bytes.data(), bytes.size(), width, height) ||
                   fuzz::WorksThrough(width, height);
        }
        case fuzz::TInputName::WebP: {
            WebPBitstreamFeatures features;
            if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
                return true;
            return fuzz::WorksThrough(std::uint64_t(features.width), std::uint64_t(features.height));
        }
        default: {
            // One pixel's part says the declared size, cheaply at any size:
            // a whole read would work through the picture it asks about.
            const TBitmap pixel = ReadBmp(bytes.data(), bytes.size(), [](int, int) { return Rect(0, 0, 1, 1); });
            return fuzz::WorksThrough(std::uint64_t(pixel.PictureWidth()), std::uint64_t(pixel.PictureHeight()));
        }
        }
    } catch (const Exception&) {
        return true;
    }
}

// The outcome of a BMP read: the exception's message, or the bitmap's
// format, size, palette, masks and every byte of its rows.
std::string Outcome(const std::function<porumeka::TBitmap()>& read)
{
    using namespace porumeka;
    try {
        const TBitmap b = read();
        std::string s = std::to_string(int(b.PixelFormat())) + " " + std::to_string(b.Width()) + "x" +
                        std::to_string(b.Height());
        if (b.Empty())
            return s;
        for (const TRGBQuad& q : b.Palette())
            s += {char(q.rgbBlue), char(q.rgbGreen), char(q.rgbRed)};
        const TBitMasks m = b.Masks();
        s += std::to_string(m.Red) + "," + std::to_string(m.Green) + "," + std::to_string(m.Blue) + ":";
        const std::size_t used = (std::size_t(b.Width()) * std::size_t(BitsPerPixel(b.PixelFormat())) + 7) / 8;
        for (int y = 0; y < b.Height(); ++y)
            s.append(reinterpret_cast<const char*>(b.ScanLine(y)), used);
        return s;
    } catch (const Exception& e) {
        return e.Message();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace porumeka;
    const Bytes bytes(data, data + size);
    for (const fuzz::TInputName kind :
         {fuzz::TInputName::Bmp, fuzz::TInputName::Jpeg, fuzz::TInputName::Png, fuzz::TInputName::WebP,
          fuzz::TInputName::Heif}) {
        if (!WorthLoading(bytes, kind))
            continue;
        const std::string path = fuzz::InputPath(kind);
        fuzz::WriteInput(path, bytes);
        LoadBothEditions(path);
    }

    // Only a file that starts as a BMP gets past the signature either way.
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return 0;
    Bytes padded = bytes;
    padded.resize(std::max(size, fuzz::kPaddedBmpBytes), std::uint8_t(size));
    if (WorthLoading(padded, fuzz::TInputName::Bmp)) {
        const std::string path = fuzz::InputPath(fuzz::TInputName::PaddedBmp);
        fuzz::WriteInput(path, padded);
        const std::string fromFile = Outcome([&] { return LoadBmpFile(path); });
        const std::string fromMemory = Outcome([&] { return ReadBmp(padded.data(), padded.size()); });
        if (fromFile != fromMemory)
            fuzz::Fail("the BMP file reader and the reader in memory disagree");
    }
    return 0;
}
