#include "platform/qt/Application.h"

#include "platform/qt/Dialogs.h"
#include "platform/Exception.h"
#include "platform/qt/Form.h"
#include "platform/qt/FormDescription.h"
#include "platform/Jpeg.h"
#include "platform/qt/Shell.h"
#include "platform/qt/WindowNames.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

#include <cstdlib>

namespace porumeka {

TApplication* Application = nullptr;

void PreferX11()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((!platform || !*platform) && std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && *argv[i])
            params_.emplace_back(argv[i]);
    qt_ = std::make_unique<QApplication>(argc, argv);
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
    TJPEGImage::SetPaletteScreen(ScreenDepth() <= 8);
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

void TApplication::FormConstructed(TForm* form)
{
    form->DoCreate();
    if (!mainForm_)
        mainForm_ = form;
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

void TApplication::Dispatch(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

void TApplication::ShowException(std::exception_ptr error) noexcept
{
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        text = ErrorBoxText(e.Message());
    } catch (...) {
        text.clear();
    }
    try {
        ShowErrorBox(title_, text);
    } catch (...) {
        // Nothing more can be shown.
    }
}

void TApplication::MessageBox(const std::string& text)
{
    ShowPlainMessageBox(title_, text);
}

} // namespace porumeka
