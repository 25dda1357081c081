// The one shape of every reader: opened on a file, it says how the stored
// picture is turned for viewing, then writes the picture's rows into a row
// sink. Loading opens the reader the file's extension names and runs the
// same stages behind every one of them.
#pragma once

#include "platform/pictures/Bitmap.h"
#include "platform/pictures/Orientation.h"
#include "platform/pictures/RowSink.h"
#include "platform/pictures/Scaling.h"

namespace porumeka {

class TPictureReader {
public:
    virtual ~TPictureReader() = default;

    // How the stored pixels are to be turned for viewing, as the file says
    // (an EXIF orientation, say); Upright for a format that says nothing.
    virtual TOrientation Orientation() const = 0;

    // The stored picture's width and height as its header says, for what
    // is to be done with the rows before they come (the size a whole
    // picture is scaled to); 0 x 0 where the header can't be read, whose
    // rows then fail to read.
    virtual TPictureSize Size() = 0;

    // Decodes the stored picture into `sink` as the row sink's protocol
    // says, once. With `part` (in the stored picture's pixels), a rectangle
    // holding the part is handed over, which a TCutSink then cuts to the
    // part; every file fails with the part as it fails without, so that a
    // part's pixels and messages are the whole picture's, except where a
    // reader's own description says otherwise. A part lets a picture past
    // the whole picture's size limit load, within kMaxPartPicturePixels.
    // Throws the format's exception; the sink is then left unfinished.
    virtual void ReadRows(TRowSink& sink, const TPartRequest& part) = 0;

    // The whole picture as ReadRows hands it over, or, where the format
    // makes a smaller one cheaply, that smaller picture, at least
    // minWidth x minHeight: the sink starts with the size made. For a sink
    // that scales the picture down as it comes. Only a JPEG does (libjpeg's
    // DCT scaling, see TJPEGImage::DecodeReduced); the others read whole.
    virtual void ReadReducedRows(TRowSink& sink, int minWidth, int minHeight)
    {
        (void)minWidth;
        (void)minHeight;
        ReadRows(sink, nullptr);
    }
};

// The rows `reader` hands over for `part` (null: the whole picture), cut to
// the part, in a bitmap in the format the reader gives (8-bit rows with
// their palette, or 24-bit), with the orientation. For the readers' own
// users outside loading: the frame's pictures, the tests, the fuzzers.
TStoredPicture ReadStoredPicture(TPictureReader& reader, const TPartRequest& part = nullptr);

} // namespace porumeka
