// The first tick's drawing of the work picture into the picture area, in
// the window and outside it.
#pragma once

#include "animation/Framing.h"
#include "platform/pictures/Canvas.h"
#include "platform/components/Controls.h"

namespace porumeka {

// Draws the work picture onto `area`, a surface of aw x ah, at its own size
// and centred (PictureOffset), as the first tick does; what falls outside is
// cut off. A work picture without a picture, or an empty one, draws nothing.
void DrawWorkPicture(TCanvas& area, int aw, int ah, const TImage& workPicture);

// What the picture area shows after the first tick for `workPicture`, made
// outside the window: a white surface of the area's size after the
// squaring (PictureAreaFor the work picture's size), or with `framing`
// Whole the size WholeClientSizeOf gives less the frame, with the work
// picture drawn as above. Empty when either side of the area is not
// positive.
TBitmap PictureAreaAsShown(const TImage& workPicture, TFraming framing = TFraming::Centre);

// The client area the first tick gives the window when it frames the whole
// of `workPicture`: its picture area (WholePictureAreaFor the work
// picture's size) with the frame around it. 0 x 0, for no change, when the
// work picture holds no picture or an empty one: the client area then
// keeps the 600 x 600 of the window description, as in the centre's way.
// `layout` is the window's as laid out for its screen.
TPictureSize WholeClientSizeOf(const TImage& workPicture, const TFrameLayout& layout = {});

} // namespace porumeka
