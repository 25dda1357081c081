#include "platform/qt/NativeWindow.h"

#include "platform/components/Form.h"

#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace porumeka {

// The top-level widget: shows the form's client-area bitmap and turns the
// close box, Escape and the close shortcut (Ctrl+W) into the form's Close.
class TWindowWidget : public QWidget {
public:
    explicit TWindowWidget(TQtWindow& window) : window_(window)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // A new native window in place of the old one, hidden, made with the
    // widget's flags as they are now.
    void Remake()
    {
        destroy(true, false);
        create();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TBitmap& client = window_.form_.ClientBitmap();
        if (client.Empty())
            return;
        const QImage image(client.Bits(), client.Width(), client.Height(), qsizetype(client.RowBytes()),
                           QImage::Format_BGR888);
        QPainter painter(this);
        painter.drawImage(0, 0, image);
        window_.handOver_.Painted();
    }

    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        window_.form_.CloseAsked();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Cancel) || event->matches(QKeySequence::Close)) {
            event->accept();
            window_.form_.CloseAsked();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    TQtWindow& window_;
};

std::unique_ptr<TNativeWindow> NewNativeWindow(TForm& form)
{
    return std::make_unique<TQtWindow>(form);
}

TQtWindow::TQtWindow(TForm& form)
    : form_(form), widget_(std::make_unique<TWindowWidget>(*this)), handOver_(*widget_, [this] { widget_->Remake(); })
{
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    widget_->setWindowFlag(Qt::X11BypassWindowManagerHint, true);
}

TQtWindow::~TQtWindow() = default;

TQtWindow& TQtWindow::Of(const TForm& form)
{
    return static_cast<TQtWindow&>(form.NativeWindow());
}

QWidget* TQtWindow::Widget() const
{
    return widget_.get();
}

void TQtWindow::SetCaption(const std::string& caption)
{
    widget_->setWindowTitle(QString::fromStdString(caption));
}

void TQtWindow::SetClientSize(int width, int height)
{
    widget_->setFixedSize(width, height);
}

void TQtWindow::Invalidate()
{
    widget_->update();
}

// The window's position is where it was last moved to. A window manager
// reports a move some time after it was asked for, and may report an older
// position in between; read back from the desktop, setting Top and then
// Left (or stepping along one axis) would undo the move before it. Before
// the first move, and once the manager has taken the window, the desktop's
// placement counts.
//
// The outer window is the framed one, caption and border included, even
// while the window slides unframed: its frame is the one the manager will
// draw around it, asked for before it is first shown, and its client area
// slides where that frame will hold it. Handed over, it is framed where it
// is, and nothing of it moves.
int TQtWindow::Left() const
{
    if (moved_)
        return requestedLeft_;
    return settled_ ? widget_->frameGeometry().x() : widget_->geometry().x() - FrameKnown().left();
}

int TQtWindow::Top() const
{
    if (moved_)
        return requestedTop_;
    return settled_ ? widget_->frameGeometry().y() : widget_->geometry().y() - FrameKnown().top();
}

// Before the first move the window is where the desktop put it, framed as
// far as the manager has said.
QMargins TQtWindow::FrameKnown() const
{
    return handOver_.FrameKnown() ? handOver_.Frame() : QMargins();
}

int TQtWindow::Width() const
{
    if (settled_)
        return widget_->frameGeometry().width();
    const QMargins frame = handOver_.Frame();
    return widget_->width() + frame.left() + frame.right();
}

int TQtWindow::Height() const
{
    if (settled_)
        return widget_->frameGeometry().height();
    const QMargins frame = handOver_.Frame();
    return widget_->height() + frame.top() + frame.bottom();
}

// The window is placed by setting Top and then Left. The native window
// moves once both have been given, or once the handler that gave one of
// them has returned: never to a corner in between, with the new Top and
// the old Left, that a person could see.
void TQtWindow::MoveTo(int left, int top, bool leftGiven)
{
    // The first placement comes once the window has its caption, kind and
    // hints from its description: the manager is asked for the frame now,
    // and answers while the program loads its picture.
    if (!settled_)
        handOver_.AskForFrame();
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

void TQtWindow::ApplyMove()
{
    if (!leftGiven_ && !topGiven_)
        return;
    leftGiven_ = topGiven_ = false;
    // Managed, the window is placed by its frame's corner; unframed, by its
    // client area's, inside the frame to come. Parked before the manager
    // has answered, it goes where it is without: nothing of it shows there.
    QPoint at(requestedLeft_, requestedTop_);
    if (!settled_) {
        const QMargins frame = FrameKnown();
        at += QPoint(frame.left(), frame.top());
    }
    widget_->move(at);
}

void TQtWindow::SetLeft(int left)
{
    MoveTo(left, Top(), true);
}

void TQtWindow::SetTop(int top)
{
    MoveTo(Left(), top, false);
}

bool TQtWindow::Visible() const { return widget_->isVisible(); }

void TQtWindow::Show()
{
    // Shown without having been placed, it asks now: the answer comes
    // while it waits for its first tick, which reckons with the frame.
    if (!settled_)
        handOver_.AskForFrame();
    ApplyMove();
    widget_->show();
}

void TQtWindow::Hide()
{
    widget_->hide();
}

void TQtWindow::Settle()
{
    if (settled_)
        return;
    settled_ = true;
    ApplyMove();
    const bool shown = widget_->isVisible();
    if (!handOver_.GiveToManager(shown))
        return;
    // The manager places the window from now on.
    moved_ = false;
    if (shown)
        handOver_.ShowManaged();
}

void TQtWindow::SetBorderStyle(TBorderStyle style)
{
    Qt::WindowFlags flags = widget_->windowFlags() & (Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    if (style == TBorderStyle::bsToolWindow)
        flags |= Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    else
        flags |= Qt::Window;
    widget_->setWindowFlags(flags);
}

void TQtWindow::SetStayOnTop(bool on)
{
    widget_->setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void TQtWindow::SetFont(const std::string& family, int pixelHeight)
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

void TQtWindow::SetIcon(const TBitmap& icon)
{
    const QIcon qicon = IconOf(icon);
    if (!qicon.isNull())
        widget_->setWindowIcon(qicon);
}

} // namespace porumeka
