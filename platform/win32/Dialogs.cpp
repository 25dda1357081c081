#include "platform/components/Dialogs.h"

#include "platform/components/Application.h"
#include "platform/components/Form.h"
#include "platform/win32/NativeWindow.h"
#include "platform/win32/Wide.h"

#include <windows.h>

#include <algorithm>
#include <string>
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
    const HWND main = TWin32Window::Of(*Application->MainForm()).Window();
    return IsWindowVisible(main) ? main : nullptr;
}

// Every box of the program is a dialog of ours: the system's message box
// decides its own wrapping (a path without blanks widens it past half the
// screen) and the system's Yes/No box shows the system's button texts.
struct TBoxButton {
    const wchar_t* Text;
    int Id;
    int Result;
};

struct TBox {
    std::wstring Caption;
    std::wstring Text;
    LPCWSTR Icon; // a system icon, or none
    std::vector<TBoxButton> Buttons; // the first is the default
    int EscapeResult; // Escape
    int CloseResult;  // the close box
    HFONT Font = nullptr;
};

// The box's measures at 96 dots per inch; each is scaled to the dialog's
// monitor (the program knows each monitor's scale).
constexpr int kDesignMargin = 12;
constexpr int kDesignIconSize = 32;
constexpr int kDesignButtonWidth = 96;
constexpr int kDesignButtonHeight = 26;
constexpr int kDesignGap = 8;
constexpr int kTextId = 100;

// The text field: a read-only edit control without a frame, on the
// dialog's own background. It shows the text's every character, breaks
// lines at blanks where it can and anywhere else where not, and so never
// grows wider than it is made; it scrolls when taller than the screen
// leaves room for.
HWND MakeTextField(HWND dialog, const TBox& box, int x, int y, int width, int height, bool scrolls)
{
    const DWORD style = WS_CHILD | ES_MULTILINE | ES_READONLY | ES_LEFT | (scrolls ? WS_VSCROLL : 0);
    const HWND field = CreateWindowExW(0, L"EDIT", nullptr, style, x, y, width, height, dialog,
                                       reinterpret_cast<HMENU>(INT_PTR(kTextId)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(box.Font), FALSE);
    SendMessageW(field, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    // The field breaks lines only at CR LF.
    std::wstring text;
    for (std::size_t i = 0; i < box.Text.size(); ++i) {
        if (box.Text[i] == L'\n' && (i == 0 || box.Text[i - 1] != L'\r'))
            text += L'\r';
        text += box.Text[i];
    }
    SetWindowTextW(field, text.c_str());
    return field;
}

// Enter and Escape go to the dialog, as from any other control, also when
// the text field has been clicked into.
WNDPROC editProc = nullptr;
LRESULT CALLBACK TextFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CallWindowProcW(editProc, field, message, wParam, lParam);
    return message == WM_GETDLGCODE ? result & ~LRESULT(DLGC_WANTALLKEYS) : result;
}

void LayOut(HWND dialog, TBox& box)
{
    SetWindowTextW(dialog, box.Caption.c_str());
    const UINT dpi = GetDpiForWindow(dialog) ? GetDpiForWindow(dialog) : USER_DEFAULT_SCREEN_DPI;
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, int(dpi), USER_DEFAULT_SCREEN_DPI); };
    const int kMargin = scaled(kDesignMargin), kIconSize = scaled(kDesignIconSize);
    const int kButtonWidth = scaled(kDesignButtonWidth), kButtonHeight = scaled(kDesignButtonHeight);
    const int kGap = scaled(kDesignGap);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    box.Font = CreateFontIndirectW(&metrics.lfMessageFont);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);

    // The frame around the client area: the whole box stays within half
    // the screen's width.
    const DWORD style = DWORD(GetWindowLongW(dialog, GWL_STYLE));
    const DWORD exStyle = DWORD(GetWindowLongW(dialog, GWL_EXSTYLE));
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;

    // The controls in their order: icon, text, buttons.
    if (box.Icon) {
        const HWND icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin,
                                          kIconSize, kIconSize, dialog, nullptr, instance, nullptr);
        const HANDLE image = LoadImageW(nullptr, box.Icon, IMAGE_ICON, kIconSize, kIconSize, LR_SHARED);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(image ? image : LoadIconW(nullptr, box.Icon)), 0);
    }

    const int textLeft = kMargin + (box.Icon ? kIconSize + kMargin : 0);
    const int widest = std::max(screenWidth / 2 - frameWidth - textLeft - kMargin, 100);
    const HDC dc = GetDC(dialog);
    const HGDIOBJ previous = SelectObject(dc, box.Font);
    RECT measured{0, 0, widest, 0};
    DrawTextW(dc, box.Text.c_str(), int(box.Text.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    TEXTMETRICW font{};
    GetTextMetricsW(dc, &font);
    SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    const int lineHeight = std::max<int>(font.tmHeight, 1);
    // A little room over the measured width, for the field breaks its
    // lines by its own reckoning; its lines are what is counted.
    const int textWidth = std::min<int>(measured.right - measured.left + font.tmAveCharWidth, widest);

    const int buttonsWidth = int(box.Buttons.size()) * (kButtonWidth + kGap) - kGap;
    const int below = 2 * kMargin + kButtonHeight + kMargin;
    const int room = std::max(screenHeight - frameHeight - kMargin - below, lineHeight);
    HWND field = MakeTextField(dialog, box, 0, 0, textWidth, room, false);
    const int lines = std::max<int>(int(SendMessageW(field, EM_GETLINECOUNT, 0, 0)), 1);
    int textHeight = lines * lineHeight;
    int fieldWidth = textWidth;
    if (textHeight > room) {
        // The scroll bar takes its width from the text's, within the same
        // half of the screen.
        DestroyWindow(field);
        textHeight = room / lineHeight * lineHeight;
        fieldWidth = std::min(textWidth + GetSystemMetrics(SM_CXVSCROLL), widest);
        field = MakeTextField(dialog, box, 0, 0, fieldWidth, textHeight, true);
    }

    const int contentRight = std::max(textLeft + fieldWidth, kMargin + buttonsWidth);
    const int topHeight = std::max(box.Icon ? kIconSize : 0, textHeight);
    const int clientWidth = contentRight + kMargin;
    const int clientHeight = kMargin + topHeight + below;
    SetWindowPos(field, nullptr, textLeft, kMargin + (topHeight - textHeight) / 2, fieldWidth, textHeight,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TextFieldProc)));

    const int buttonsLeft = (clientWidth - buttonsWidth) / 2;
    const int buttonsTop = kMargin + topHeight + 2 * kMargin;
    HWND first = nullptr;
    for (std::size_t i = 0; i < box.Buttons.size(); ++i) {
        const DWORD kind = i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        const HWND button =
            CreateWindowExW(0, L"BUTTON", box.Buttons[i].Text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind,
                            buttonsLeft + int(i) * (kButtonWidth + kGap), buttonsTop, kButtonWidth, kButtonHeight,
                            dialog, reinterpret_cast<HMENU>(INT_PTR(box.Buttons[i].Id)), instance, nullptr);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(box.Font), FALSE);
        if (!first)
            first = button;
    }

    // Centred on the screen, above the always-on-top frame window.
    const int w = clientWidth + frameWidth, h = clientHeight + frameHeight;
    SetWindowPos(dialog, HWND_TOPMOST, (screenWidth - w) / 2, (screenHeight - h) / 2, w, h, 0);
    if (!box.Buttons.empty())
        SendMessageW(dialog, DM_SETDEFID, WPARAM(box.Buttons.front().Id), 0);
    SetForegroundWindow(dialog);
    SetFocus(first);
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto box = reinterpret_cast<TBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        LayOut(dialog, *reinterpret_cast<TBox*>(lParam));
        return FALSE; // the focus is set
    case WM_COMMAND:
        if (!box)
            return FALSE;
        if (LOWORD(wParam) == IDCANCEL) { // Escape
            EndDialog(dialog, box->EscapeResult);
            return TRUE;
        }
        for (const TBoxButton& button : box->Buttons)
            if (LOWORD(wParam) == button.Id) {
                EndDialog(dialog, button.Result);
                return TRUE;
            }
        return FALSE;
    case WM_CLOSE: // the close box
        if (box)
            EndDialog(dialog, box->CloseResult);
        return TRUE;
    }
    return FALSE;
}

