#include "platform/qt/Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <unistd.h>

namespace porumeka {

void MessageBeep()
{
    QApplication::beep();
}

void OpenAddress(const std::string& address)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::TolerantMode));
}

int ScreenWidth()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int ScreenHeight()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

int ScreenDepth()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->depth() : 24;
}

std::string ProgramFilePath()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n > 0 && std::size_t(n) < path.size()) {
        path.resize(std::size_t(n));
        return path;
    }
    return QCoreApplication::applicationFilePath().toStdString();
}

} // namespace porumeka
