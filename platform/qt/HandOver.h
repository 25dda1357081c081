// The hand-over of a window that slid past the window manager into the
// manager's care. While it only moves, the form's window bypasses the
// manager (override-redirect): no manager pulls it onto the screen, holds it
// back or frames it late, so it is seen exactly where it is put. Handed
// over, it is an ordinary framed window with its client area where it was;
// what it showed stays on the screen meanwhile (TX11Cover, X11.h) until the
// framed window has shown it again.
#pragma once

#include "platform/pictures/Bitmap.h"

#include <QPoint>

#include <memory>

class QEventLoop;
class QWidget;

namespace porumeka {

class TX11Cover;

class TX11HandOver {
public:
    // The hand-over of the top-level `window`, which bypasses the manager
    // until GiveToManager.
    explicit TX11HandOver(QWidget& window);
    ~TX11HandOver();
    TX11HandOver(const TX11HandOver&) = delete;
    TX11HandOver& operator=(const TX11HandOver&) = delete;

    // Gives the window to the manager, which takes a window into its care
    // only as it is mapped: the window is unmapped and made anew, managed,
    // placed by its client area's corner (static gravity) so that the frame
    // grows around it, with a close box and nothing else. `shown` is what
    // the window shows while it is on the screen, and null while it is not:
    // a still of it covers the window from now until ShowManaged has shown
    // the window again. False when the window had no native window yet: it
    // is then managed from its first map on, and there is nothing to show.
    bool GiveToManager(const TBitmap* shown);
    // Maps the window again, in the manager's care, and runs the events
    // (input held back, timers ticking) until it has been painted, up to
    // 10 s for a manager slow to map it. Under a compositing manager, which
    // puts the framed window on the screen some time after it was painted,
    // the still then stays below the window up to 5 s, showing nothing once
    // the window is drawn over it.
    void ShowManaged();

    // The window's events that the hand-over follows.
    void Painted();
    void Moved();
    void Hidden();

private:
    // Runs the events for `ms` milliseconds or until `loop` quits.
    static void Pause(int ms, QEventLoop* loop = nullptr);
    void DropCover();

    QWidget& window_;
    bool composited_ = false;
    QEventLoop* repaintWait_ = nullptr; // while shown again: ends soon after the next paint
    std::unique_ptr<TX11Cover> cover_;  // the still over the window
    QPoint coverAt_;                    // where the cover shows the client area
    bool coverBelow_ = false;           // the cover is below the drawn window
};

} // namespace porumeka
