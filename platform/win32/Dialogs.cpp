#include "platform/win32/Dialogs.h"

#include "platform/win32/Application.h"
#include "platform/win32/Form.h"
#include "platform/win32/Wide.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace porumeka {

namespace {

// The shown main window, over which a box must stand: it stays on top of
// other windows, and only a box it owns stays above it. Without one on the
// screen a box stands on its own, centred on the screen.
HWND OwnerWindow()
{
    if (!Application || !Application->MainForm())
        return nullptr;
    const HWND main = reinterpret_cast<HWND>(Application->MainForm()->Handle());
    return IsWindowVisible(main) ? main : nullptr;
}

void ShowOk(const std::string& caption, const std::string& text, UINT icon)
{
    const HWND owner = OwnerWindow();
    UINT style = MB_OK | icon | MB_SETFOREGROUND;
    if (!owner)
        style |= MB_TOPMOST | MB_TASKMODAL;
    MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), style);
}

// The confirmation: a dialog of ours, since the system's Yes/No box shows
// the system's own button texts and has neither Escape nor a close box.
struct TConfirmation {
    std::wstring text;
    HFONT font = nullptr;
};

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 26;
constexpr int kGap = 8;
constexpr int kTextId = 100;

INT_PTR CALLBACK ConfirmationProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto confirmation = reinterpret_cast<TConfirmation*>(lParam);
        SetWindowTextW(dialog, L"確認");
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        confirmation->font = CreateFontIndirectW(&metrics.lfMessageFont);
        const HINSTANCE instance = GetModuleHandleW(nullptr);

        // The text's size when wrapped at half the screen's width.
        const int widest = std::max(GetSystemMetrics(SM_CXSCREEN) / 2 - 3 * kMargin - kIconSize, 100);
        RECT measured{0, 0, widest, 0};
        const HDC dc = GetDC(dialog);
        const HGDIOBJ previous = SelectObject(dc, confirmation->font);
        DrawTextW(dc, confirmation->text.c_str(), int(confirmation->text.size()), &measured,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
        SelectObject(dc, previous);
        ReleaseDC(dialog, dc);
        const int textWidth = measured.right - measured.left;
        const int textHeight = std::max<int>(measured.bottom - measured.top, 1);

        const int buttonsWidth = 2 * kButtonWidth + kGap;
        const int contentWidth = std::max(kIconSize + kMargin + textWidth, buttonsWidth);
        const int topHeight = std::max(kIconSize, textHeight);
        const int clientWidth = contentWidth + 2 * kMargin;
        const int clientHeight = kMargin + topHeight + 2 * kMargin + kButtonHeight + kMargin;

        const HWND icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin,
                                          kIconSize, kIconSize, dialog, nullptr, instance, nullptr);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
        const HWND label = CreateWindowExW(0, L"STATIC", confirmation->text.c_str(),
                                           WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL,
                                           2 * kMargin + kIconSize, kMargin + (topHeight - textHeight) / 2,
                                           textWidth, textHeight, dialog,
                                           reinterpret_cast<HMENU>(INT_PTR(kTextId)), instance, nullptr);
        const int buttonsLeft = (clientWidth - buttonsWidth) / 2;
        const int buttonsTop = kMargin + topHeight + 2 * kMargin;
        const HWND yes = CreateWindowExW(0, L"BUTTON", L"はい(&Y)", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                         buttonsLeft, buttonsTop, kButtonWidth, kButtonHeight, dialog,
                                         reinterpret_cast<HMENU>(INT_PTR(IDYES)), instance, nullptr);
        const HWND no = CreateWindowExW(0, L"BUTTON", L"いいえ(&N)", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                        buttonsLeft + kButtonWidth + kGap, buttonsTop, kButtonWidth, kButtonHeight,
                                        dialog, reinterpret_cast<HMENU>(INT_PTR(IDNO)), instance, nullptr);
        for (HWND control : {label, yes, no})
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(confirmation->font), FALSE);

        // Centred on the screen, above the always-on-top frame window.
        const DWORD style = DWORD(GetWindowLongW(dialog, GWL_STYLE));
        const DWORD exStyle = DWORD(GetWindowLongW(dialog, GWL_EXSTYLE));
        RECT outer{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&outer, style, FALSE, exStyle);
        const int w = outer.right - outer.left, h = outer.bottom - outer.top;
        SetWindowPos(dialog, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, 0);
        SendMessageW(dialog, DM_SETDEFID, IDYES, 0);
        SetForegroundWindow(dialog);
        SetFocus(yes);
        return FALSE; // the focus is set
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDYES:
            EndDialog(dialog, mrYes);
            return TRUE;
        case IDNO:
        case IDCANCEL: // Escape
            EndDialog(dialog, mrNo);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE: // the close box
        EndDialog(dialog, mrCancel);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void ShowMessage(const std::string& text)
{
    ShowOk(Application ? Application->Title() : std::string(), text, 0);
}

int ConfirmationDlg(const std::string& text)
{
    // An empty dialog template: the controls are made at their measured
    // sizes when the dialog starts.
    std::vector<WORD> buffer(32, 0);
    auto dialogTemplate = reinterpret_cast<DLGTEMPLATE*>(buffer.data());
    dialogTemplate->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    dialogTemplate->cdit = 0;
    // Menu, class and title follow as empty WORD strings: already zero.
    TConfirmation confirmation{Wide(text)};
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, OwnerWindow(),
                                                   ConfirmationProc, reinterpret_cast<LPARAM>(&confirmation));
    if (confirmation.font)
        DeleteObject(confirmation.font);
    if (result == mrYes || result == mrNo)
        return int(result);
    return mrCancel;
}

void ShowErrorBox(const std::string& caption, const std::string& text)
{
    ShowOk(caption, text, MB_ICONERROR);
}

void ShowPlainMessageBox(const std::string& caption, const std::string& text)
{
    ShowOk(caption, text, 0);
}

} // namespace porumeka
