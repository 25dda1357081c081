#include "platform/components/Resources.h"

#include "platform/system/Exception.h"

#include <windows.h>

namespace porumeka {

std::string ReadResource(const std::string& path)
{
    // The resource's name is its path after the program's prefix in
    // capitals, every character but letters and digits an underscore (as
    // app/CMakeLists.txt names them).
    const std::string prefix = ":/porumeka/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        throw Exception("リソース " + path + " がありません");
    std::wstring name;
    for (char c : path.substr(prefix.size())) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        name += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? wchar_t(c) : L'_';
    }
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(module, name.c_str(), MAKEINTRESOURCEW(10)); // RT_RCDATA
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        throw Exception("リソース " + path + " がありません");
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, found));
}

} // namespace porumeka
