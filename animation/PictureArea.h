// The first tick's drawing of the work picture into the picture area, in
// the window and outside it.
#pragma once

#include "platform/pictures/Canvas.h"
#include "platform/components/Controls.h"

namespace porumeka {

// Draws the work picture onto `area`, a surface of aw x ah, at its own size
// and centred (PictureOffset), as the first tick does; what falls outside is
// cut off. A work picture without a picture, or an empty one, draws nothing.
void DrawWorkPicture(TCanvas& area, int aw, int ah, const TImage& workPicture);

// What the picture area shows after the first tick for `workPicture`, made
// outside the window: a white surface of the area's size after the
// squaring (PictureAreaFor the work picture's size) with the work picture
// drawn as above. Empty when either side of the area is not positive.
TBitmap PictureAreaAsShown(const TImage& workPicture);

} // namespace porumeka
