// Turning and mirroring a picture as its EXIF orientation asks, so that it
// is seen as the camera held it.
#pragma once

#include "platform/pictures/Bitmap.h"

namespace porumeka {

// EXIF orientation values: where the stored picture's first row and first
// column are to be seen.
enum class TOrientation {
    Upright = 1,         // top row at the top, first column on the left
    Mirrored = 2,        // left and right swapped
    Turned180 = 3,
    Flipped = 4,         // top and bottom swapped
    Transposed = 5,      // rows become columns, first row on the left
    TurnedRight = 6,     // turned 90 degrees clockwise to view: first row on the right
    Transversed = 7,     // rows become columns, first row on the right, last column on top
    TurnedLeft = 8,      // turned 90 degrees anticlockwise to view: first row on the left
};

// A picture as a reader found it: the pixels as stored, and how they are
// to be turned for viewing.
struct TStoredPicture {
    TBitmap Pixels;
    TOrientation Orientation = TOrientation::Upright;
};

// The orientation of an EXIF value; anything outside 1 to 8 is Upright.
TOrientation OrientationOf(int exifValue);

// Whether the picture seen has its stored width as height.
inline bool SwapsSides(TOrientation o)
{
    return o >= TOrientation::Transposed;
}

// Where the rectangle `stored` of a stored picture of storedWidth x
// storedHeight is seen once the picture is turned as `o` says, and the
// other way round: the stored rectangle that turns into the rectangle
// `seen`. Rectangles are half-open, as TRect is; an empty one stays empty.
TRect SeenRectOf(const TRect& stored, TOrientation o, int storedWidth, int storedHeight);
TRect StoredRectOf(const TRect& seen, TOrientation o, int storedWidth, int storedHeight);

// A request for part of the picture as seen, put to a reader of the stored
// picture: the stored part that turns into the part `seen` asks of the
// turned picture. Null for a null request.
TPartRequest StoredPartRequest(TPartRequest seen, TOrientation o);

// A picture as the orientation has it seen: `stored` itself when Upright;
// mirrored in place in its own pixels when only mirroring is asked (2, 3,
// 4), so that a picture whose pixels nobody else shares costs no memory;
// otherwise a new bitmap with the sides swapped. Formats of whole bytes a
// pixel keep their format, palette and masks; narrower ones come at 24
// bits. A part of a stored picture becomes the part of the seen picture
// that SeenRectOf says. Throws EOutOfMemory when a new bitmap can't be made.
TBitmap Oriented(TBitmap stored, TOrientation orientation);

} // namespace porumeka
