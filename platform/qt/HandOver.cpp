#include "platform/qt/HandOver.h"

#include <QEventLoop>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace porumeka {

namespace {

// How long the manager may take to say how wide its frame is: mutter,
// framing the first window of a session, took 300 to 500 ms on a busy
// machine.
constexpr int kFrameAnswerLimitMs = 1000;
// How long the hand-over waits for the cover to reach the screen, at most.
constexpr int kCoverLimitMs = 1000;
// How long it waits for the framed window's first paint, and then for the
// screen to show it: a busy manager may take seconds to map and draw it,
// and the cover shows the same picture meanwhile, so the bound is only for
// a manager that never does.
constexpr int kShowLimitMs = 10000;
// How often the screen is looked at while a compositing manager draws: a
// frame of a 60 Hz screen.
constexpr int kLookEveryMs = 16;
// The band above the client area looked at when the manager did not say
// how wide its frame is.
constexpr int kUnknownFrameBand = 16;
// Without a frame to see, how long a compositing manager is given to draw
// the window once it has been painted: a guess, for managers that frame
// nothing.
constexpr int kFramelessDrawMs = 100;

} // namespace

TX11HandOver::TX11HandOver(QWidget& window, std::function<void()> remake)
    : window_(window), remake_(std::move(remake))
{
}

TX11HandOver::~TX11HandOver() = default;

void TX11HandOver::AskForFrame()
{
    if (question_ || frameKnown_)
        return;
    question_ = std::make_unique<TFrameExtentsQuestion>(window_.winId());
}

QMargins TX11HandOver::Frame()
{
    if (!frameKnown_) {
        AskForFrame();
        if (const std::optional<TFrameExtents> answer = question_->Answer(kFrameAnswerLimitMs)) {
            frame_ = *answer;
            frameAnswered_ = true;
        }
        question_.reset();
        frameKnown_ = true;
    }
    // Qt places and sizes the window in its own pixels, the server's
    // divided by the scale it draws at.
    const double ratio = window_.devicePixelRatioF();
    const auto own = [ratio](int pixels) { return int(std::lround(pixels / ratio)); };
    return QMargins(own(frame_.Left), own(frame_.Top), own(frame_.Right), own(frame_.Bottom));
}

bool TX11HandOver::GiveToManager(bool shown)
{
    if (!window_.testAttribute(Qt::WA_WState_Created)) {
        window_.setWindowFlag(Qt::X11BypassWindowManagerHint, false);
        return false;
    }
    const QRect client = window_.geometry();
    composited_ = CompositingManagerRuns();
    if (shown) {
        cover_ = std::make_unique<TX11Cover>(window_.winId());
        // A compositing manager puts the cover on the screen a frame or two
        // after it was mapped; the window leaves the screen next.
        if (cover_->Made())
            WaitUntil([this] { return cover_->Shown(); }, kCoverLimitMs, 1);
    }
    window_.setWindowFlag(Qt::X11BypassWindowManagerHint, false);
    // Weston takes a window that was made override-redirect, or a tool
    // window, for one that needs no managing, and its shell fails on the
    // box that is to belong to it: there the window is a new, ordinary
    // one. Elsewhere it keeps its native window, by which the desktop
    // knows it.
    const bool weston = WestonManages();
    if (weston)
        remake_();
    // Qt asks for static gravity after a move of the native window itself;
    // one that lands where the window already is doesn't count, hence the
    // detour, made while the window is unmapped and after the change of
    // flags has made it anew.
    window_.createWinId();
    if (weston)
        MakeOrdinaryWindow(window_.winId());
    if (QWindow* native = window_.windowHandle()) {
        native->setPosition(client.topLeft() + QPoint(1, 0));
        native->setPosition(client.topLeft());
    }
    AnswerNoSyncRequests(window_.winId());
    // Qt offers resizing to every window that has a caption, and some
    // managers then add a maximise box to a window of fixed size.
    AskForCloseBoxOnly(window_.winId());
    // Mapped in its frame before the program has painted it, the window
    // shows the still.
    if (cover_)
        cover_->Underlay(window_.winId());
    return true;
}

TScreenRect TX11HandOver::FrameBand(const TScreenRect& client) const
{
    if (!frameAnswered_)
        return OnScreen({client.X, client.Y - kUnknownFrameBand, client.Width, kUnknownFrameBand});
    const int widest = std::max({frame_.Left, frame_.Right, frame_.Top, frame_.Bottom});
    if (widest <= 0)
        return {};
    if (frame_.Top == widest)
        return OnScreen({client.X, client.Y - frame_.Top, client.Width, frame_.Top});
    if (frame_.Bottom == widest)
        return OnScreen({client.X, client.Y + client.Height, client.Width, frame_.Bottom});
    if (frame_.Left == widest)
        return OnScreen({client.X - frame_.Left, client.Y, frame_.Left, client.Height});
    return OnScreen({client.X + client.Width, client.Y, frame_.Right, client.Height});
}

void TX11HandOver::ShowManaged()
{
    // What the screen shows where the frame will be, before it is there.
    const TScreenRect band = composited_ && cover_ ? FrameBand(ScreenRectOf(window_.winId())) : TScreenRect{};
    const std::vector<std::uint32_t> before = ScreenPixels(band);
    window_.show();
    QEventLoop wait;
    paintWait_ = &wait;
    QTimer::singleShot(kShowLimitMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    const bool painted = !paintWait_;
    paintWait_ = nullptr;
    if (painted && composited_ && cover_) {
        // A compositing manager puts the framed window on the screen once it
        // has drawn it, which a busy one does long after it was painted,
        // and some fade a new window in: the cover goes once the screen
        // shows the frame, still.
        if (!before.empty()) {
            std::vector<std::uint32_t> last = before;
            WaitUntil(
                [&] {
                    std::vector<std::uint32_t> now = ScreenPixels(band);
                    const bool still = now != before && now == last;
                    last = std::move(now);
                    return still;
                },
                kShowLimitMs, kLookEveryMs);
        } else {
            WaitUntil([] { return false; }, kFramelessDrawMs, kFramelessDrawMs);
        }
    }
    // Without a compositing manager the server has drawn the painted
    // window by now.
    cover_.reset();
}

void TX11HandOver::Painted()
{
    QEventLoop* wait = paintWait_;
    if (!wait)
        return;
    paintWait_ = nullptr;
    // Shown again, framed, maybe over the cover: it stays on top until the
    // framed window is on the screen.
    if (cover_)
        cover_->Raise();
    // Once Qt has handed the painted picture to the server, right after
    // this.
    QTimer::singleShot(0, wait, &QEventLoop::quit);
}

bool TX11HandOver::WaitUntil(const std::function<bool()>& done, int limitMs, int everyMs)
{
    if (done())
        return true;
    QEventLoop loop;
    bool held = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) {
            held = true;
            loop.quit();
        }
    });
    look.start(everyMs);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return held;
}

} // namespace porumeka
