// boxtext: what a shown top-level window of a program under the same Wine
// prefix says, for the window tests. A Windows console program:
//
//   boxtext CAPTION
//   boxtext --size CAPTION
//
// prints, in UTF-8, for every shown window of that caption one line per
// child window in their order: its class and its text ("Static\tこんにちは",
// "Button\tはい(&Y)"), whether a button is the default one, and whether a
// text field shows its whole text ("Edit\tこんにちは\twhole") or cuts
// some of it off ("...\tcut"); the windows are set apart by an empty line.
// With --size it prints instead one line per such window: its outer width
// and height, then the screen's. Nothing and status 1 when no shown window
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

// Whether the multi-line text field shows every line of its text, each
// whole, and stands whole inside its window. A line's height is the step
// from one line to the next; a single line needs the height of a letter.
bool ShowsAll(HWND field)
{
    RECT client{}, inside{}, placed{};
    GetClientRect(field, &client);
    GetClientRect(GetParent(field), &inside);
    GetWindowRect(field, &placed);
    MapWindowPoints(nullptr, GetParent(field), reinterpret_cast<POINT*>(&placed), 2);
    if (placed.left < 0 || placed.top < 0 || placed.right > inside.right || placed.bottom > inside.bottom)
        return false;
    if (SendMessageW(field, EM_GETFIRSTVISIBLELINE, 0, 0) != 0)
        return false;
    const auto top = [field](LRESULT line) {
        const LRESULT first = SendMessageW(field, EM_LINEINDEX, WPARAM(line), 0);
        const LRESULT at = SendMessageW(field, EM_POSFROMCHAR, WPARAM(first), 0);
        return int(short(HIWORD(at)));
    };
    const LRESULT lines = SendMessageW(field, EM_GETLINECOUNT, 0, 0);
    const int height = lines > 1 ? top(lines - 1) - top(lines - 2) : 8;
    return top(lines - 1) + height <= client.bottom;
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
    if (std::wstring(kind) == L"Edit")
        line += ShowsAll(child) ? L"\twhole" : L"\tcut";
    out += Utf8(line) + "\n";
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool sizes = argc == 3 && std::wstring(argv[1]) == L"--size";
    if (argc != 2 && !sizes)
        return 2;
    int found = 0;
    for (HWND box = nullptr; (box = FindWindowExW(nullptr, box, nullptr, argv[argc - 1])) != nullptr;) {
        if (!IsWindowVisible(box))
            continue;
        if (sizes) {
            RECT outer{};
            GetWindowRect(box, &outer);
            out += std::to_string(outer.right - outer.left) + " " + std::to_string(outer.bottom - outer.top) + " " +
                   std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " + std::to_string(GetSystemMetrics(SM_CYSCREEN)) +
                   "\n";
            found++;
            continue;
        }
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
