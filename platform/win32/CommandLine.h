// The program's command line, split into items by the program's own rule
// rather than by Windows' argument rules (whose backslash handling differs).
#pragma once

#include <string>
#include <vector>

namespace porumeka {

// Every item of `commandLine`, the program's name first. Runs of characters
// up to U+0020 (blanks and control characters) separate items; a double
// quote starts or ends a quoted stretch, in which they don't, and is itself
// removed; an item left empty (`""`) is dropped. Items come back as UTF-8.
std::vector<std::string> SplitCommandLine(const std::wstring& commandLine);

} // namespace porumeka
