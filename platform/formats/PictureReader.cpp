/*
 * Passes a reader's rows through a cutting sink into a bitmap.
 */
#include "platform/formats/PictureReader.h"

namespace porumeka {

TStoredPicture ReadStoredPicture(TPictureReader& reader, const TPartRequest& part)
{
    TStoredPicture picture;
    picture.Orientation = reader.Orientation();
    TBitmapSink pixels;
    TCutSink cut(pixels, part);
    reader.ReadRows(cut, part);
    // Reached only when ReadRows returns, so an unfinished bitmap isn't handed out.
    picture.Pixels = pixels.Take();
    return picture;
}

} // namespace porumeka
