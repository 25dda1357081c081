// The Win32 edge's window beneath a form: a top-level window of our own
// window class that shows the form's client bitmap (SetDIBitsToDevice). It
// owns its window, its font and its icon.
#pragma once

#include "platform/components/NativeWindow.h"

#include <windows.h>

namespace porumeka {

class TWin32Window : public TNativeWindow {
public:
    // Makes the window, hidden; throws EOutOfResources when Windows gives
    // none.
    explicit TWin32Window(TForm& form);
    ~TWin32Window() override;

    // The window of `form`, for the timers set on it, the boxes it owns and
    // the shell; every form's window on this edge is a TWin32Window.
    static TWin32Window& Of(const TForm& form);
    HWND Window() const { return window_; }

    // The outer rectangle (GetWindowRect).
    int Left() const override;
    int Top() const override;
    int Width() const override;
    int Height() const override;
    void SetLeft(int left) override;
    void SetTop(int top) override;
    void SetClientSize(int width, int height) override;

    bool Visible() const override;
    void Show() override;
    void Hide() override;

    void SetCaption(const std::string& caption) override;
    void SetBorderStyle(TBorderStyle style) override;
    void SetStayOnTop(bool on) override;
    void SetFont(const std::string& family, int pixelHeight) override;
    void SetIcon(const TBitmap& icon) override;
    // The window's monitor's: the program is aware of each monitor's scale
    // (its manifest says so), and the window is laid out in its pixels.
    int DotsPerInch() const override;

    void Invalidate() override;
    // Framed by Windows from the start: nothing to hand over.
    void Settle() override {}

    // The window's messages that are the form's; false leaves a message to
    // DefWindowProcW.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    RECT OuterRect() const;
    void ApplyFrame();
    void Paint();

    TForm& form_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HICON icon_ = nullptr;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    bool stayOnTop_ = false;
    int clientWidth_ = 1;
    int clientHeight_ = 1;
};

} // namespace porumeka
