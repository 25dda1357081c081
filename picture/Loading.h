// Loading the dropped picture into the work picture.
#pragma once

#include "Bitmap.h"
#include "Controls.h"

#include <functional>
#include <string>

namespace porumeka {

// The extension of `sourcePath`: from its last '.' to the end, trailing
// blank included, when the last of '.' and the folder separator is a '.';
// empty otherwise.
std::string SourceExtensionOf(const std::string& sourcePath);

enum class TPictureKind { None, Bmp, Jpeg };

// The reader for an extension, by its text alone: ".BMP ", ".JPG " and
// ".JPEG " in any letter case; None for anything else.
TPictureKind PictureKindOf(const std::string& sourceExtension);

using TToneFilter = std::function<void(TBitmap&)>;

// Reads the picture named by `sourcePath` (less its final blank) into
// `workPicture` as a 24-bit bitmap, passing it through `tone` when one is
// given. Sets `sourceExtension`. An extension that is not accepted loads
// nothing and says nothing. Throws the reader's exception on failure,
// leaving the work picture as the failing step left it.
void LoadSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                       const TToneFilter& tone);

} // namespace porumeka
