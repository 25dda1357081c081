// The Qt edge's part of the application object (platform/components/Application.cpp
// has the rest): the Qt application, its title and icon, its event loop.
#include "platform/components/Application.h"

#include "platform/components/Form.h"
#include "platform/qt/NativeWindow.h"
#include "platform/qt/Resources.h"
#include "platform/qt/WindowNames.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef PORUMEKA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace porumeka {

namespace {

const char* const kNeedsDisplay = "Porumeka needs an X11 display (or XWayland)";

QtMessageHandler gQtHandler = nullptr;

// Qt's messages while the Qt application is made: a fatal one there means
// that no window system could be started.
void QtStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: the window system could not be started\n", kNeedsDisplay);
        std::_Exit(1);
    }
    if (gQtHandler)
        gQtHandler(type, context, message);
}

// A Wayland session without XWayland, as the desktop starts the program
// from its menu: the one line on standard error reaches no one there, so
// the same is said in a box shown through Qt's own Wayland platform (the
// package depends on it). Should that platform not start either, Qt's
// fatal message ends the process with the line alone.
void TellWaylandHasNoX11()
{
    std::fprintf(stderr, "%s: this Wayland session has no XWayland; install xwayland and turn it on\n", kNeedsDisplay);
    std::fflush(stderr);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    char name[] = "porumeka";
    char* argv[] = {name, nullptr};
    int argc = 1;
    gQtHandler = qInstallMessageHandler(QtStartMessage);
    QApplication qt(argc, argv);
    qInstallMessageHandler(gQtHandler);
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8("ポルメカ"),
                    QString::fromUtf8("ポルメカは X11 のディスプレイで動きますが、この Wayland のセッションには "
                                      "XWayland がありません。\n\nxwayland パッケージをインストールして、"
                                      "デスクトップの設定で XWayland を有効にしてください。"),
                    QMessageBox::Ok);
    box.exec();
}

} // namespace

void PreferX11()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((!platform || !*platform) && std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

bool DisplayReachable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool chosen = platform && *platform;
    const char* display = std::getenv("DISPLAY");
    const bool haveDisplay = display && *display;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (chosen && std::strncmp(platform, "xcb", 3) != 0)
        return true;
    if (!chosen && !haveDisplay && wayland && *wayland) {
        TellWaylandHasNoX11();
        return false;
    }
    if (!haveDisplay) {
        std::fprintf(stderr, "%s: DISPLAY is not set\n", kNeedsDisplay);
        return false;
    }
#ifdef PORUMEKA_HAVE_XCB
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!reached)
        std::fprintf(stderr, "%s: the display %s cannot be reached\n", kNeedsDisplay, display);
    return reached;
#else
    return true;
#endif
}

// What Qt is given, which must outlive the Qt application, and the Qt
// application.
struct TApplication::TEdgeState {
    std::string Name;
    char* Argv[2] = {};
    int Argc = 1;
    std::unique_ptr<QApplication> Qt;
};

// Qt is given the program's name alone, so that words such as -display or
// -platform name a picture like any other, and Qt takes the display from
// DISPLAY.
TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), edge_(std::make_unique<TEdgeState>())
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && *argv[i])
            params_.emplace_back(argv[i]);
    edge_->Name = argc > 0 && argv[0] && *argv[0] ? argv[0] : "porumeka";
    edge_->Argv[0] = edge_->Name.data();
    // Qt ends the process when no platform plugin starts; this says why in
    // the program's words instead of aborting.
    gQtHandler = qInstallMessageHandler(QtStartMessage);
    edge_->Qt = std::make_unique<QApplication>(edge_->Argc, edge_->Argv);
    qInstallMessageHandler(gQtHandler);
    // The application decides itself when the program ends: when its main
    // window closes, not when the last window happens to be hidden.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Application = this;
}

TApplication::~TApplication()
{
    // Forms go first, while the Qt application still exists.
    mainForm_ = nullptr;
    DestroyComponents();
    Application = nullptr;
}

void TApplication::Initialize()
{
    KeepX11WindowNamesInUtf8();
}

void TApplication::SetTitle(std::string title)
{
    title_ = std::move(title);
    QGuiApplication::setApplicationDisplayName(QString());
    QCoreApplication::setApplicationName(QString::fromStdString(title_));
}

void TApplication::SetIcon(const std::string& resource)
{
    QApplication::setWindowIcon(IconOf(ReadResourceBitmap(resource)));
}

void TApplication::Run()
{
    if (mainForm_ && !terminated_) {
        Dispatch([this] { mainForm_->Show(); });
    }
    if (!terminated_)
        QApplication::exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::exit(0);
}

} // namespace porumeka
