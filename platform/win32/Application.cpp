#include "platform/win32/Application.h"

#include "platform/Exception.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Form.h"
#include "platform/win32/Shell.h"

#include <windows.h>
// The member of that name, not the system macro.
#undef MessageBox

namespace porumeka {

TApplication* Application = nullptr;

TApplication::TApplication(int&, char**) : TComponent(nullptr)
{
    std::vector<std::string> items = SplitCommandLine(GetCommandLineW());
    if (!items.empty())
        params_.assign(items.begin() + 1, items.end());
    // The screen's own pixels: the window's bitmap is shown one to one,
    // whatever scaling the desktop applies to other programs.
    SetProcessDPIAware();
    Application = this;
}

TApplication::~TApplication()
{
    mainForm_ = nullptr;
    DestroyComponents();
    Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::SetTitle(std::string title)
{
    title_ = std::move(title);
}

void TApplication::SetIcon(const std::string&) {}

void TApplication::FormConstructed(TForm* form)
{
    form->DoCreate();
    if (!mainForm_)
        mainForm_ = form;
}

void TApplication::Run()
{
    if (mainForm_ && !terminated_)
        Dispatch([this] { mainForm_->Show(); });
    MSG message;
    while (!terminated_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::Terminate()
{
    terminated_ = true;
    // Ends this loop and, through the modal loops' own handling of the quit
    // message, any box running a nested one.
    PostQuitMessage(0);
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
