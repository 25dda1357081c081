// The JPEG picture alone, on bytes as they come: the header is parsed and
// the picture decoded as on a usual screen and, when that gives colour, as
// on a palette screen, so that both quantisers and every colour conversion
// are reached. Each time the picture is decoded both ways the class offers:
// ToBitmap, then widened to 24 bits and filtered row by row here, and
// Decode through the loader's sinks with the same row filter, which widen
// and filter as it decodes; the two must give the same pixels. Failures must be the JPEG
// error with one of libjpeg's codes, or the memory error past the limits.
// The EXIF orientation read with the header must be one of its eight
// values.
#include "fuzz/FuzzChecks.h"

#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"
#include "platform/formats/Jpeg.h"
#include "platform/pictures/RowSink.h"

#include <cstring>
#include <vector>

namespace {

using porumeka::TBitmap;
using porumeka::TPixelFormat;

// A filter whose every output byte depends on its input byte and place.
void Scramble(std::uint8_t* row, int width)
{
    for (int i = 0; i < width * 3; ++i)
        row[i] = std::uint8_t((row[i] ^ 0x5A) + i % 3);
}

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Empty() != b.Empty())
        return false;
    if (a.Empty())
        return true;
    if (a.PixelFormat() != TPixelFormat::pf24bit || b.PixelFormat() != TPixelFormat::pf24bit)
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

// The format ToBitmap gave, or pf1bit when decoding failed or the picture
// is one the target doesn't decode in full.
TPixelFormat Decode(const std::vector<std::uint8_t>& bytes, porumeka::TScreenKind screen)
{
    using namespace porumeka;
    TBitmap whole;
    bool wholeFailed = false;
    try {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(bytes);
        if (jpeg.Orientation() < 1 || jpeg.Orientation() > 8)
            fuzz::Fail("an orientation outside 1 to 8");
        if (!fuzz::WorksThrough(std::uint64_t(jpeg.Width()), std::uint64_t(jpeg.Height())))
            return TPixelFormat::pf1bit;
        whole = jpeg.ToBitmap(screen);
        fuzz::CheckLayout(whole);
        if (!whole.Empty() && (whole.Width() != jpeg.Width() || whole.Height() != jpeg.Height()))
            fuzz::Fail("decoded size differs from the header's");
    } catch (const EJPEG& e) {
        fuzz::CheckJpegCode(e.Code());
        wholeFailed = true;
    } catch (const EOutOfMemory&) {
        wholeFailed = true;
    }
    const TPixelFormat format = wholeFailed ? TPixelFormat::pf1bit : whole.PixelFormat();

    TBitmap byRows;
    bool byRowsFailed = false;
    try {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(bytes);
        TBitmapSink picture;
        TWidenSink widened(picture);
        TToneSink scrambled(widened, Scramble);
        jpeg.Decode(scrambled, screen);
        byRows = picture.Take();
        fuzz::CheckLayout(byRows);
    } catch (const EJPEG& e) {
        fuzz::CheckJpegCode(e.Code());
        byRowsFailed = true;
    } catch (const EOutOfMemory&) {
        byRowsFailed = true;
    }
    if (wholeFailed != byRowsFailed)
        fuzz::Fail("ToBitmap and Decode disagree on whether the file decodes");
    if (!wholeFailed) {
        whole.ConvertTo24();
        if (!whole.Empty())
            for (int y = 0; y < whole.Height(); ++y)
                Scramble(whole.ScanLine(y), whole.Width());
        if (!SamePixels(whole, byRows))
            fuzz::Fail("Decode differs from ToBitmap widened and filtered");
    }
    return format;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (Decode(bytes, porumeka::TScreenKind::TrueColour) == TPixelFormat::pf24bit)
        Decode(bytes, porumeka::TScreenKind::Palette);
    return 0;
}
