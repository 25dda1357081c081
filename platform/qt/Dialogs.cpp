#include "platform/qt/Dialogs.h"

#include "platform/qt/Application.h"
#include "platform/qt/Form.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace porumeka {

namespace {

// The shown main window, over which a box must stand: it stays on top of
// other windows, and a window manager keeps a box above it only when the box
// belongs to it. Without one on the screen a box stands on its own, centred
// on the screen.
QWidget* OwnerWindow()
{
    if (!Application || !Application->MainForm())
        return nullptr;
    QWidget* main = Application->MainForm()->Widget();
    return main->isVisible() ? main : nullptr;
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
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setMaximumWidth(std::max(screen->geometry().width() / 2, 200));
    }
    bool ClosedByCloseBox() const { return closedByCloseBox_; }

protected:
    // Centred on the screen: Qt's own placement reckons with a frame of its
    // guessing.
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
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
