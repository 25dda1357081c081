// The entrance: the edge the window comes from, where it waits, the square
// it becomes, where it starts and how it steps to the screen's centre.
// Plain arithmetic; the window applies it.
#pragma once

#include "animation/Framing.h"

#include "platform/pictures/Bitmap.h"

namespace porumeka {

enum TEntrySide { esLeft = 0, esRight = 1, esTop = 2, esBottom = 3 };

struct TPosition {
    int Left = 0;
    int Top = 0;
    bool operator==(const TPosition& o) const { return Left == o.Left && Top == o.Top; }
};

// The side for a minute of the hour, 0 to 59, in fifteen-minute ranges
// centred on minutes 0 (top), 15 (right), 30 (bottom) and 45 (left).
TEntrySide EntrySideForMinute(int minute);

// Beyond the edge of a screen of sw x sh, reckoned for a 600-pixel window.
TPosition ParkedPosition(TEntrySide side, int sw, int sh);

// How the client area becomes a square for a picture of pw x ph: the side
// is the shorter picture side when that is below 600, otherwise nothing
// changes. `WidthFirst` says which of the two sizes is set first.
struct TSquaring {
    bool Change = false;
    bool WidthFirst = true;
    int Side = 600;
};
TSquaring SquaringFor(int pw, int ph);

// Where the picture is drawn in a picture area of aw x ah: centred, the
// halves truncated toward zero.
TPosition PictureOffset(int aw, int ah, int pw, int ph);

// The picture area after the first tick's squaring for a picture of
// pw x ph: the square client area less the frame. Either side may be zero
// or negative for a picture no larger than the frame.
struct TAreaSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TAreaSize& o) const { return Width == o.Width && Height == o.Height; }
};
TAreaSize PictureAreaFor(int pw, int ph, const TFrameLayout& layout = {});

// What the window ever shows of a picture of pw x ph: the picture's
// columns and rows that fall inside the picture area once the picture is
// drawn centred into it (the squaring and the offset above). This is the
// part of the picture that loading for the window makes; nothing outside
// it is ever drawn or saved. Empty when the area has no room.
// VisibleRegion for the window description's own layout (the program's
// layout at 96 dots per inch), VisibleRegionIn for the layout given.
TRect VisibleRegion(int pw, int ph);
TRect VisibleRegionIn(const TFrameLayout& layout, int pw, int ph);

// The start for a window of outer size w x h on a screen of sw x sh.
TPosition StartPosition(TEntrySide side, int sw, int sh, int w, int h);

// One tick: moves `position` one 32-pixel step toward the centre and
// returns false, or returns true when it is already at or past the centre.
bool StepTowardCentre(TEntrySide side, int sw, int sh, int w, int h, TPosition& position);

constexpr int kStep = 32;

} // namespace porumeka
