/*
 * Runs a top-level window that shows one bitmap of its client area and passes Win32 messages to
 * the form object. FormProc recovers the form from the window's user data and calls HandleMessage;
 * a negative answer sends the message on to DefWindowProcW. ControlChanged and Relayout set dirty_
 * and invalidate the window, and the WM_PAINT that follows makes Paint fetch the client bitmap and
 * copy it out. The frame settings all pass through ApplyFrame. The window has to exist before the
 * description is read, because the setters act on window_.
 */
#include "platform/win32/Form.h"

#include "platform/components/Application.h"
#include "platform/win32/Resources.h"
#include "platform/components/Timer.h"
#include "platform/win32/Wide.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace porumeka {

namespace {

constexpr wchar_t kWindowClass[] = L"PorumekaForm";

HWND AsWindow(std::uintptr_t w)
{
    return reinterpret_cast<HWND>(w);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE carries the pointer given to CreateWindowExW, so the form is reachable for the
    // rest of the creation. Messages that come earlier find null user data and take the default
    // path.
    if (message == WM_NCCREATE) {
        const auto create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (auto form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        const std::intptr_t handled = form->HandleMessage(message, wParam, lParam);
        // Negative means "not handled", so a handled message can't have a negative result of its
        // own.
        if (handled >= 0)
            return handled;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterFormClass()
{
    // The static's initializer runs once, so later forms reuse the class. The outcome isn't
    // reported here; the constructor checks the window instead.
    static const bool registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = FormProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        // The program's icon, when the executable has one.
        c.hIcon = LoadIconW(c.hInstance, L"PORUMEKA");
        c.lpszClassName = kWindowClass;
        return RegisterClassExW(&c) != 0;
    }();
    (void)registered;
}

} // namespace

TForm::TForm(TComponent* owner, const TFormClass& formClass) : TDescribedForm(owner)
{
    RegisterFormClass();
    // The 100 by 100 size is provisional, as ApplyFrame computes the real one. Without WS_VISIBLE
    // the window stays hidden until Show.
    const HWND window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        throw EOutOfResources("ウィンドウを作成できません");
    // Messages sent during CreateWindowExW reach HandleMessage while window_ is still 0.
    window_ = reinterpret_cast<std::uintptr_t>(window);
    // The canvas gets its bitmap through this callback, which runs ClientBitmap before handing out
    // client_. It captures this, so it is valid only while the form stays at its address.
    canvas_ = TCanvas([this]() -> TBitmap& {
        ClientBitmap();
        return client_;
    }, {});
    ReadFormDescription(*this, formClass, ReadResource);
}

TForm::~TForm()
{
    // Controls (timers set on the window among them) go before the window.
    DestroyComponents();
    controls_.clear();
    // DestroyWindow sends its last messages synchronously. With the user data cleared they go to
    // DefWindowProcW and not to a form that is being torn down.
    SetWindowLongPtrW(AsWindow(window_), GWLP_USERDATA, 0);
    DestroyWindow(AsWindow(window_));
    if (font_)
        DeleteObject(reinterpret_cast<HFONT>(font_));
    if (icon_)
        DestroyIcon(reinterpret_cast<HICON>(icon_));
}

// Returns the message's result, 0 or 1 here, or -1 to leave the message to DefWindowProcW.
std::intptr_t TForm::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // The bitmap covers the whole client area.
        return 1;
    case WM_CLOSE:
        // The form decides what closing means.
        if (Application)
            Application->Dispatch([this] { Close(); });
        // Returning 0 keeps the message from DefWindowProcW, which would destroy the window at
        // once.
        return 0;
    case WM_KEYDOWN:
        // Escape and the close shortcut (Ctrl+W) close the window as its
        // close box does.
        if (wParam == VK_ESCAPE || (wParam == 'W' && (GetKeyState(VK_CONTROL) & 0x8000))) {
            if (Application)
                Application->Dispatch([this] { Close(); });
            return 0;
        }
        return -1;
    case WM_GETMINMAXINFO: {
        // Any client size the program sets, however small: the system's
        // smallest tracking size is for windows a user sizes.
        auto info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = 1;
        info->ptMinTrackSize.y = 1;
        return 0;
    }
    default:
        return -1;
    }
}

