// boxtext: what a shown top-level window of a program under the same Wine
// prefix says, for the window tests. A Windows console program:
//
//   boxtext CAPTION
//
// prints, in UTF-8, for every shown window of that caption one line per
// child window in their order: its class and its text ("Static\tこんにちは",
// "Button\tはい(&Y)"), and whether it is the default button; the windows
// are set apart by an empty line. Nothing and status 1 when no shown window
// has CAPTION.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring TextOf(HWND window)
{
    // WM_GETTEXT reaches into the other process, as GetWindowTextW does not
    // for controls.
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(std::size_t(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::size_t(length));
    return text;
}

std::string out;

BOOL CALLBACK Child(HWND child, LPARAM)
{
    wchar_t kind[64] = {};
    GetClassNameW(child, kind, 64);
    std::wstring line = std::wstring(kind) + L"\t" + TextOf(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (std::wstring(kind) == L"Button" && (style & 0x0F) == BS_DEFPUSHBUTTON)
        line += L"\tdefault";
    out += Utf8(line) + "\n";
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    int found = 0;
    for (HWND box = nullptr; (box = FindWindowExW(nullptr, box, nullptr, argv[1])) != nullptr;) {
        if (!IsWindowVisible(box))
            continue;
        if (found++)
            out += "\n";
        EnumChildWindows(box, Child, 0);
    }
    if (!found)
        return 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), DWORD(out.size()), &written, nullptr);
    return 0;
}
