#include "animation/Slide.h"

namespace porumeka {

namespace {
// The parking formulas reckon with this window size, not the real one.
constexpr int kParkingSize = 600;
// How far beyond the screen the window waits before the first tick, and the
// start offset of the right and bottom sides (from the window's own size).
constexpr int kParkingDistance = 620;
constexpr int kStartOffset = 620;
// The gap between the window and the left or top edge at the start.
constexpr int kStartGap = 20;
constexpr int kLargestSquare = 600;
} // namespace

TEntrySide EntrySideForMinute(int minute)
{
    // Tested in this order; the ranges cover all sixty minutes once.
    if ((minute >= 53 && minute <= 59) || (minute >= 0 && minute <= 7))
        return esTop;
    if (minute >= 8 && minute <= 22)
        return esRight;
    if (minute >= 23 && minute <= 37)
        return esBottom;
    return esLeft;
}

TPosition ParkedPosition(TEntrySide side, int sw, int sh)
{
    switch (side) {
    case esTop: return {(sw - kParkingSize) / 2, -kParkingDistance};
    case esRight: return {sw + kParkingDistance, (sh - kParkingSize) / 2};
    case esBottom: return {(sw - kParkingSize) / 2, sh + kParkingDistance};
    case esLeft: break;
    }
    return {-kParkingDistance, (sh - kParkingSize) / 2};
}

TSquaring SquaringFor(int pw, int ph)
{
    if (pw <= ph)
        return {pw < kLargestSquare, true, pw < kLargestSquare ? pw : kLargestSquare};
    return {ph < kLargestSquare, false, ph < kLargestSquare ? ph : kLargestSquare};
}

TPosition PictureOffset(int aw, int ah, int pw, int ph)
{
    return {(aw - pw) / 2, (ah - ph) / 2};
}

TAreaSize PictureAreaFor(int pw, int ph, const TFrameLayout& layout)
{
    // Without a change the client area keeps the side it was laid out with.
    const TSquaring square = SquaringFor(pw, ph);
    const int side = square.Change ? square.Side : layout.ClientSide;
    return {side - layout.FrameAcross, side - layout.FrameDown};
}

TRect VisibleRegion(int pw, int ph)
{
    return VisibleRegionIn(TFrameLayout{}, pw, ph);
}

TRect VisibleRegionIn(const TFrameLayout& layout, int pw, int ph)
{
    const TAreaSize area = PictureAreaFor(pw, ph, layout);
    if (area.Width <= 0 || area.Height <= 0 || pw <= 0 || ph <= 0)
        return TRect();
    const TPosition at = PictureOffset(area.Width, area.Height, pw, ph);
    const int left = at.Left < 0 ? -at.Left : 0;
    const int top = at.Top < 0 ? -at.Top : 0;
    const int right = area.Width - at.Left < pw ? area.Width - at.Left : pw;
    const int bottom = area.Height - at.Top < ph ? area.Height - at.Top : ph;
    if (right <= left || bottom <= top)
        return TRect();
    return Rect(left, top, right, bottom);
}

TPosition StartPosition(TEntrySide side, int sw, int sh, int w, int h)
{
    const int cx = (sw - w) / 2;
    const int cy = (sh - h) / 2;
    switch (side) {
    case esTop: return {cx, -h - kStartGap};
    case esRight: return {w + kStartOffset, cy};
    case esBottom: return {cx, h + kStartOffset};
    case esLeft: break;
    }
    return {-w - kStartGap, cy};
}

bool StepTowardCentre(TEntrySide side, int sw, int sh, int w, int h, TPosition& position)
{
    const int cx = (sw - w) / 2;
    const int cy = (sh - h) / 2;
    switch (side) {
    case esTop:
        if (position.Top < cy) {
            position.Top += kStep;
            return false;
        }
        return true;
    case esRight:
        if (position.Left > cx) {
            position.Left -= kStep;
            return false;
        }
        return true;
    case esBottom:
        if (position.Top > cy) {
            position.Top -= kStep;
            return false;
        }
        return true;
    case esLeft: break;
    }
    if (position.Left < cx) {
        position.Left += kStep;
        return false;
    }
    return true;
}

} // namespace porumeka
