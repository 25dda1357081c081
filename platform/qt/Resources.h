// The program's resources on the Qt edge: the Qt resources (":/porumeka/..."),
// and, as Qt reads any path, files by their path (ReadResource,
// platform/components/Resources.h).
#pragma once

#include "platform/components/Resources.h"
#include "platform/pictures/Bitmap.h"

#include <string>

namespace porumeka {

// A BMP among the Qt resources, read with ReadBmp.
TBitmap ReadResourceBitmap(const std::string& path);

} // namespace porumeka
