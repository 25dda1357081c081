/*
 * Polls every two milliseconds for an active modal message box, records what it shows, then
 * dismisses it, so that a test which opens one is not left waiting. The timer runs on the event
 * loop, including the nested loop a modal box spins, so the answer comes while the caller is still
 * inside its call. Records gather in seen_ until Clear.
 */
#include "app/tests/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdlib>

namespace porumeka::test {

TBoxAnswerer::TBoxAnswerer()
{
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The cast gives null without a modal widget and for a modal one of another class, so
        // other dialogs stay open.
        auto box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        TSeenBox seen;
        seen.caption = box->windowTitle().toStdString();
        seen.text = box->text().toStdString();
        seen.icon = int(box->icon());
        for (QAbstractButton* b : box->buttons())
            seen.buttons.push_back(b->text().toStdString());
        seen.width = box->width();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            seen.screenWidth = screen->geometry().width();
        // A long text is shown in a text field of the program's own in
        // place of Qt's label.
        auto* field = box->findChild<QTextEdit*>(QStringLiteral("porumeka_wrapped_text"));
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (field && field->isVisible()) {
            seen.shownText = field->toPlainText().toStdString();
            seen.textFits = field->document()->idealWidth() <= field->viewport()->width();
        } else if (label && label->isVisible()) {
            seen.shownText = label->text().toStdString();
            seen.textFits = label->minimumSizeHint().width() <= label->width();
        }
        // Stored before the click, whose handlers run at once.
        seen_.push_back(seen);
        if (QPushButton* def = box->defaultButton())
            def->click();
        else
            box->done(0);
    });
    timer_.start();
}

TBoxAnswerer::~TBoxAnswerer() = default;

} // namespace porumeka::test
