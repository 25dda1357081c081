#include "platform/components/Shell.h"

#include "platform/components/Form.h"
#include "platform/win32/NativeWindow.h"
#include "platform/win32/Wide.h"

#include <windows.h>
#include <shellapi.h>

namespace porumeka {

void MessageBeep()
{
    ::MessageBeep(MB_OK);
}

// The shell's "open" of the address, owned by the form's window, shown as
// it comes (SW_SHOW).
void OpenAddress(const std::string& address, const TForm& owner)
{
    ShellExecuteW(TWin32Window::Of(owner).Window(), L"open", Wide(address).c_str(), nullptr, nullptr, SW_SHOW);
}

int ScreenWidth()
{
    return GetSystemMetrics(SM_CXSCREEN);
}

int ScreenHeight()
{
    return GetSystemMetrics(SM_CYSCREEN);
}

int ScreenDepth()
{
    const HDC screen = GetDC(nullptr);
    const int depth = screen ? GetDeviceCaps(screen, BITSPIXEL) : 24;
    if (screen)
        ReleaseDC(nullptr, screen);
    return depth;
}

std::string ProgramFilePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return std::string();
        if (n < path.size())
            return Utf8(path.data(), n);
        // Cut off: a longer path than the buffer (long-path names).
        if (path.size() >= 32768)
            return Utf8(path.data(), n);
        path.resize(path.size() * 2);
    }
}

} // namespace porumeka
