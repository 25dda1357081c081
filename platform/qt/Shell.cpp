#include "platform/components/Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <csignal>
#include <spawn.h>
#include <unistd.h>

namespace porumeka {

void MessageBeep()
{
    QApplication::beep();
}

// X11 has no owner for what the opener shows.
void OpenAddress(const std::string& address, const TForm&)
{
    // xdg-open, the desktop's opener, takes the address's bytes as its one
    // argument, found on PATH and started straight, with no shell between.
    // It runs in a session of its own, so that it and the browser it starts
    // outlive the program and its terminal.
    std::string program = "xdg-open";
    std::string argument = address;
    char* const arguments[] = {program.data(), argument.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    // Only where there is no xdg-open, Qt's own way, which goes by a parsed
    // form of the address.
    if (error != 0)
        QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::TolerantMode));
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
