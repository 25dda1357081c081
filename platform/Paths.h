// Paths are UTF-8 with '/' as the one folder separator. This is the one
// place that names it: no byte of a multi-byte UTF-8 character is below
// 0x80, so no part of a character is ever taken for a separator.
#pragma once

namespace porumeka {

constexpr char kPathDelimiter = '/';
inline bool IsPathDelimiter(char c) { return c == kPathDelimiter; }

} // namespace porumeka
