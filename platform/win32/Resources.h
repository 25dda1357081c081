// The program's resources on the Win32 edge: the RCDATA resources of the
// program file. The window description reads its document and pictures
// through ReadResource.
#pragma once

#include <string>

namespace porumeka {

// The bytes of a resource of the program file (":/porumeka/..." names the
// RCDATA resource of that path); throws when there is none.
std::string ReadResource(const std::string& path);

} // namespace porumeka
