/*
 * Converts text in either direction with a pair of Win32 calls: the first, given no buffer,
 * returns the length needed, and the second fills a string of that size.
 */
#include "platform/win32/Wide.h"

#include <windows.h>

namespace porumeka {

std::wstring Wide(const std::string& utf8)
{
    // The Win32 converters treat a length of 0 as an error, so empty text returns early.
    if (utf8.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(n > 0 ? n : 0), L'\0');
    // A count of 0 means the conversion failed; the caller then gets an empty string.
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), n);
    return text;
}

std::string Utf8(const wchar_t* utf16, std::size_t length)
{
    if (length == 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16, int(length), nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, utf16, int(length), text.data(), n, nullptr, nullptr);
    return text;
}

std::string Utf8(const std::wstring& utf16)
{
    return Utf8(utf16.data(), utf16.size());
}

} // namespace porumeka