void TForm::Paint()
{
    PAINTSTRUCT ps;
    // BeginPaint validates the update region, so it and EndPaint run even when there is nothing to
    // draw; otherwise WM_PAINT would keep coming.
    const HDC dc = BeginPaint(AsWindow(window_), &ps);
    const TBitmap& client = ClientBitmap();
    if (dc && !client.Empty()) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = client.Width();
        info.bmiHeader.biHeight = -client.Height(); // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        // DIB rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3)
        // & ~3 gives 16.
        const std::size_t dibStride = (std::size_t(client.Width()) * 3 + 3) & ~std::size_t(3);
        // With matching padding the whole picture goes out in one call. Otherwise each row is sent
        // as a picture one pixel high, where the distance between rows plays no part.
        if (client.RowBytes() == dibStride) {
            SetDIBitsToDevice(dc, 0, 0, DWORD(client.Width()), DWORD(client.Height()), 0, 0, 0,
                              UINT(client.Height()), client.Bits(), &info, DIB_RGB_COLORS);
        } else {
            info.bmiHeader.biHeight = -1;
            for (int y = 0; y < client.Height(); ++y)
                SetDIBitsToDevice(dc, 0, y, DWORD(client.Width()), 1, 0, 0, 0, 1, client.ScanLine(y), &info,
                                  DIB_RGB_COLORS);
        }
    }
    EndPaint(AsWindow(window_), &ps);
}

void TForm::SetCaption(std::string caption)
{
    caption_ = std::move(caption);
    SetWindowTextW(AsWindow(window_), Wide(caption_).c_str());
}

