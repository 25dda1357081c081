// The WebP reader alone, on bytes as they come: every input either gives a
// 24-bit bitmap of the canvas the header gives, which is then turned as its
// orientation says, or fails with the WebP error or the memory error past
// the limits.
#include "fuzz/FuzzChecks.h"

#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"
#include "platform/pictures/Orientation.h"
#include "platform/formats/WebP.h"

#include <webp/decode.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace porumeka;
    WebPBitstreamFeatures features;
    const bool header = WebPGetFeatures(data, size, &features) == VP8_STATUS_OK;
    if (header && !fuzz::WorksThrough(std::uint64_t(features.width), std::uint64_t(features.height)))
        return 0;
    try {
        TStoredPicture picture = ReadWebP(data, size);
        fuzz::CheckLayout(picture.Pixels);
        if (!header || picture.Pixels.PixelFormat() != TPixelFormat::pf24bit ||
            picture.Pixels.Width() != features.width || picture.Pixels.Height() != features.height)
            fuzz::Fail("the picture is not 24-bit of the header's size");
        const TBitmap seen = Oriented(picture.Pixels, picture.Orientation);
        fuzz::CheckLayout(seen);
        if (seen.Width() != (SwapsSides(picture.Orientation) ? picture.Pixels.Height() : picture.Pixels.Width()))
            fuzz::Fail("the turned picture has the wrong size");
    } catch (const EWebP& e) {
        if (e.Message() == EWebP("").Message())
            fuzz::Fail("a WebP error without a reason");
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
