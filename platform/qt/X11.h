// The few X11 calls that Qt has no words for. Off X11 they do nothing.
#pragma once

#include "platform/pictures/Bitmap.h"

#include <cstdint>

namespace porumeka {

// Asks the window manager, through the Motif hints, for a caption with a
// close box and nothing else, and for no resizing: the window `window` (an
// X11 window id) may be moved and closed only. Takes effect as the window
// is next mapped.
void AskForCloseBoxOnly(std::uintptr_t window);

// Whether a compositing manager draws the screen: it shows a window that
// has just been mapped a frame or two later.
bool CompositingManagerRuns();

// A still picture of a window's client area, kept on the screen while the
// window is unmapped and mapped again: an override-redirect window above it
// whose background is the picture, so that the X server draws it the
// instant it maps it, and the same picture as the window's own background,
// so that the server fills the window with it as the window manager maps
// it (in a frame it may raise above the cover) before the program has
// painted it. Nothing of the desktop or of an empty frame shows through.
class TX11Cover {
public:
    // Shows the 24-bit `picture` with its top-left corner at (x, y) on the
    // screen, over and in the X11 window `under`. Shows nothing off X11
    // or on a screen it can't draw on.
    TX11Cover(const TBitmap& picture, int x, int y, std::uintptr_t under);
    // Takes the cover down and gives the window its own background back.
    ~TX11Cover();
    // Puts the cover back on top, over a frame the manager has just raised.
    void Raise();
    // Puts the cover just below the top-level window that holds the X11
    // window `window` (the manager's frame around it, if any): the screen
    // shows the window wherever the window is drawn, the cover elsewhere.
    void Lower(std::uintptr_t window);
    TX11Cover(const TX11Cover&) = delete;
    TX11Cover& operator=(const TX11Cover&) = delete;

private:
    std::uint32_t window_ = 0;
    std::uint32_t pixmap_ = 0;
    std::uint32_t under_ = 0;
};

} // namespace porumeka
