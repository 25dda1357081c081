#include "platform/pictures/Orientation.h"

#include <algorithm>
#include <cstring>

namespace porumeka {

namespace {

// Pixels of B bytes, moved as whole units; B is fixed at compile time so
// that each move is a few plain loads and stores.
template <int B>
inline void SwapPixel(std::uint8_t* a, std::uint8_t* b)
{
    for (int i = 0; i < B; ++i)
        std::swap(a[i], b[i]);
}

template <int B>
void MirrorRow(std::uint8_t* row, int width)
{
    for (int l = 0, r = width - 1; l < r; ++l, --r)
        SwapPixel<B>(row + std::size_t(l) * B, row + std::size_t(r) * B);
}

// Mirrored (2), Flipped (4) or both, which is Turned180 (3), in one pass
// over pairs of rows.
template <int B>
void MirrorInPlace(TBitmap& b, bool mirrorX, bool mirrorY)
{
    const int w = b.Width(), h = b.Height();
    std::uint8_t* bits = b.Bits();
    const std::size_t stride = b.RowBytes();
    if (!mirrorY) {
        for (int y = 0; y < h; ++y)
            MirrorRow<B>(bits + std::size_t(y) * stride, w);
        return;
    }
    for (int top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
        std::uint8_t* t = bits + std::size_t(top) * stride;
        std::uint8_t* u = bits + std::size_t(bottom) * stride;
        if (top == bottom) {
            if (mirrorX)
                MirrorRow<B>(t, w);
        } else if (mirrorX) {
            for (int x = 0; x < w; ++x)
                SwapPixel<B>(t + std::size_t(x) * B, u + std::size_t(w - 1 - x) * B);
        } else {
            std::swap_ranges(t, t + std::size_t(w) * B, u);
        }
    }
}

// The four turns that swap the sides. Seen pixel (x, y) comes from stored
// pixel (sx, sy) of the sw x sh stored picture:
//   Transposed  (y, x)                    TurnedRight (y, sh - 1 - x)
//   Transversed (sw - 1 - y, sh - 1 - x)  TurnedLeft  (sw - 1 - y, x)
// Walked in square tiles, so that the rows read and the rows written both
// stay in the cache.
template <int B>
void Turn(const TBitmap& stored, TBitmap& seen, TOrientation o)
{
    const int sw = stored.Width(), sh = stored.Height();
    const bool mirrorX = o == TOrientation::TurnedRight || o == TOrientation::Transversed;
    const bool mirrorY = o == TOrientation::Transversed || o == TOrientation::TurnedLeft;
    const std::uint8_t* in = stored.Bits();
    const std::size_t inStride = stored.RowBytes();
    std::uint8_t* out = seen.Bits();
    const std::size_t outStride = seen.RowBytes();
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < sw; y0 += kTile)
        for (int x0 = 0; x0 < sh; x0 += kTile) {
            const int y1 = std::min(y0 + kTile, sw), x1 = std::min(x0 + kTile, sh);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* column = in + std::size_t(mirrorY ? sw - 1 - y : y) * B;
                std::uint8_t* row = out + std::size_t(y) * outStride;
                for (int x = x0; x < x1; ++x) {
                    const std::uint8_t* from = column + std::size_t(mirrorX ? sh - 1 - x : x) * inStride;
                    std::memcpy(row + std::size_t(x) * B, from, B);
                }
            }
        }
}

TBitmap Turned(const TBitmap& stored, TOrientation o)
{
    TBitmap seen(stored.Height(), stored.Width(), stored.PixelFormat());
    if (!stored.Palette().empty())
        seen.SetPalette(stored.Palette());
    if (stored.PixelFormat() == TPixelFormat::pf16bit || stored.PixelFormat() == TPixelFormat::pf15bit ||
        stored.PixelFormat() == TPixelFormat::pf32bit)
        seen.SetMasks(stored.Masks());
    switch (BitsPerPixel(stored.PixelFormat()) / 8) {
    case 1: Turn<1>(stored, seen, o); break;
    case 2: Turn<2>(stored, seen, o); break;
    case 3: Turn<3>(stored, seen, o); break;
    default: Turn<4>(stored, seen, o); break;
    }
    return seen;
}

} // namespace

TOrientation OrientationOf(int exifValue)
{
    return exifValue >= 1 && exifValue <= 8 ? TOrientation(exifValue) : TOrientation::Upright;
}

