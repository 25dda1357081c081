// The window description: a JSON document that gives a form its settings,
// creates its controls with theirs, and binds each event to a handler by the
// handler's name. The same document and rules as the other edges'.
#pragma once

#include "platform/win32/Form.h"

#include <string>

namespace porumeka {

// Applies `description` (JSON text) to `form`. Throws Exception on a
// malformed description, an unknown control kind or property, a picture
// that can't be read, or a handler name that `formClass` doesn't publish.
void ReadFormDescription(TForm& form, const std::string& description, const TFormClass& formClass);

// The bytes of a resource of the program file (":/porumeka/..." names the
// RCDATA resource of that path); throws when there is none.
std::string ReadResource(const std::string& path);

} // namespace porumeka
