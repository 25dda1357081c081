// Loading the dropped picture into the work picture.
#pragma once

#include "platform/pictures/Bitmap.h"
#include "platform/components/Controls.h"
#include "platform/formats/Jpeg.h"
#include "platform/pictures/RowSink.h"
#include "platform/pictures/Scaling.h"

#include <string>

namespace porumeka {

// The extension of `sourcePath`: from its last '.' to the end, trailing
// blank included, when the last of '.' and the folder separator is a '.';
// empty otherwise.
std::string SourceExtensionOf(const std::string& sourcePath);

enum class TPictureKind { None, Bmp, Jpeg, Png, WebP, Heif };

// The reader for an extension, by its text alone: ".BMP ", ".JPG ",
// ".JPEG ", ".PNG ", ".WEBP ", ".HEIC ", ".HEIF " and ".AVIF " in any letter
// case; None for anything else.
TPictureKind PictureKindOf(const std::string& sourceExtension);

// Gives `image` the settings the window description gives the work
// picture: 600 x 600 at the top-left corner, auto-size and stretch on. For
// loading a picture outside the window, as the window would.
void SetUpAsWorkPicture(TImage& image);

// Reads the picture named by `sourcePath` (less its final blank) into
// `workPicture` as a 24-bit bitmap, turned as the file's orientation says
// (the EXIF orientation of a JPEG, PNG or WebP; a HEIF picture's own
// rotation and mirroring, which its reader applies), its colours made
// sRGB's where the file embeds a colour profile that says others (JPEG,
// PNG, WebP, HEIF), every row passed through `tone` when one is given (the
// toned edition's filter), a JPEG decoded for `screen`. With `part` (the
// window passes VisibleRegion), only the part of the turned picture it asks
// for is kept, and only its pixels are converted and toned: the work
// picture then holds a bitmap of those pixels that keeps the whole
// picture's size, so it takes that size as the whole picture would, and
// its pixels are the bytes the whole picture has there. Sets
// `sourceExtension`. An extension that is not accepted loads nothing and
// says nothing. Throws the reader's exception on failure, leaving the work
// picture as it was: the same exception for a file with a part as without,
// except that a part lets pictures past the whole picture's size limit
// load (see kMaxPartPicturePixels; not a HEIF picture, which libheif
// decodes only whole: see THeifReader) and that the part of a lossy WebP
// without alpha doesn't see a partition of its data that ends early below
// the part (see TWebPReader).
void LoadSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                       TRowTone tone, TScreenKind screen, TPartRequest part = nullptr);

// Reads the picture as LoadSourcePicture does without a part, then scales
// the turned picture down to the size `scaleTo` gives for its size (the
// window framing the whole picture passes WholePictureAreaFor): the work
// picture holds the whole picture at that size. A profile's colours are
// made sRGB's before the scaling, which averages light (TScaleSink) as
// sRGB's levels tell it, and the tone runs on the scaled picture. A JPEG
// is decoded at the smallest of libjpeg's reduced sizes not below that
// size and scaled as it decodes, so that the picture is never held at full
// size; its size is bounded as a part's is (kMaxPartPicturePixels). The
// other formats are read whole, within the whole picture's limit, and
// scaled as their rows come: a BMP's and a PNG's rows are let go as they
// are summed, but for an interlaced PNG's, which are final only after the
// last pass, and a WebP and a HEIF picture are held whole, as libwebp and
// libheif decode them. A picture at the size asked for keeps its bytes.
// Fails as LoadSourcePicture does.
void LoadScaledSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                             TRowTone tone, TScreenKind screen, const TScaleRequest& scaleTo);

} // namespace porumeka