TRect SeenRectOf(const TRect& stored, TOrientation o, int storedWidth, int storedHeight)
{
    if (stored.Empty())
        return TRect();
    const int sw = storedWidth, sh = storedHeight;
    const int l = stored.Left, t = stored.Top, r = stored.Right, b = stored.Bottom;
    switch (o) {
    case TOrientation::Upright: return stored;
    case TOrientation::Mirrored: return Rect(sw - r, t, sw - l, b);
    case TOrientation::Turned180: return Rect(sw - r, sh - b, sw - l, sh - t);
    case TOrientation::Flipped: return Rect(l, sh - b, r, sh - t);
    case TOrientation::Transposed: return Rect(t, l, b, r);
    case TOrientation::TurnedRight: return Rect(sh - b, l, sh - t, r);
    case TOrientation::Transversed: return Rect(sh - b, sw - r, sh - t, sw - l);
    case TOrientation::TurnedLeft: return Rect(t, sw - r, b, sw - l);
    }
    return stored;
}

TRect StoredRectOf(const TRect& seen, TOrientation o, int storedWidth, int storedHeight)
{
    if (seen.Empty())
        return TRect();
    const int sw = storedWidth, sh = storedHeight;
    const int l = seen.Left, t = seen.Top, r = seen.Right, b = seen.Bottom;
    switch (o) {
    case TOrientation::Upright: return seen;
    // Mirroring and half a turn undo themselves.
    case TOrientation::Mirrored:
    case TOrientation::Turned180:
    case TOrientation::Flipped: return SeenRectOf(seen, o, sw, sh);
    case TOrientation::Transposed: return Rect(t, l, b, r);
    case TOrientation::TurnedRight: return Rect(t, sh - r, b, sh - l);
    case TOrientation::Transversed: return Rect(sw - b, sh - r, sw - t, sh - l);
    case TOrientation::TurnedLeft: return Rect(sw - b, l, sw - t, r);
    }
    return seen;
}

TPartRequest StoredPartRequest(TPartRequest seen, TOrientation o)
{
    if (!seen || o == TOrientation::Upright)
        return seen;
    return [seen = std::move(seen), o](int sw, int sh) {
        const bool swaps = SwapsSides(o);
        const TRect part = PartOf(seen, swaps ? sh : sw, swaps ? sw : sh);
        return StoredRectOf(part, o, sw, sh);
    };
}

TBitmap Oriented(TBitmap stored, TOrientation o)
{
    if (o == TOrientation::Upright)
        return stored;
    // The turn works on the pixels held; a part then takes its place in the
    // seen picture, since turning a rectangle of a picture turns its pixels
    // as a picture of the rectangle's size. A part without pixels (the
    // window shows nothing of a tiny picture) still belongs to the seen
    // picture, whose size the window goes by.
    const bool whole = stored.IsWhole();
    const int sw = stored.PictureWidth(), sh = stored.PictureHeight();
    const TRect seenPart = SeenRectOf(
        Rect(stored.PartLeft(), stored.PartTop(), stored.PartLeft() + stored.Width(), stored.PartTop() + stored.Height()),
        o, sw, sh);
    const auto placed = [&](TBitmap seen) {
        if (!whole)
            seen.PlaceInPicture(SwapsSides(o) ? sh : sw, SwapsSides(o) ? sw : sh, seenPart.Left, seenPart.Top);
        return seen;
    };
    if (stored.Empty())
        return placed(std::move(stored));
    if (BitsPerPixel(stored.PixelFormat()) < 8)
        stored.ConvertTo24();
    if (SwapsSides(o))
        return placed(Turned(stored, o));
    const bool mirrorX = o == TOrientation::Mirrored || o == TOrientation::Turned180;
    const bool mirrorY = o == TOrientation::Flipped || o == TOrientation::Turned180;
    switch (BitsPerPixel(stored.PixelFormat()) / 8) {
    case 1: MirrorInPlace<1>(stored, mirrorX, mirrorY); break;
    case 2: MirrorInPlace<2>(stored, mirrorX, mirrorY); break;
    case 3: MirrorInPlace<3>(stored, mirrorX, mirrorY); break;
    default: MirrorInPlace<4>(stored, mirrorX, mirrorY); break;
    }
    return placed(std::move(stored));
}

} // namespace porumeka
