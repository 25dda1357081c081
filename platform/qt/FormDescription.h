// The window description: a JSON document that gives a form its settings,
// creates its controls with theirs, and binds each event to a handler by the
// handler's name.
#pragma once

#include "platform/qt/Form.h"

#include "platform/Bitmap.h"

#include <string>

namespace porumeka {

// Applies `description` (JSON text) to `form`. Throws Exception on a
// malformed description, an unknown control kind or property, a picture
// that can't be read, or a handler name that `formClass` doesn't publish.
void ReadFormDescription(TForm& form, const std::string& description, const TFormClass& formClass);

// The bytes of a Qt resource (":/..."); throws when there is none.
std::string ReadResource(const std::string& path);
// A BMP among the Qt resources, read with ReadBmp.
TBitmap ReadResourceBitmap(const std::string& path);

} // namespace porumeka
