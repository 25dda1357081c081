// The window system's window beneath a form: the few things a form asks of
// it. The form (Form.h) keeps everything else: its controls, its client size,
// caption and colour, the client-area bitmap its renderer draws and its
// canvas. Each edge implements the window once (platform/qt/NativeWindow,
// platform/win32/NativeWindow) and makes it in NewNativeWindow; which edge's
// is linked decides which window a form gets.
#pragma once

#include "platform/components/FormClass.h"
#include "platform/pictures/Bitmap.h"

#include <memory>
#include <string>

namespace porumeka {

class TForm;

class TNativeWindow {
public:
    TNativeWindow() = default;
    virtual ~TNativeWindow() = default;
    TNativeWindow(const TNativeWindow&) = delete;
    TNativeWindow& operator=(const TNativeWindow&) = delete;

    // The outer rectangle, caption and border included; Left and Top are
    // its top-left corner.
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetLeft(int left) = 0;
    virtual void SetTop(int top) = 0;
    // The client area's size, never under 1 x 1; the outer size follows
    // from it and the frame.
    virtual void SetClientSize(int width, int height) = 0;

    virtual bool Visible() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;

    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetBorderStyle(TBorderStyle style) = 0;
    virtual void SetStayOnTop(bool on) = 0;
    // The font asked for by its family's name, `pixelHeight` pixels high.
    virtual void SetFont(const std::string& family, int pixelHeight) = 0;
    // A 24-bit picture as the window's icon; an empty one leaves it as it is.
    virtual void SetIcon(const TBitmap& icon) = 0;
    // The dots per inch of the screen the window is laid out for: 96 where
    // the desktop scales windows itself.
    virtual int DotsPerInch() const { return 96; }

    // The client area's look changed: the window shows the form's client
    // bitmap afresh once it next paints.
    virtual void Invalidate() = 0;

    // Makes the window an ordinary framed window of the desktop, its client
    // area where it is, before its client area is captured or a box stands
    // over it. Once done, does nothing. May run the message loop (nested)
    // until the desktop shows the window so; timers tick meanwhile.
    virtual void Settle() = 0;
};

// The edge's window for `form`, made hidden; it shows the form's client
// bitmap and asks the form to close when the user asks the window to.
// Throws EOutOfResources when the window system gives no window.
std::unique_ptr<TNativeWindow> NewNativeWindow(TForm& form);

} // namespace porumeka
