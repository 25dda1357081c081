#include "platform/qt/Form.h"

#include "platform/components/Application.h"
#include "platform/qt/Resources.h"
#include "platform/components/Timer.h"
#include "platform/qt/X11.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace porumeka {

// The native window: shows the client-area bitmap and turns the close box,
// Escape and the close shortcut (Ctrl+W) into the form's Close.
class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TForm& form) : form_(form)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TBitmap& client = form_.ClientBitmap();
        if (client.Empty())
            return;
        const QImage image(client.Bits(), client.Width(), client.Height(), qsizetype(client.RowBytes()),
                           QImage::Format_BGR888);
        QPainter painter(this);
        painter.drawImage(0, 0, image);
        if (QEventLoop* wait = form_.repaintWait_) {
            // Shown again, framed, maybe over the cover: it stays on top
            // until the picture is on the screen.
            if (form_.cover_)
                form_.cover_->Raise();
            // A compositing manager puts the new picture on the screen a
            // frame or two after it was painted.
            QTimer::singleShot(50, wait, &QEventLoop::quit);
            form_.repaintWait_ = nullptr;
        }
    }

    // A cover left below the window once it was drawn shows nothing as long
    // as the window stands over it; it goes as soon as the window moves
    // off it or is hidden.
    void moveEvent(QMoveEvent*) override
    {
        if (form_.coverBelow_ && geometry().topLeft() != form_.coverAt_)
            form_.DropCover();
    }

    void hideEvent(QHideEvent*) override
    {
        if (form_.coverBelow_)
            form_.DropCover();
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The form decides what closing means.
        event->ignore();
        if (Application)
            Application->Dispatch([this] { form_.Close(); });
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Cancel) || event->matches(QKeySequence::Close)) {
            event->accept();
            if (Application)
                Application->Dispatch([this] { form_.Close(); });
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    TForm& form_;
};

TForm::TForm(TComponent* owner, const TFormClass& formClass)
    : TDescribedForm(owner), widget_(std::make_unique<TFormWidget>(*this))
{
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    widget_->setWindowFlag(Qt::X11BypassWindowManagerHint, true);
    canvas_ = TCanvas([this]() -> TBitmap& {
        ClientBitmap();
        return client_;
    }, {});
    ReadFormDescription(*this, formClass, ReadResource);
}

TForm::~TForm()
{
    // Controls go before the native window.
    DestroyComponents();
    controls_.clear();
}

void TForm::SetCaption(std::string caption)
{
    caption_ = std::move(caption);
    widget_->setWindowTitle(QString::fromStdString(caption_));
}

void TForm::ApplyFixedSize()
{
    widget_->setFixedSize(std::max(clientWidth_, 1), std::max(clientHeight_, 1));
}

void TForm::Relayout()
{
    for (TControl* control : controls_)
        control->ParentResized(clientWidth_, clientHeight_);
    dirty_ = true;
    ApplyFixedSize();
    widget_->update();
}

// The window's position is where it was last moved to. A window manager
// reports a move some time after it was asked for, and may report an older
// position in between; read back from the desktop, setting Top and then
// Left (or stepping along one axis) would undo the move before it. Before
// the first move the desktop's placement counts.
int TForm::Left() const { return moved_ ? requestedLeft_ : widget_->frameGeometry().x(); }
int TForm::Top() const { return moved_ ? requestedTop_ : widget_->frameGeometry().y(); }

int TForm::Width() const { return widget_->frameGeometry().width(); }
int TForm::Height() const { return widget_->frameGeometry().height(); }

// The window is placed by setting Top and then Left. The native window
// moves once both have been given, or once the handler that gave one of
// them has returned: never to a corner in between, with the new Top and
// the old Left, that a person could see.
void TForm::MoveTo(int left, int top, bool leftGiven)
{
    requestedLeft_ = left;
    requestedTop_ = top;
    moved_ = true;
    (leftGiven ? leftGiven_ : topGiven_) = true;
    if (leftGiven_ && topGiven_) {
        ApplyMove();
        return;
    }
    if (movePending_)
        return;
    movePending_ = true;
    QTimer::singleShot(0, widget_.get(), [this] {
        movePending_ = false;
        ApplyMove();
    });
}

void TForm::ApplyMove()
{
    if (!leftGiven_ && !topGiven_)
        return;
    leftGiven_ = topGiven_ = false;
    widget_->move(requestedLeft_, requestedTop_);
}

void TForm::SetLeft(int left)
{
    MoveTo(left, Top(), true);
}

void TForm::SetTop(int top)
{
    MoveTo(Left(), top, false);
}

bool TForm::Visible() const { return widget_->isVisible(); }

void TForm::Show()
{
    ApplyMove();
    widget_->show();
}

void TForm::Hide()
{
    widget_->hide();
}

