// The two ways the window frames a picture. The centre, the program's own
// way: the middle of the picture at one pixel per pixel in a square window
// (Slide.h). The whole picture: scaled down until all of it fits the
// picture area of the 600 x 600 window, in a window of the picture's own
// shape. The user picks the second where Porumeka is started, through the
// environment; the command line stays the one picture's path.
#pragma once

#include "platform/pictures/Scaling.h"

namespace porumeka {

enum class TFraming { Centre, Whole };

// The window as laid out before the first tick: its square client area's
// side and how much narrower and lower the picture area is. The window
// description gives 600 and the frame's 46 by 47 pixels; a screen whose
// window font is taller scales all three.
struct TFrameLayout {
    int ClientSide = 600;
    int FrameAcross = 46;
    int FrameDown = 47;
};

// The environment variable that picks the framing, and the one value of it
// that picks the whole picture.
constexpr const char* kFramingVariable = "PORUMEKA_FRAMING";
constexpr const char* kWholeFraming = "whole";

// The framing a value of the variable picks: the whole picture for "whole",
// the centre for anything else, an unset variable (null) included.
TFraming FramingOf(const char* value);

// The picture area for the whole of a picture of pw x ph: the picture
// scaled down, never up, to the largest size with its proportions (each
// side rounded to the nearest pixel, at least 1) inside the picture area
// of the window as laid out (554 x 553 in the 600 x 600 window). A picture
// that fits keeps its size. 0 x 0 when a side is not positive.
// WholePictureAreaFor for the description's own layout (the program's at
// 96 dots per inch), WholePictureAreaIn for the layout given.
TPictureSize WholePictureAreaFor(int pw, int ph);
TPictureSize WholePictureAreaIn(const TFrameLayout& layout, int pw, int ph);

// The client area around that picture area: the frame (46 pixels across
// and 47 down as laid out at 96 dots per inch) added. Both 0 when the area
// is empty.
TPictureSize WholeClientSizeFor(int pw, int ph, const TFrameLayout& layout = {});

} // namespace porumeka
