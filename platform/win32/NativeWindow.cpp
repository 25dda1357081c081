/*
 * Puts a Win32 window beneath a form, showing the form's client bitmap and turning window messages
 * into calls on the form. FormProc finds the TWin32Window in the window's user data and asks
 * HandleMessage, whose false answer leaves the message to DefWindowProcW. Drawing is pulled:
 * Invalidate only requests a WM_PAINT, and Paint then asks form_ for the bitmap. Border style,
 * topmost state and client size are stored here, and each change runs ApplyFrame, which works out
 * the whole frame again. The form is held by reference and must outlive this object.
 */
#include "platform/win32/NativeWindow.h"

#include "platform/components/Form.h"
#include "platform/system/Exception.h"
#include "platform/win32/Wide.h"

#include <algorithm>
#include <vector>

namespace porumeka {

namespace {

constexpr wchar_t kWindowClass[] = L"PorumekaForm";

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The stored pointer must be exactly a TWin32Window*, the type the constructor passes, because
    // it travels through a void* and is cast back without a check.
    if (message == WM_NCCREATE) {
        const auto create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (auto owner = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        LRESULT result = 0;
        // Whether the message was handled and its result are separate, so any LRESULT, negative
        // ones included, can be returned.
        if (owner->HandleMessage(message, wParam, lParam, result))
            return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterFormClass()
{
    // Runs for the first window only. A failure isn't raised here; the constructor tests the
    // handle it gets.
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

// The caller owns the window; the form is only referenced.
std::unique_ptr<TNativeWindow> NewNativeWindow(TForm& form)
{
    return std::make_unique<TWin32Window>(form);
}

TWin32Window::TWin32Window(TForm& form) : form_(form)
{
    RegisterFormClass();
    // form_ is already bound at this point, which matters because Windows calls FormProc with this
    // object before CreateWindowExW returns. Until then window_ is null.
    window_ = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_)
        throw EOutOfResources("ウィンドウを作成できません");
}

TWin32Window::~TWin32Window()
{
    // Cut the link first: the messages DestroyWindow sends then bypass this object. The font and
    // the icon are freed only after the window that was given them.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    if (font_)
        DeleteObject(font_);
    if (icon_)
        DestroyIcon(icon_);
}

// The cast is unchecked. It holds because NewNativeWindow makes no other type of window.
TWin32Window& TWin32Window::Of(const TForm& form)
{
    return static_cast<TWin32Window&>(form.NativeWindow());
}

bool TWin32Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Zero is the answer to most handled messages, so a case sets the result only where it
    // differs.
    result = 0;
    switch (message) {
    case WM_PAINT:
        Paint();
        return true;
    case WM_ERASEBKGND:
        // The bitmap covers the whole client area.
        result = 1;
        return true;
    case WM_CLOSE:
        // The form decides what happens. Reporting the message as handled matters, since
        // DefWindowProcW answers WM_CLOSE by destroying the window.
        form_.CloseAsked();
        return true;
    // A letter's virtual key code is its capital in ASCII, so 'W' matches whatever the Shift
    // state. The 0x8000 bit is set while Ctrl is down. Other keys go on to DefWindowProcW.
    case WM_KEYDOWN:
        // Escape and the close shortcut (Ctrl+W) close the window as its
        // close box does.
        if (wParam == VK_ESCAPE || (wParam == 'W' && (GetKeyState(VK_CONTROL) & 0x8000))) {
            form_.CloseAsked();
            return true;
        }
        return false;
    case WM_DPICHANGED:
        // Laid out once, for the primary monitor, where the window comes to
        // rest; passing over another monitor changes nothing.
        return true;
    case WM_GETMINMAXINFO: {
        // Any client size the program sets, however small: the system's
        // smallest tracking size is for windows a user sizes.
        auto info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = 1;
        info->ptMinTrackSize.y = 1;
        return true;
    }
    default:
        return false;
    }
}

void TWin32Window::Paint()
{
    PAINTSTRUCT ps;
    // The BeginPaint and EndPaint pair runs even for an empty bitmap, because it is what marks the
    // window as painted.
    const HDC dc = BeginPaint(window_, &ps);
    const TBitmap& client = form_.ClientBitmap();
    if (dc && !client.Empty()) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = client.Width();
        info.bmiHeader.biHeight = -client.Height(); // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        // The row length GDI assumes for 24 bits a pixel, rounded up to 4 bytes: a width of 101
        // takes 303 bytes, and (303 + 3) & ~3 is 304.
        const std::size_t dibStride = (std::size_t(client.Width()) * 3 + 3) & ~std::size_t(3);
        if (client.RowBytes() == dibStride) {
            SetDIBitsToDevice(dc, 0, 0, DWORD(client.Width()), DWORD(client.Height()), 0, 0, 0,
                              UINT(client.Height()), client.Bits(), &info, DIB_RGB_COLORS);
        } else {
            // The bitmap's rows lie at another distance than GDI assumes, so each is sent alone,
            // as a top-down picture of height 1.
            info.bmiHeader.biHeight = -1;
            for (int y = 0; y < client.Height(); ++y)
                SetDIBitsToDevice(dc, 0, y, DWORD(client.Width()), 1, 0, 0, 0, 1, client.ScanLine(y), &info,
                                  DIB_RGB_COLORS);
        }
    }
    EndPaint(window_, &ps);
}

void TWin32Window::SetCaption(const std::string& caption)
{
    SetWindowTextW(window_, Wide(caption).c_str());
}

// The window's style from the settings, and its outer size from the client
// size the style leaves.
void TWin32Window::ApplyFrame()
{
    const HWND window = window_;
    DWORD style = borderStyle_ == TBorderStyle::bsToolWindow ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU
                                                             : WS_OVERLAPPEDWINDOW;
    // The style is built from nothing, so the current visible bit is merged in to keep a shown
    // window shown.
    style |= DWORD(GetWindowLongW(window, GWL_STYLE)) & WS_VISIBLE;
    DWORD exStyle = borderStyle_ == TBorderStyle::bsToolWindow ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (stayOnTop_)
        exStyle |= WS_EX_TOPMOST;
    SetWindowLongW(window, GWL_STYLE, LONG(style));
    SetWindowLongW(window, GWL_EXSTYLE, LONG(exStyle));
    // Starts as the client rectangle, at least 1 by 1, and is grown by the frame that these styles
    // bring. FALSE says there is no menu bar.
    RECT outer{0, 0, std::max(clientWidth_, 1), std::max(clientHeight_, 1)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    // Position and activation are left alone. SWP_FRAMECHANGED makes Windows apply the styles just
    // written, and the insert-after handle moves the window into or out of the topmost group.
    SetWindowPos(window, stayOnTop_ ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Keeps the size as given, even 0; the lower limit of 1 is applied in ApplyFrame.
void TWin32Window::SetClientSize(int width, int height)
{
    clientWidth_ = width;
    clientHeight_ = height;
    ApplyFrame();
}

void TWin32Window::Invalidate()
{
    // FALSE asks for no background erase, as the bitmap overwrites the area anyway.
    InvalidateRect(window_, nullptr, FALSE);
}

RECT TWin32Window::OuterRect() const
{
    // If the call fails, the zeros remain and position and size read as 0.
    RECT r{};
    GetWindowRect(window_, &r);
    return r;
}

int TWin32Window::Left() const { return OuterRect().left; }
int TWin32Window::Top() const { return OuterRect().top; }
int TWin32Window::Width() const
{
    const RECT r = OuterRect();
    return r.right - r.left;
}
int TWin32Window::Height() const
{
    const RECT r = OuterRect();
    return r.bottom - r.top;
}

void TWin32Window::SetLeft(int left)
{
    // The other coordinate is read back from the window, as SetWindowPos sets both at once.
    SetWindowPos(window_, nullptr, left, Top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::SetTop(int top)
{
    SetWindowPos(window_, nullptr, Left(), top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TWin32Window::Visible() const { return IsWindowVisible(window_); }

void TWin32Window::Show()
{
    ShowWindow(window_, SW_SHOW);
    // Paints now instead of when the message queue runs empty.
    UpdateWindow(window_);
}

void TWin32Window::Hide()
{
    ShowWindow(window_, SW_HIDE);
}

// May be called before or after SetStayOnTop and SetClientSize: the frame is computed from the
// stored fields each time.
void TWin32Window::SetBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    ApplyFrame();
}

void TWin32Window::SetStayOnTop(bool on)
{
    stayOnTop_ = on;
    ApplyFrame();
}

// A negative height asks for that character height in pixels, so 18 is passed as -18. The stored
// font is replaced only when the new one could be made.
void TWin32Window::SetFont(const std::string& family, int pixelHeight)
{
    // Asked for by name; Windows falls back where the face is missing.
    const HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, Wide(family).c_str());
    if (!font)
        return;
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (font_)
        DeleteObject(font_);
    font_ = font;
}

int TWin32Window::DotsPerInch() const
{
    const UINT dpi = GetDpiForWindow(window_);
    // GetDpiForWindow gives 0 on failure; the standard 96 then stands in, so callers can divide by
    // the result.
    return dpi ? int(dpi) : USER_DEFAULT_SCREEN_DPI;
}

void TWin32Window::SetIcon(const TBitmap& icon)
{
    // The conversion changes a copy. An empty picture leaves the present icon in place.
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
    // Four bytes a pixel leave no gap between rows, so the pointer isn't adjusted at a row's end.
    auto out = static_cast<std::uint8_t*>(bits);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = rgb.ScanLine(y);
        for (int x = 0; x < w; ++x, out += 4) {
            // Both formats hold the channels in the same order, so three bytes are copied and
            // alpha is added.
            out[0] = row[3 * x];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x + 2];
            out[3] = 0xFF; // opaque
        }
    }
    // An all-zero AND mask: every pixel shows its colour.
    const std::vector<std::uint8_t> zeros(std::size_t((w + 15) / 16 * 2) * std::size_t(h), 0);
    // Mask rows are whole 16-bit words: 16 pixels take 2 bytes, 17 take 4.
    const HBITMAP mask = CreateBitmap(w, h, 1, 1, zeros.data());
    ICONINFO parts{TRUE, 0, 0, mask, colour};
    const HICON made = CreateIconIndirect(&parts);
    // The icon has its own copies of the bitmaps, so these go on success and failure alike.
    DeleteObject(colour);
    DeleteObject(mask);
    if (!made)
        return;
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made));
    // Only now is the earlier icon unused by the window, so it can be destroyed.
    if (icon_)
        DestroyIcon(icon_);
    icon_ = made;
}

} // namespace porumeka
