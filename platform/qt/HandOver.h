// The hand-over of a window that slid past the window manager into the
// manager's care. While it only moves, the form's window bypasses the
// manager (override-redirect): no manager pulls it onto the screen, holds it
// back or frames it late, so it is seen exactly where it is put. Handed
// over, it is an ordinary framed window with its client area where it was
// and the frame where the program reckoned it would be: the manager is
// asked before the window is first shown how wide a frame it will draw.
// What the window showed stays on the screen meanwhile (TX11Cover, X11.h)
// until the screen shows the framed window; the hand-over ends only then,
// so that whatever the program shows next (the box over the window) is
// above everything of it at once.
#pragma once

#include "platform/qt/X11.h"

#include <QMargins>

#include <functional>
#include <memory>

class QEventLoop;
class QWidget;

namespace porumeka {

class TX11HandOver {
public:
    // The hand-over of the top-level `window`, which bypasses the manager
    // until GiveToManager; `remake` gives it a new native window, hidden.
    TX11HandOver(QWidget& window, std::function<void()> remake);
    ~TX11HandOver();
    TX11HandOver(const TX11HandOver&) = delete;
    TX11HandOver& operator=(const TX11HandOver&) = delete;

    // Asks the manager how wide the frame it will draw around the window
    // is to be; the window's native window is made (hidden) for that. Once
    // asked, does nothing.
    void AskForFrame();
    // That frame in the window's own (Qt's) pixels, asked for if it was not
    // yet and waited for up to a second the first time: none without a
    // manager, and none when the manager gave no answer (the frame then
    // grows around the client area as the window is handed over).
    QMargins Frame();
    // Whether Frame has its answer, and so returns at once.
    bool FrameKnown() const { return frameKnown_; }

    // Gives the window to the manager, which takes a window into its care
    // only as it is mapped: the window is unmapped and made anew (under
    // Weston a new native window of the ordinary kind: Weston leaves a tool
    // window, or one made override-redirect, unmanaged, and its shell fails
    // on the box that belongs to it), managed, placed by its client area's
    // corner (static gravity) so that the frame
    // grows around it, with a close box and nothing else. With `shown`, a
    // still of the window covers it from now until ShowManaged has shown
    // it again; the window leaves the screen only once the still is on it.
    // False when the window had no native window yet: it is then managed
    // from its first map on, and there is nothing to show.
    bool GiveToManager(bool shown);
    // Maps the window again, in the manager's care, and runs the events
    // (input held back, timers ticking) until the screen shows the framed
    // window: as soon as it has been painted without a compositing manager;
    // with one, once the frame is on the screen and has stopped changing (a
    // manager may fade a new window in). Bounded for a manager that never
    // maps or draws it.
    void ShowManaged();

    // The window has painted itself.
    void Painted();

private:
    // Runs the events, input held back and timers ticking, until `done`
    // holds, asked every `everyMs` milliseconds, or `limitMs` milliseconds
    // have passed; whether it held.
    static bool WaitUntil(const std::function<bool()>& done, int limitMs, int everyMs);
    // The part of the screen the frame will cover on its widest side, in
    // screen pixels, around the client area `client`.
    TScreenRect FrameBand(const TScreenRect& client) const;

    QWidget& window_;
    std::function<void()> remake_;
    std::unique_ptr<TFrameExtentsQuestion> question_;
    bool frameKnown_ = false;
    bool frameAnswered_ = false;
    TFrameExtents frame_; // screen pixels
    bool composited_ = false;
    QEventLoop* paintWait_ = nullptr; // while shown again: ends after the next paint
    std::unique_ptr<TX11Cover> cover_;
};

} // namespace porumeka