// The window's style from the settings, and its outer size from the client
// size the style leaves.
void TForm::ApplyFrame()
{
    const HWND window = AsWindow(window_);
    DWORD style = borderStyle_ == TBorderStyle::bsToolWindow ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU
                                                             : WS_OVERLAPPEDWINDOW;
    // SetWindowLongW replaces the whole style, so the visible bit is carried over; a shown window
    // would lose it otherwise.
    style |= DWORD(GetWindowLongW(window, GWL_STYLE)) & WS_VISIBLE;
    DWORD exStyle = borderStyle_ == TBorderStyle::bsToolWindow ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (stayOnTop_)
        exStyle |= WS_EX_TOPMOST;
    SetWindowLongW(window, GWL_STYLE, LONG(style));
    SetWindowLongW(window, GWL_EXSTYLE, LONG(exStyle));
    // A client size of 0 or less is framed as 1. AdjustWindowRectEx moves the left and top edges
    // below zero, so the outer size is a difference: edges of -8 and 308 make a width of 316.
    RECT outer{0, 0, std::max(clientWidth_, 1), std::max(clientHeight_, 1)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    // The new style's frame takes effect through SWP_FRAMECHANGED, and the topmost state through
    // the insert-after handle, not through the style bit alone.
    SetWindowPos(window, stayOnTop_ ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Controls are placed for the new client size first, and dirty_ is set before the window is
// resized, so a paint that follows finds both up to date.
void TForm::Relayout()
{
    for (TControl* control : controls_)
        control->ParentResized(clientWidth_, clientHeight_);
    dirty_ = true;
    ApplyFrame();
    InvalidateRect(AsWindow(window_), nullptr, FALSE);
}

namespace {

RECT OuterRect(std::uintptr_t window)
{
    // Zeroed first, so a failed GetWindowRect reads as an empty rectangle at 0, 0.
    RECT r{};
    GetWindowRect(AsWindow(window), &r);
    return r;
}

} // namespace

int TForm::Left() const { return OuterRect(window_).left; }
int TForm::Top() const { return OuterRect(window_).top; }
int TForm::Width() const
{
    const RECT r = OuterRect(window_);
    return r.right - r.left;
}
int TForm::Height() const
{
    const RECT r = OuterRect(window_);
    return r.bottom - r.top;
}

void TForm::SetLeft(int left)
{
    // SetWindowPos takes both coordinates, so the current top is read and passed back unchanged.
    SetWindowPos(AsWindow(window_), nullptr, left, Top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetTop(int top)
{
    SetWindowPos(AsWindow(window_), nullptr, Left(), top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TForm::Visible() const { return IsWindowVisible(AsWindow(window_)); }

void TForm::Show()
{
    ShowWindow(AsWindow(window_), SW_SHOW);
    // Sends the pending WM_PAINT directly, so the content is drawn before Show returns.
    UpdateWindow(AsWindow(window_));
}

void TForm::Hide()
{
    ShowWindow(AsWindow(window_), SW_HIDE);
}

TCanvas& TForm::Canvas()
{
    return canvas_;
}

std::uintptr_t TForm::Handle()
{
    return window_;
}

// Nothing is drawn here. Windows merges invalidations, so several changes before the next WM_PAINT
// cost one paint.
void TForm::ControlChanged()
{
    dirty_ = true;
    InvalidateRect(AsWindow(window_), nullptr, FALSE);
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    ApplyFrame();
}

void TForm::SetStayOnTop(bool on)
{
    stayOnTop_ = on;
    ApplyFrame();
}

// The negated height makes CreateFontW match the character height, not the cell height with its
// internal leading: 12 is passed as -12. When no font can be made, the earlier one stays.
void TForm::SetFontName(const std::string& family, int pixelHeight)
{
    // Asked for by name; Windows falls back where the face is missing.
    const HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, Wide(family).c_str());
    if (!font)
        return;
    SendMessageW(AsWindow(window_), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The old font is deleted only after the window has been sent its replacement.
    if (font_)
        DeleteObject(reinterpret_cast<HFONT>(font_));
    font_ = reinterpret_cast<std::uintptr_t>(font);
}

void TForm::SetIconBitmap(const TBitmap& icon)
{
    // Works on a copy, so the caller's bitmap keeps its format.
    TBitmap rgb = icon;
    rgb.ConvertTo24();
    if (rgb.Empty())
        return;
    const int w = rgb.Width(), h = rgb.Height();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour)
        return;
    // Rows of 32-bit pixels need no padding and the top row comes first, so one pointer runs
    // through the whole picture.
    auto out = static_cast<std::uint8_t*>(bits);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = rgb.ScanLine(y);
        for (int x = 0; x < w; ++x, out += 4) {
            out[0] = row[3 * x];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x + 2];
            out[3] = 0xFF; // opaque
        }
    }
    // An all-zero AND mask: every pixel shows its colour.
    const std::vector<std::uint8_t> zeros(std::size_t((w + 15) / 16 * 2) * std::size_t(h), 0);
    // CreateBitmap expects rows padded to 16 bits: a width of 17 gives (17 + 15) / 16 * 2 = 4
    // bytes a row.
    const HBITMAP mask = CreateBitmap(w, h, 1, 1, zeros.data());
    ICONINFO parts{TRUE, 0, 0, mask, colour};
    const HICON made = CreateIconIndirect(&parts);
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    DeleteObject(colour);
    DeleteObject(mask);
    if (!made)
        return;
    // The window doesn't take ownership of the icon. The old one is destroyed once both sizes have
    // been replaced, and icon_ keeps the new one for the destructor.
    SendMessageW(AsWindow(window_), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made));
    SendMessageW(AsWindow(window_), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made));
    if (icon_)
        DestroyIcon(reinterpret_cast<HICON>(icon_));
    icon_ = reinterpret_cast<std::uintptr_t>(made);
}

} // namespace porumeka