TCanvas& TForm::Canvas()
{
    Settle();
    return canvas_;
}

namespace {

// How long settling waits for the framed window's first paint, at most.
constexpr int kRepaintLimitMs = 10000;
// How long the cover stays below the painted window under a compositing
// manager.
constexpr int kCoverUnderLimitMs = 5000;

} // namespace

void TForm::Settle()
{
    if (settled_)
        return;
    settled_ = true;
    ApplyMove();
    if (!widget_->testAttribute(Qt::WA_WState_Created)) {
        widget_->setWindowFlag(Qt::X11BypassWindowManagerHint, false);
        return;
    }
    // The manager takes a window into its care only as it is mapped. The
    // client area stays where it is: placed by its own corner, not by the
    // frame's, the window asks for static gravity, and the manager grows
    // the frame around it rather than pushing it down by the caption.
    const bool shown = widget_->isVisible();
    const QRect client = widget_->geometry();
    const bool composited = CompositingManagerRuns();
    // What the window shows stays on the screen meanwhile, until the
    // framed window has shown it again.
    if (shown) {
        // Mapped by the time it is made: the server has drawn it.
        cover_ = std::make_unique<TX11Cover>(ClientBitmap(), client.x(), client.y(), widget_->winId());
        coverAt_ = client.topLeft();
        if (composited)
            Pause(32); // until the compositing manager has put it on the screen
    }
    widget_->setWindowFlag(Qt::X11BypassWindowManagerHint, false);
    // Qt asks for static gravity after a move of the native window itself;
    // one that lands where the window already is doesn't count, hence the
    // detour, made while the window is unmapped and after the change of
    // flags has made it anew.
    widget_->createWinId();
    if (QWindow* window = widget_->windowHandle()) {
        window->setPosition(client.topLeft() + QPoint(1, 0));
        window->setPosition(client.topLeft());
    }
    // Qt offers resizing to every window that has a caption, and some
    // managers then add a maximise box to a window of fixed size.
    AskForCloseBoxOnly(widget_->winId());
    moved_ = false;
    if (!shown)
        return;
    widget_->show();
    // Until the window has been painted again and shown. A busy manager may
    // take seconds to map it; the cover shows the same picture meanwhile,
    // so the bound is only for a manager that never maps it.
    QEventLoop wait;
    repaintWait_ = &wait;
    Pause(kRepaintLimitMs, &wait);
    const bool painted = !repaintWait_;
    repaintWait_ = nullptr;
    if (!painted || !composited) {
        cover_.reset();
        return;
    }
    // A compositing manager puts the framed window on the screen once it
    // has drawn it, which a busy one does long after it was painted, and
    // some fade a newly mapped window in. Below the frame, the cover shows
    // the same picture until then and nothing once the window is drawn
    // over it; it goes some time later.
    cover_->Lower(widget_->winId());
    coverBelow_ = true;
    QTimer::singleShot(kCoverUnderLimitMs, widget_.get(), [this] { DropCover(); });
}

void TForm::DropCover()
{
    cover_.reset();
    coverBelow_ = false;
}

// Runs the events for `ms` milliseconds or until `loop` quits. Input waits;
// timers run as in any modal loop.
void TForm::Pause(int ms, QEventLoop* loop)
{
    QEventLoop own;
    if (!loop)
        loop = &own;
    QTimer::singleShot(ms, loop, &QEventLoop::quit);
    loop->exec(QEventLoop::ExcludeUserInputEvents);
}

QWidget* TForm::Widget() const
{
    return widget_.get();
}

std::uintptr_t TForm::Handle()
{
    return std::uintptr_t(widget_->winId());
}

void TForm::ControlChanged()
{
    dirty_ = true;
    widget_->update();
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    Qt::WindowFlags flags = widget_->windowFlags() & (Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    if (style == TBorderStyle::bsToolWindow)
        flags |= Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    else
        flags |= Qt::Window;
    widget_->setWindowFlags(flags);
}

void TForm::SetStayOnTop(bool on)
{
    widget_->setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void TForm::SetFontName(const std::string& family, int pixelHeight)
{
    QFont font(QString::fromStdString(family));
    font.setPixelSize(pixelHeight);
    widget_->setFont(font);
}

QIcon IconOf(const TBitmap& icon)
{
    TBitmap rgb = icon;
    rgb.ConvertTo24();
    if (rgb.Empty())
        return QIcon();
    const QImage image(rgb.Bits(), rgb.Width(), rgb.Height(), qsizetype(rgb.RowBytes()), QImage::Format_BGR888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

void TForm::SetIconBitmap(const TBitmap& icon)
{
    const QIcon qicon = IconOf(icon);
    if (!qicon.isNull())
        widget_->setWindowIcon(qicon);
}

} // namespace porumeka
