#include "platform/qt/Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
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

bool FileExists(const std::string& path)
{
    std::string name = path;
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    struct stat st {};
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int LocalMinute()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char digits[8] = {};
    std::strftime(digits, sizeof digits, "%M", &local);
    return std::atoi(digits);
}

} // namespace porumeka
