// The program's resources on the Qt edge: the Qt resources (":/porumeka/..."),
// and, as Qt reads any path, files by their path. The window description
// reads its document and pictures through ReadResource.
#pragma once

#include "platform/pictures/Bitmap.h"

#include <string>

namespace porumeka {

// The bytes of a Qt resource (":/..."); throws when there is none.
std::string ReadResource(const std::string& path);
// A BMP among the Qt resources, read with ReadBmp.
TBitmap ReadResourceBitmap(const std::string& path);

} // namespace porumeka
