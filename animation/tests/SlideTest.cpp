#include "animation/Slide.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace porumeka {
namespace {

TEST(EntrySide, MinuteBoundaries)
{
    struct Case { int minute; TEntrySide side; };
    const Case cases[] = {
        {0, esTop},     {7, esTop},     {8, esRight}, {22, esRight}, {23, esBottom},
        {37, esBottom}, {38, esLeft},   {52, esLeft}, {53, esTop},   {59, esTop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntrySideForMinute(c.minute), c.side) << "minute " << c.minute;
}

TEST(Squaring, TheShorterSideBelow600)
{
    struct Case { int pw, ph; bool change, widthFirst; int side; };
    const Case cases[] = {
        {640, 480, true, false, 480}, {480, 640, true, true, 480}, {300, 300, true, true, 300},
        {599, 2000, true, true, 599}, {600, 600, false, true, 600}, {600, 900, false, true, 600},
        {800, 600, false, false, 600}, {1, 1, true, true, 1},
    };
    for (const Case& c : cases) {
        const TSquaring s = SquaringFor(c.pw, c.ph);
        EXPECT_EQ(s.Change, c.change) << c.pw << "x" << c.ph;
        EXPECT_EQ(s.WidthFirst, c.widthFirst) << c.pw << "x" << c.ph;
        if (s.Change) {
            EXPECT_EQ(s.Side, c.side) << c.pw << "x" << c.ph;
        }
    }
}

TEST(PictureOffset, CentredWithHalvesTowardZero)
{
    EXPECT_EQ(PictureOffset(434, 433, 640, 480), (TPosition{-103, -23}));
    EXPECT_EQ(PictureOffset(554, 553, 601, 600), (TPosition{-23, -23}));
    EXPECT_EQ(PictureOffset(10, 10, 11, 9), (TPosition{0, 0}));
}

// Runs ticks until arrival, as the window does; returns the ticks taken,
// counting the arrival tick, and the resting position.
int Slide(TEntrySide side, int sw, int sh, int w, int h, TPosition& position)
{
    position = StartPosition(side, sw, sh, w, h);
    int ticks = 1;
    while (!StepTowardCentre(side, sw, sh, w, h, position))
        ++ticks;
    return ticks;
}

TEST(Slide, TheWorkedExampleOnEverySide)
{
    // A 1024 x 768 screen and a window whose outer size is 486 x 505.
    struct Case { TEntrySide side; TPosition parked, start, rest; int arrivalTick; };
    const Case cases[] = {
        {esTop, {212, -620}, {269, -525}, {269, 147}, 22},
        {esRight, {1644, 84}, {1106, 131}, {242, 131}, 28},
        {esBottom, {212, 1388}, {269, 1125}, {269, 101}, 33},
        {esLeft, {-620, 84}, {-506, 131}, {294, 131}, 26},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParkedPosition(c.side, 1024, 768), c.parked) << c.side;
        EXPECT_EQ(StartPosition(c.side, 1024, 768, 486, 505), c.start) << c.side;
        TPosition rest;
        EXPECT_EQ(Slide(c.side, 1024, 768, 486, 505, rest), c.arrivalTick) << c.side;
        EXPECT_EQ(rest, c.rest) << c.side;
    }
}

TEST(Slide, StartsInsideOrPastTheCentreOnWideScreens)
{
    TPosition rest;
    // 1920 wide, 606 wide window from the right: starts at 1226, 18 steps.
    EXPECT_EQ(StartPosition(esRight, 1920, 1080, 606, 625).Left, 1226);
    EXPECT_EQ(Slide(esRight, 1920, 1080, 606, 625, rest), 19);
    EXPECT_EQ(rest.Left, 650);
    // 3840 wide: the start is already past the centre, so the first tick
    // arrives without a step.
    EXPECT_EQ(Slide(esRight, 3840, 2160, 606, 625, rest), 1);
    EXPECT_EQ(rest.Left, 1226);
}

// A window laid out for a screen of 150 % (a 900-pixel client area, the
// frame 69 by 70 pixels) shows more of a large picture, and a squared one
// keeps the picture's shorter side with the wider frame inside it.
TEST(VisibleRegion, AWindowLaidOutForALargerScaleShowsWhatItsAreaHolds)
{
    const TFrameLayout layout{900, 69, 70};
    EXPECT_EQ(PictureAreaFor(1500, 1300, layout), (TAreaSize{831, 830}));
    EXPECT_EQ(VisibleRegionIn(layout, 1500, 1300), Rect(334, 235, 1165, 1065));
    EXPECT_EQ(PictureAreaFor(480, 360, layout), (TAreaSize{291, 290}));
    EXPECT_EQ(VisibleRegionIn(layout, 480, 360), Rect(94, 35, 385, 325));
    EXPECT_EQ(PictureAreaFor(800, 700, layout), (TAreaSize{831, 830}));
    EXPECT_EQ(VisibleRegionIn(layout, 800, 700), Rect(0, 0, 800, 700));
    // Framing the whole picture: scaled to fit the larger area, the larger
    // frame around it.
    EXPECT_EQ(WholePictureAreaIn(layout, 1500, 1300).Width, 831);
    EXPECT_EQ(WholePictureAreaIn(layout, 1500, 1300).Height, 720);
    EXPECT_EQ(WholeClientSizeFor(1500, 1300, layout).Width, 900);
    EXPECT_EQ(WholeClientSizeFor(1500, 1300, layout).Height, 790);
}

TEST(VisibleRegion, ThePictureColumnsAndRowsTheAreaShows)
{
    // The area after the squaring, and the part of the picture inside it
    // once the picture is drawn centred (the excess cut, an odd pixel at
    // the right or bottom).
    struct Case { int pw, ph; TAreaSize area; TRect region; };
    const Case cases[] = {
        {640, 480, {434, 433}, Rect(103, 23, 537, 456)},     // the worked example
        {480, 640, {434, 433}, Rect(23, 103, 457, 536)},
        {600, 600, {554, 553}, Rect(23, 23, 577, 576)},
        {800, 600, {554, 553}, Rect(123, 23, 677, 576)},
        {601, 2000, {554, 553}, Rect(23, 723, 577, 1276)},
        {599, 2000, {553, 552}, Rect(23, 724, 576, 1276)},
        {30000, 20000, {554, 553}, Rect(14723, 9723, 15277, 10276)},
        {48, 48, {2, 1}, Rect(23, 23, 25, 24)},
        {47, 900, {1, 0}, TRect()},                           // no room: nothing shown
        {46, 46, {0, -1}, TRect()},
        {1, 1, {-45, -46}, TRect()},
        {0, 0, {-46, -47}, TRect()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureAreaFor(c.pw, c.ph), c.area) << c.pw << "x" << c.ph;
        EXPECT_EQ(VisibleRegion(c.pw, c.ph), c.region) << c.pw << "x" << c.ph;
        const TRect r = VisibleRegion(c.pw, c.ph);
        if (!r.Empty()) {
            // The region is the whole area wherever the picture covers it.
            const TPosition at = PictureOffset(c.area.Width, c.area.Height, c.pw, c.ph);
            EXPECT_EQ(r.Width(), std::min(c.area.Width, c.pw)) << c.pw << "x" << c.ph;
            EXPECT_EQ(r.Height(), std::min(c.area.Height, c.ph)) << c.pw << "x" << c.ph;
            EXPECT_EQ(r.Left, std::max(0, -at.Left)) << c.pw << "x" << c.ph;
        }
    }
}

} // namespace
} // namespace porumeka
