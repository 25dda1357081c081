// The program's resources: the window description, the frame pictures and
// the icon, built into the program. Each edge reads them from where it
// keeps them (platform/qt/Resources.cpp: Qt's resources, and files by their
// path; platform/win32/Resources.cpp: the program file's RCDATA).
#pragma once

#include <string>

namespace porumeka {

// The bytes of the resource `path` names (":/porumeka/..."); throws when
// there is none.
std::string ReadResource(const std::string& path);

} // namespace porumeka