// Shows the box, modal, over the shown main window; returns its answer.
int Show(TBox box)
{
    // An empty dialog template: the controls are made at their measured
    // sizes when the dialog starts.
    std::vector<WORD> buffer(32, 0);
    auto dialogTemplate = reinterpret_cast<DLGTEMPLATE*>(buffer.data());
    dialogTemplate->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    dialogTemplate->cdit = 0;
    // Menu, class and title follow as empty WORD strings: already zero.
    const HWND owner = OwnerWindow();
    // Without an owner the box is modal to the whole thread, as the
    // system's task-modal box: the thread's other top-level windows (a
    // hidden main window, an earlier box) take no input until it is
    // answered.
    std::vector<HWND> disabled;
    if (!owner)
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM list) -> BOOL {
                if (IsWindowEnabled(window)) {
                    EnableWindow(window, FALSE);
                    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&disabled));
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, owner, BoxProc,
                                                   reinterpret_cast<LPARAM>(&box));
    for (const HWND window : disabled)
        EnableWindow(window, TRUE);
    if (box.Font)
        DeleteObject(box.Font);
    return result == -1 ? box.CloseResult : int(result);
}

void ShowOk(const std::string& caption, const std::string& text, LPCWSTR icon)
{
    Show(TBox{Wide(caption), Wide(text), icon, {{L"OK", IDOK, mrOk}}, mrOk, mrOk});
}

} // namespace

void ShowMessage(const std::string& text)
{
    ShowOk(Application ? Application->Title() : std::string(), text, nullptr);
}

int ConfirmationDlg(const std::string& text)
{
    const int result = Show(TBox{L"確認", Wide(text), IDI_QUESTION,
                                 {{L"はい(&Y)", IDYES, mrYes}, {L"いいえ(&N)", IDNO, mrNo}}, mrNo, mrCancel});
    return result == mrYes || result == mrNo ? result : mrCancel;
}

void ShowErrorBox(const std::string& caption, const std::string& text)
{
    ShowOk(caption, text, IDI_ERROR);
}

void ShowPlainMessageBox(const std::string& caption, const std::string& text)
{
    ShowOk(caption, text, nullptr);
}

} // namespace porumeka
