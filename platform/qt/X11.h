// The few X11 calls that Qt has no words for. Off X11 they do nothing.
#pragma once

#include "platform/Bitmap.h"

#include <cstdint>

namespace porumeka {

// Asks the window manager, through the Motif hints, for a caption with a
// close box and nothing else, and for no resizing: the window `window` (an
// X11 window id) may be moved and closed only. Takes effect as the window
// is next mapped.
void AskForCloseBoxOnly(std::uintptr_t window);

// A still picture over a part of the screen, for the moment a window is
// unmapped and mapped again: an override-redirect window whose background
// is the picture, so the X server draws it the instant it maps it, before
// the window below goes, and nothing of the desktop shows through.
class TX11Cover {
public:
    // Shows the 24-bit `picture` with its top-left corner at (x, y) on the
    // screen. Shows nothing off X11 or on a screen it can't draw on.
    TX11Cover(const TBitmap& picture, int x, int y);
    ~TX11Cover();
    TX11Cover(const TX11Cover&) = delete;
    TX11Cover& operator=(const TX11Cover&) = delete;

    bool Shown() const { return window_ != 0; }

private:
    std::uint32_t window_ = 0;
    std::uint32_t pixmap_ = 0;
};

} // namespace porumeka
