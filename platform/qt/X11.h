// The few X11 calls that Qt has no words for. Off X11 they do nothing.
// Positions and sizes here are the X server's own pixels (device pixels),
// whatever scale Qt draws at.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace porumeka {

// Asks the window manager, through the Motif hints, for a caption with a
// close box and nothing else, and for no resizing: the window `window` (an
// X11 window id) may be moved and closed only. Takes effect as the window
// is next mapped.
void AskForCloseBoxOnly(std::uintptr_t window);

// Takes the X11 window `window` off the managers' sync requests
// (_NET_WM_SYNC_REQUEST) before it is mapped. Qt answers one only once it
// has painted anew, and KWin, which asks one of a window it maps, then
// shows the window only when its wait runs out, a second later, whenever
// Qt has nothing new to paint. A window of fixed size gains nothing from
// them.
void AnswerNoSyncRequests(std::uintptr_t window);

// Whether a compositing manager draws the screen: it shows a window that
// has just been mapped a frame or two later.
bool CompositingManagerRuns();

// Whether the window manager is Weston's (XWayland's). Weston takes a
// window made override-redirect, or a utility window (a tool window), for
// one that needs no managing, and its desktop shell fails, and Weston
// ends, on a box that belongs to one.
bool WestonManages();
// Makes the X11 window `window` an ordinary window of the desktop
// (_NET_WM_WINDOW_TYPE_NORMAL), whatever kind Qt made it; before it is
// mapped.
void MakeOrdinaryWindow(std::uintptr_t window);

// How far the frame a window manager draws around a window reaches beyond
// its client area on each side.
struct TFrameExtents {
    int Left = 0;
    int Right = 0;
    int Top = 0;
    int Bottom = 0;
};

// The frame extents a window manager gives a window, asked before the
// manager has taken the window (_NET_REQUEST_FRAME_EXTENTS). The question
// goes through a stand-in: a window of the manager's kind that carries a
// copy of the window's properties (its type, size hints, state, and the
// Motif hints of AskForCloseBoxOnly, which the window gets as it is handed
// over), so that the manager answers for the frame it will draw. Under a
// compositing manager the stand-in is shown too, drawn by the manager not
// at all, and the extents of its real frame are the answer.
class TFrameExtentsQuestion {
public:
    // Asks for the X11 window `window`; the answer is awaited in Answer.
    explicit TFrameExtentsQuestion(std::uintptr_t window);
    ~TFrameExtentsQuestion();
    TFrameExtentsQuestion(const TFrameExtentsQuestion&) = delete;
    TFrameExtentsQuestion& operator=(const TFrameExtentsQuestion&) = delete;

    // The manager's answer, waited for up to `limitMs` milliseconds; none
    // on every side without a manager, and nothing when the manager gave
    // no answer in time.
    std::optional<TFrameExtents> Answer(int limitMs);

private:
    std::uint32_t standIn_ = 0;
    bool rehearsed_ = false; // the stand-in is shown, unseen
    std::optional<TFrameExtents> answer_;
};

// The frame extents the manager has set on a window it manages
// (_NET_FRAME_EXTENTS); nothing before it has.
std::optional<TFrameExtents> FrameExtentsOf(std::uintptr_t window);

// A rectangle in screen pixels.
struct TScreenRect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    bool Empty() const { return Width <= 0 || Height <= 0; }
};

// Where the X11 window `window` lies on the screen, its border left out;
// empty when it isn't there.
TScreenRect ScreenRectOf(std::uintptr_t window);
// `rect` cut to the screen.
TScreenRect OnScreen(const TScreenRect& rect);
// The screen's pixels in `rect` as a person sees them (what a compositing
// manager has drawn), row by row; empty when they can't be read.
std::vector<std::uint32_t> ScreenPixels(const TScreenRect& rect);

// A still of what a window shows, kept on the screen while the window is
// unmapped and mapped again in a window manager's care: an
// override-redirect window over it whose background is the window's own
// pixels, copied by the X server, so that the server draws it the instant
// it maps it. The same still can be made the window's background as the
// manager maps it, so that nothing blank shows before the program has
// painted it.
class TX11Cover {
public:
    // Covers the X11 window `window` with a still of it. Shows nothing off
    // X11 or on a screen whose pixels it doesn't know.
    explicit TX11Cover(std::uintptr_t window);
    // Takes the cover down and gives the window its own background back.
    ~TX11Cover();
    TX11Cover(const TX11Cover&) = delete;
    TX11Cover& operator=(const TX11Cover&) = delete;

    // Whether there is a cover at all.
    bool Made() const { return window_ != 0; }
    // Whether the screen shows the cover now. One pixel of it differs from
    // the window's in the lowest bit of its blue, no difference a person
    // sees, and the screen is read there.
    bool Shown() const;
    // Makes the still the background of the X11 window `window`.
    void Underlay(std::uintptr_t window);
    // Puts the cover back on top, over a frame the manager has just raised.
    void Raise();

private:
    std::uint32_t window_ = 0;
    std::uint32_t pixmap_ = 0;
    std::uint32_t under_ = 0;
    int markX_ = 0; // the marked pixel on the screen
    int markY_ = 0;
    std::uint32_t mark_ = 0; // its value on the cover
    bool markable_ = false;
};

} // namespace porumeka
