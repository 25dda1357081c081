// The JPEG picture alone, on bytes as they come: the header is parsed, the
// picture decoded as on a usual screen and, when that gives colour, decoded
// once more as on a palette screen, so that both quantisers and every
// colour conversion are reached. Failures must be the JPEG error with a
// libjpeg message code, or the memory error past the limits.
#include "FuzzChecks.h"

#include "Bitmap.h"
#include "Exception.h"
#include "Jpeg.h"

#include <vector>

namespace {

// The decoded picture's format, or pf1bit when decoding failed.
porumeka::TPixelFormat Decode(const std::uint8_t* data, std::size_t size, bool paletteScreen)
{
    using namespace porumeka;
    TJPEGImage::SetPaletteScreen(paletteScreen);
    try {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
        if (!fuzz::WorksThrough(std::uint64_t(jpeg.Width()), std::uint64_t(jpeg.Height())))
            return TPixelFormat::pf1bit;
        const TBitmap bitmap = jpeg.ToBitmap();
        fuzz::CheckLayout(bitmap);
        if (!bitmap.Empty() && (bitmap.Width() != jpeg.Width() || bitmap.Height() != jpeg.Height()))
            fuzz::Fail("decoded size differs from the header's");
        return bitmap.PixelFormat();
    } catch (const EJPEG& e) {
        fuzz::CheckJpegCode(e.Code());
    } catch (const EOutOfMemory&) {
    }
    return TPixelFormat::pf1bit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using porumeka::TPixelFormat;
    if (Decode(data, size, false) == TPixelFormat::pf24bit)
        Decode(data, size, true);
    return 0;
}
