#include "platform/system/Paths.h"

namespace porumeka {

namespace {

// Where the file name starts: just past the last separator, 0 when none.
std::size_t FileNameStart(const std::string& path)
{
    const std::size_t last = path.find_last_of(kPathDelimiters);
    return last == std::string::npos ? 0 : last + 1;
}

// Where the extension starts: the file name's last full stop; the path's
// size when the file name has none.
std::size_t ExtensionStart(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < FileNameStart(path) ? path.size() : dot;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    return path.substr(0, FileNameStart(path));
}

std::string FileNameOf(const std::string& path)
{
    return path.substr(FileNameStart(path));
}

std::string TitleOf(const std::string& path)
{
    const std::size_t start = FileNameStart(path);
    return path.substr(start, ExtensionStart(path) - start);
}

std::string ExtensionOf(const std::string& path)
{
    return path.substr(ExtensionStart(path));
}

std::string WithoutFinalBlank(const std::string& path)
{
    return !path.empty() && path.back() == ' ' ? path.substr(0, path.size() - 1) : path;
}

std::string WithoutTrailingBlanksAndFullStops(const std::string& path)
{
    const std::size_t last = path.find_last_not_of(" .");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

} // namespace porumeka
