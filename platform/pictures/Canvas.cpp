#include "platform/pictures/Canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace porumeka {

namespace {

// A 24-bit view of `picture`: the same pixels when it already is one.
TBitmap As24(const TBitmap& picture)
{
    TBitmap copy = picture;
    copy.ConvertTo24();
    return copy;
}

TRect Intersect(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
    if (r.Right < r.Left)
        r.Right = r.Left;
    if (r.Bottom < r.Top)
        r.Bottom = r.Top;
    return r;
}

} // namespace

// The first of the target columns (rows) from `destStart` on, over `destSize`
// of them, whose source column (row) of a picture `size` wide is `from` or
// more, by the nearest-neighbour mapping below.
std::int64_t FirstReaching(std::int64_t destStart, std::int64_t destSize, std::int64_t size, std::int64_t from)
{
    return destStart + (from * destSize + size - 1) / size;
}

void StretchBlit(TBitmap& target, const TRect& dest, const TRect& clip, const TBitmap& picture)
{
    if (target.Empty() || picture.Empty() || dest.Width() <= 0 || dest.Height() <= 0)
        return;
    // The whole picture maps onto `dest`; of it only the held part's pixels
    // exist, so only the target pixels whose source lies in the part are
    // drawn.
    const std::int64_t sw = picture.PictureWidth(), sh = picture.PictureHeight();
    const std::int64_t dw = dest.Width(), dh = dest.Height();
    const std::int64_t pl = picture.PartLeft(), pt = picture.PartTop();
    const TRect reached = Rect(int(FirstReaching(dest.Left, dw, sw, pl)), int(FirstReaching(dest.Top, dh, sh, pt)),
                               int(FirstReaching(dest.Left, dw, sw, pl + picture.Width())),
                               int(FirstReaching(dest.Top, dh, sh, pt + picture.Height())));
    const TRect area =
        Intersect(Intersect(Intersect(dest, clip), reached), Rect(0, 0, target.Width(), target.Height()));
    if (area.Width() <= 0 || area.Height() <= 0)
        return;
    const TBitmap src = As24(picture);

    if (sw == dw && sh == dh) {
        const std::size_t bytes = std::size_t(area.Width()) * 3;
        for (int y = area.Top; y < area.Bottom; ++y)
            std::memcpy(target.ScanLine(y) + std::size_t(area.Left) * 3,
                        src.ScanLine(int(y - dest.Top - pt)) + std::size_t(area.Left - dest.Left - pl) * 3, bytes);
        return;
    }
    std::vector<int> columns(std::size_t(area.Width()));
    for (int x = area.Left; x < area.Right; ++x)
        columns[std::size_t(x - area.Left)] = int((std::int64_t(x - dest.Left) * sw) / dw - pl);
    for (int y = area.Top; y < area.Bottom; ++y) {
        const std::uint8_t* s = src.ScanLine(int((std::int64_t(y - dest.Top) * sh) / dh - pt));
        std::uint8_t* d = target.ScanLine(y) + std::size_t(area.Left) * 3;
        for (int c : columns) {
            const std::uint8_t* p = s + std::size_t(c) * 3;
            *d++ = p[0];
            *d++ = p[1];
            *d++ = p[2];
        }
    }
}

void TCanvas::Draw(int x, int y, const TBitmap& picture)
{
    TBitmap& target = Target();
    const TRect dest = Rect(x, y, x + picture.PictureWidth(), y + picture.PictureHeight());
    StretchBlit(target, dest, dest, picture);
    Changed();
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& picture)
{
    StretchBlit(Target(), dest, dest, picture);
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& from, const TRect& source)
{
    const TBitmap& src = from.Target();
    if (source.Width() <= 0 || source.Height() <= 0 || src.Empty())
        return;
    // Only the part of `source` that lies inside `from` is read; the rest of
    // `dest` keeps its pixels.
    const TRect inside = Intersect(source, Rect(0, 0, src.Width(), src.Height()));
    if (inside.Width() <= 0 || inside.Height() <= 0)
        return;
    if (dest.Width() == source.Width() && dest.Height() == source.Height()) {
        const TBitmap src24 = As24(src);
        if (replace_ && dest.Left == 0 && dest.Top == 0 && source == Rect(0, 0, src.Width(), src.Height()) &&
            src24.IsWhole() && replace_(src24)) {
            Changed();
            return;
        }
        TBitmap& target = Target();
        // A whole 24-bit source other than the target is drawn straight from
        // its rows; a part of a picture, or a copy inside one bitmap, goes
        // through a copy of the rectangle first.
        if (&target != &src && !target.SharesPixelsWith(src24) && src24.IsWhole()) {
            const int x = dest.Left + (inside.Left - source.Left);
            const int y = dest.Top + (inside.Top - source.Top);
            const TRect to = Intersect(Rect(x, y, x + inside.Width(), y + inside.Height()),
                                       Rect(0, 0, target.Width(), target.Height()));
            for (int row = to.Top; row < to.Bottom; ++row)
                std::memcpy(target.ScanLine(row) + std::size_t(to.Left) * 3,
                            src24.ScanLine(inside.Top + row - y) + std::size_t(inside.Left + to.Left - x) * 3,
                            std::size_t(to.Width()) * 3);
            Changed();
            return;
        }
        TBitmap part(inside.Width(), inside.Height(), TPixelFormat::pf24bit);
        for (int y = 0; y < inside.Height(); ++y)
            std::memcpy(part.ScanLine(y), src24.ScanLine(inside.Top + y) + std::size_t(inside.Left) * 3,
                        std::size_t(inside.Width()) * 3);
        Draw(dest.Left + (inside.Left - source.Left), dest.Top + (inside.Top - source.Top), part);
        return;
    }
    TBitmap part(source.Width(), source.Height(), TPixelFormat::pf24bit);
    TCanvas(
        [&part]() -> TBitmap& { return part; }, {})
        .Draw(-source.Left, -source.Top, src);
    StretchDraw(dest, part);
}

void TCanvas::FillRect(const TRect& rect, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    TBitmap& target = Target();
    const TRect area = Intersect(rect, Rect(0, 0, target.Width(), target.Height()));
    for (int y = area.Top; y < area.Bottom; ++y) {
        std::uint8_t* p = target.ScanLine(y) + std::size_t(area.Left) * 3;
        for (int x = area.Left; x < area.Right; ++x, p += 3) {
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    }
    Changed();
}

} // namespace porumeka
