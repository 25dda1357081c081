#include "platform/Orientation.h"

#include <algorithm>
#include <cstring>

namespace porumeka {

namespace {

// Pixels of `bytes` bytes each, handled as whole units.
void SwapPixels(std::uint8_t* a, std::uint8_t* b, int bytes)
{
    std::uint8_t t[4];
    std::memcpy(t, a, std::size_t(bytes));
    std::memcpy(a, b, std::size_t(bytes));
    std::memcpy(b, t, std::size_t(bytes));
}

void MirrorRow(std::uint8_t* row, int width, int bytes)
{
    for (int l = 0, r = width - 1; l < r; ++l, --r)
        SwapPixels(row + std::size_t(l) * bytes, row + std::size_t(r) * bytes, bytes);
}

void FlipRows(TBitmap& b)
{
    const std::size_t used = std::size_t(b.Width()) * std::size_t(BitsPerPixel(b.PixelFormat()) / 8);
    for (int top = 0, bottom = b.Height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(b.ScanLine(top), b.ScanLine(top) + used, b.ScanLine(bottom));
}

// The four turns that swap the sides. Seen pixel (x, y) comes from stored
// pixel (sx, sy) of the sw x sh stored picture:
//   Transposed  (y, x)                TurnedRight (y, sh - 1 - x)
//   Transversed (sw - 1 - y, sh - 1 - x)  TurnedLeft (sw - 1 - y, x)
// Walked in square tiles, so that the rows read and the rows written both
// stay in the cache.
TBitmap Turned(const TBitmap& stored, TOrientation o)
{
    const int sw = stored.Width(), sh = stored.Height();
    const int bytes = BitsPerPixel(stored.PixelFormat()) / 8;
    TBitmap seen(sh, sw, stored.PixelFormat());
    if (!stored.Palette().empty())
        seen.SetPalette(stored.Palette());
    if (stored.PixelFormat() == TPixelFormat::pf16bit || stored.PixelFormat() == TPixelFormat::pf15bit ||
        stored.PixelFormat() == TPixelFormat::pf32bit)
        seen.SetMasks(stored.Masks());
    const bool mirrorX = o == TOrientation::TurnedRight || o == TOrientation::Transversed;
    const bool mirrorY = o == TOrientation::Transversed || o == TOrientation::TurnedLeft;
    std::uint8_t* out = seen.Bits();
    const std::size_t outStride = seen.RowBytes();
    constexpr int kTile = 64;
    for (int y0 = 0; y0 < sw; y0 += kTile)
        for (int x0 = 0; x0 < sh; x0 += kTile)
            for (int y = y0; y < std::min(y0 + kTile, sw); ++y) {
                const int sx = mirrorY ? sw - 1 - y : y;
                std::uint8_t* row = out + std::size_t(y) * outStride;
                for (int x = x0; x < std::min(x0 + kTile, sh); ++x) {
                    const int sy = mirrorX ? sh - 1 - x : x;
                    std::memcpy(row + std::size_t(x) * bytes, stored.ScanLine(sy) + std::size_t(sx) * bytes,
                                std::size_t(bytes));
                }
            }
    return seen;
}

} // namespace

TOrientation OrientationOf(int exifValue)
{
    return exifValue >= 1 && exifValue <= 8 ? TOrientation(exifValue) : TOrientation::Upright;
}

TBitmap Oriented(TBitmap stored, TOrientation o)
{
    if (o == TOrientation::Upright || stored.Empty())
        return stored;
    if (BitsPerPixel(stored.PixelFormat()) < 8)
        stored.ConvertTo24();
    if (SwapsSides(o))
        return Turned(stored, o);
    const int bytes = BitsPerPixel(stored.PixelFormat()) / 8;
    if (o == TOrientation::Mirrored || o == TOrientation::Turned180)
        for (int y = 0; y < stored.Height(); ++y)
            MirrorRow(stored.ScanLine(y), stored.Width(), bytes);
    if (o == TOrientation::Flipped || o == TOrientation::Turned180)
        FlipRows(stored);
    return stored;
}

} // namespace porumeka
