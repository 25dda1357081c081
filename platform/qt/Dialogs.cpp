#include "platform/components/Dialogs.h"

#include "platform/components/Application.h"
#include "platform/components/Form.h"
#include "platform/qt/NativeWindow.h"
#include "platform/qt/X11.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace porumeka {

namespace {

// The shown main window, over which a box must stand: it stays on top of
// other windows, and a window manager keeps a box above it only when the box
// belongs to it, so it settles first (TForm::Settle). Without one on the
// screen a box stands on its own, centred on the screen.
QWidget* OwnerWindow()
{
    if (!Application || !Application->MainForm())
        return nullptr;
    TQtWindow& main = TQtWindow::Of(*Application->MainForm());
    if (!main.Visible())
        return nullptr;
    main.Settle();
    return main.Widget();
}

// A message box that tells a close through its close box apart from the
// Escape key, and stays above the always-on-top frame window.
class TMessageBox : public QMessageBox {
public:
    TMessageBox(const std::string& caption, const std::string& text, QMessageBox::Icon icon)
        : QMessageBox(OwnerWindow())
    {
        setWindowTitle(QString::fromStdString(caption));
        setText(QString::fromStdString(text));
        setIcon(icon);
        setTextFormat(Qt::PlainText);
        setWindowFlag(Qt::WindowStaysOnTopHint);
        setWindowModality(Qt::ApplicationModal);
        setMaximumWidth(MaximumWidth());
    }
    bool ClosedByCloseBox() const { return closedByCloseBox_; }

protected:
    // Centred on the screen: Qt's own placement reckons with a frame of its
    // guessing.
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        // Shown before it is mapped: on the screen as soon as the manager
        // maps it.
        if (!event->spontaneous())
            AnswerNoSyncRequests(winId());
        FitToHalfTheScreen();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            const QSize outer = frameGeometry().size();
            move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
        }
    }

    void closeEvent(QCloseEvent* event) override
    {
        closedByCloseBox_ = event->spontaneous();
        QMessageBox::closeEvent(event);
    }

private:
    // Qt wraps the text at word boundaries only, so that a word wider than
    // half the screen (a long path has no blank) widens the box up to the
    // whole screen and is cut off there. Such a text is shown instead in a
    // text field of its own where Qt's label was, broken at blanks where it
    // can be and anywhere else where not, at half the screen's width; it
    // scrolls when it is taller than the screen leaves room for. Qt's label
    // stays, hidden, and keeps the text as given: the box's text and what
    // Ctrl+C copies.
    void FitToHalfTheScreen()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (!screen || !label || !grid || field_ || width() <= MaximumWidth())
            return;
        const int index = grid->indexOf(label);
        if (index < 0)
            return;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);

        field_ = new QTextEdit(this);
        field_->setObjectName(QStringLiteral("porumeka_wrapped_text"));
        field_->setReadOnly(true);
        field_->setTextInteractionFlags(label->textInteractionFlags());
        field_->setFocusPolicy(Qt::NoFocus);
        field_->setFrameShape(QFrame::NoFrame);
        field_->viewport()->setAutoFillBackground(false);
        QPalette palette = field_->palette();
        palette.setColor(QPalette::Text, label->palette().color(QPalette::WindowText));
        field_->setPalette(palette);
        field_->setFont(label->font());
        field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        field_->setLineWrapMode(QTextEdit::WidgetWidth);
        field_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        field_->document()->setDocumentMargin(0);
        field_->setPlainText(label->text());
        label->hide();
        grid->addWidget(field_, row, column, rows, columns);
        field_->show();

        // What the box needs beside and around the text: its layout's
        // least size with the field at a trial size, less that size.
        const QSize trial(200, 1);
        field_->setFixedSize(trial);
        grid->invalidate();
        const QSize around = grid->totalMinimumSize() - trial;
        const int textWidth = std::max(MaximumWidth() - around.width(), 50);
        field_->document()->setTextWidth(textWidth);
        int textHeight = int(std::ceil(field_->document()->size().height()));
        // Room for a window manager's frame above and below.
        const int room = std::max(screen->geometry().height() - around.height() - 64, 50);
        if (textHeight > room) {
            textHeight = room;
            field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        field_->setFixedSize(textWidth, textHeight);

        // Qt sizes the box anew from its layout, which now holds the field.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &request);
    }

    // Half the screen's width, for the box without the frame a window
    // manager may add.
    static int MaximumWidth()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? std::max(screen->geometry().width() / 2, 200) : 200;
    }

    QTextEdit* field_ = nullptr;
    bool closedByCloseBox_ = false;
};

void ShowOk(const std::string& caption, const std::string& text, QMessageBox::Icon icon)
{
    TMessageBox box(caption, text, icon);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace

void ShowMessage(const std::string& text)
{
    ShowOk(Application ? Application->Title() : std::string(), text, QMessageBox::NoIcon);
}

int ConfirmationDlg(const std::string& text)
{
    TMessageBox box("確認", text, QMessageBox::Question);
    QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    if (box.ClosedByCloseBox())
        return mrCancel;
    if (box.clickedButton() == yes)
        return mrYes;
    if (box.clickedButton() == no)
        return mrNo;
    return mrCancel;
}

void ShowErrorBox(const std::string& caption, const std::string& text)
{
    ShowOk(caption, text, QMessageBox::Critical);
}

void ShowPlainMessageBox(const std::string& caption, const std::string& text)
{
    ShowOk(caption, text, QMessageBox::NoIcon);
}

} // namespace porumeka
