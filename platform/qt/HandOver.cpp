#include "platform/qt/HandOver.h"

#include "platform/qt/X11.h"

#include <QEventLoop>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace porumeka {

namespace {

// How long the hand-over waits for the framed window's first paint, at most.
constexpr int kRepaintLimitMs = 10000;
// How long the cover stays below the painted window under a compositing
// manager.
constexpr int kCoverUnderLimitMs = 5000;

} // namespace

TX11HandOver::TX11HandOver(QWidget& window) : window_(window) {}

TX11HandOver::~TX11HandOver() = default;

bool TX11HandOver::GiveToManager(const TBitmap* shown)
{
    if (!window_.testAttribute(Qt::WA_WState_Created)) {
        window_.setWindowFlag(Qt::X11BypassWindowManagerHint, false);
        return false;
    }
    const QRect client = window_.geometry();
    composited_ = CompositingManagerRuns();
    // What the window shows stays on the screen meanwhile, until the
    // framed window has shown it again.
    if (shown) {
        // Mapped by the time it is made: the server has drawn it.
        cover_ = std::make_unique<TX11Cover>(*shown, client.x(), client.y(), window_.winId());
        coverAt_ = client.topLeft();
        if (composited_)
            Pause(32); // until the compositing manager has put it on the screen
    }
    window_.setWindowFlag(Qt::X11BypassWindowManagerHint, false);
    // Qt asks for static gravity after a move of the native window itself;
    // one that lands where the window already is doesn't count, hence the
    // detour, made while the window is unmapped and after the change of
    // flags has made it anew.
    window_.createWinId();
    if (QWindow* native = window_.windowHandle()) {
        native->setPosition(client.topLeft() + QPoint(1, 0));
        native->setPosition(client.topLeft());
    }
    // Qt offers resizing to every window that has a caption, and some
    // managers then add a maximise box to a window of fixed size.
    AskForCloseBoxOnly(window_.winId());
    return true;
}

void TX11HandOver::ShowManaged()
{
    window_.show();
    // Until the window has been painted again and shown. A busy manager may
    // take seconds to map it; the cover shows the same picture meanwhile,
    // so the bound is only for a manager that never maps it.
    QEventLoop wait;
    repaintWait_ = &wait;
    Pause(kRepaintLimitMs, &wait);
    const bool painted = !repaintWait_;
    repaintWait_ = nullptr;
    if (!painted || !composited_ || !cover_) {
        cover_.reset();
        return;
    }
    // A compositing manager puts the framed window on the screen once it
    // has drawn it, which a busy one does long after it was painted, and
    // some fade a newly mapped window in. Below the frame, the cover shows
    // the same picture until then and nothing once the window is drawn
    // over it; it goes some time later.
    cover_->Lower(window_.winId());
    coverBelow_ = true;
    QTimer::singleShot(kCoverUnderLimitMs, &window_, [this] { DropCover(); });
}

void TX11HandOver::Painted()
{
    QEventLoop* wait = repaintWait_;
    if (!wait)
        return;
    // Shown again, framed, maybe over the cover: it stays on top until the
    // picture is on the screen.
    if (cover_)
        cover_->Raise();
    // A compositing manager puts the new picture on the screen a frame or
    // two after it was painted.
    QTimer::singleShot(50, wait, &QEventLoop::quit);
    repaintWait_ = nullptr;
}

// A cover left below the window once it was drawn shows nothing as long as
// the window stands over it; it goes as soon as the window moves off it or
// is hidden.
void TX11HandOver::Moved()
{
    if (coverBelow_ && window_.geometry().topLeft() != coverAt_)
        DropCover();
}

void TX11HandOver::Hidden()
{
    if (coverBelow_)
        DropCover();
}

void TX11HandOver::DropCover()
{
    cover_.reset();
    coverBelow_ = false;
}

// Input waits; timers run as in any modal loop.
void TX11HandOver::Pause(int ms, QEventLoop* loop)
{
    QEventLoop own;
    if (!loop)
        loop = &own;
    QTimer::singleShot(ms, loop, &QEventLoop::quit);
    loop->exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace porumeka
