// The rules of a path's text: where its folder ends, its file name, title and
// extension, and the blanks and full stops at its end. Nothing here asks the
// file system.
//
// Paths are UTF-8. No byte of a multi-byte UTF-8 character is below 0x80, so
// no part of a character is ever taken for a separator or a full stop.
//
// "dir/sub/name.tar.gz ": folder "dir/sub/", file name "name.tar.gz ",
// title "name.tar", extension ".gz " (the extension runs to the end of the
// path, so a trailing blank belongs to it).
#pragma once

#include <string>
#include <string_view>

namespace porumeka {

// The folder separators, the one place that names them: '/' on POSIX;
// '\', ':' and '/' on Windows, which accepts all three.
#ifdef _WIN32
inline constexpr char kPathDelimiters[] = "\\:/";
#else
inline constexpr char kPathDelimiters[] = "/";
#endif

constexpr bool IsPathDelimiter(char c)
{
    return std::string_view(kPathDelimiters).find(c) != std::string_view::npos;
}

// The folder part of `path`, up to and including its last separator; empty
// for a name without one.
std::string FolderOf(const std::string& path);

// What follows the last separator; the whole path when there is none.
std::string FileNameOf(const std::string& path);

// The file name less its extension; the whole file name when it has none.
std::string TitleOf(const std::string& path);

// From the file name's last full stop to the end of the path; empty when the
// file name has no full stop. A file name of only a full stop and more
// (".profile") is all extension.
std::string ExtensionOf(const std::string& path);

// `path` less one blank at its end, when it ends with one.
std::string WithoutFinalBlank(const std::string& path);

// `path` less every blank and full stop at its end: the name a file system
// that ignores them (as Windows' does) would look up.
std::string WithoutTrailingBlanksAndFullStops(const std::string& path);

} // namespace porumeka
