// The PNG reader alone, on bytes as they come: every input either gives a
// 24-bit bitmap of the header's size, which is then turned as its
// orientation says, or fails with libpng's error (with the library's text)
// or the memory error past the limits.
#include "fuzz/FuzzChecks.h"

#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"
#include "platform/pictures/Orientation.h"
#include "platform/formats/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace porumeka;
    std::uint64_t width = 0, height = 0;
    fuzz::PngHeaderSize(data, size, width, height);
    if (!fuzz::WorksThrough(width, height))
        return 0;
    try {
        TStoredPicture picture = ReadPng(data, size);
        fuzz::CheckLayout(picture.Pixels);
        if (picture.Pixels.PixelFormat() != TPixelFormat::pf24bit || std::uint64_t(picture.Pixels.Width()) != width ||
            std::uint64_t(picture.Pixels.Height()) != height)
            fuzz::Fail("the picture is not 24-bit of the header's size");
        const TBitmap seen = Oriented(picture.Pixels, picture.Orientation);
        fuzz::CheckLayout(seen);
        if (seen.Width() != (SwapsSides(picture.Orientation) ? picture.Pixels.Height() : picture.Pixels.Width()))
            fuzz::Fail("the turned picture has the wrong size");
    } catch (const EPNG& e) {
        if (e.Message() == EPNG("").Message())
            fuzz::Fail("a PNG error without libpng's text");
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
