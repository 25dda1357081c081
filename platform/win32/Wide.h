// Texts are UTF-8 inside the program and UTF-16 at every Win32 call; these
// convert between the two.
#pragma once

#include <string>

namespace porumeka {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* utf16, std::size_t length);
std::string Utf8(const std::wstring& utf16);

} // namespace porumeka
