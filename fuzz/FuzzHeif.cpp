// The HEIF reader alone, on bytes as they come: every input either gives a
// 24-bit picture of the size libheif's primary image has (its rows each
// handed over once, top first, no profile lost) or fails with the HEIF
// error or the memory error past the limits. The part the window asks for
// is then the same pixels of the whole picture.
#include "fuzz/FuzzChecks.h"

#include "platform/formats/Heif.h"
#include "platform/pictures/Bitmap.h"
#include "platform/pictures/RowSink.h"
#include "platform/system/Exception.h"

#include <cstring>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace porumeka;
    std::uint64_t width = 0, height = 0;
    if (fuzz::HeifPrimarySize(data, size, width, height) && !fuzz::WorksThrough(width, height))
        return 0;
    try {
        TBitmapSink whole;
        ReadHeif(data, size, whole);
        const TBitmap& picture = whole.Bitmap();
        fuzz::CheckLayout(picture);
        if (picture.PixelFormat() != TPixelFormat::pf24bit || picture.Empty())
            fuzz::Fail("the picture is not a 24-bit picture");
        const TRect want = Rect(picture.Width() / 3, picture.Height() / 4, picture.Width() - 1, picture.Height());
        TBitmapSink part;
        ReadHeif(data, size, part, [want](int, int) { return want; });
        const TBitmap& p = part.Bitmap();
        if (p.PictureWidth() != picture.Width() || p.PictureHeight() != picture.Height() ||
            p.Width() != want.Width() || p.Height() != want.Height())
            fuzz::Fail("the part has the wrong place");
        for (int y = 0; y < p.Height(); ++y)
            if (std::memcmp(p.ScanLine(y), picture.ScanLine(y + want.Top) + 3 * want.Left,
                            3 * std::size_t(p.Width())) != 0)
                fuzz::Fail("the part differs from the whole picture there");
    } catch (const EHEIF& e) {
        if (e.Message() == EHEIF("").Message())
            fuzz::Fail("a HEIF error without a text");
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
