// The Win32 edge's part of the application object (platform/components/Application.cpp
// has the rest): the command line, the title, the Win32 message loop.
#include "platform/components/Application.h"

#include "platform/win32/CommandLine.h"
#include "platform/components/Form.h"

#include <windows.h>

namespace porumeka {

// Windows keeps nothing for the application's life.
struct TApplication::TEdgeState {};

// Windows has one window system, always there: nothing to choose or to
// check before the application.
void PreferX11() {}
bool DisplayReachable() { return true; }

// The items come from the process's own command line (GetCommandLineW),
// split by the program's rule; argc and argv, which the C runtime splits
// by other rules and in the code page, are unused.
TApplication::TApplication(int&, char**) : TComponent(nullptr)
{
    std::vector<std::string> items = SplitCommandLine(GetCommandLineW());
    if (!items.empty())
        params_.assign(items.begin() + 1, items.end());
    // The screen's own pixels on every monitor come from the program's
    // manifest (per-monitor DPI awareness): the window's bitmap is shown
    // one to one, laid out for the monitor's scale (TForm::DescriptionScale).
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

// Every window of the program, the boxes included, carries the program
// file's own icon (its resource): nothing is left to do.
void TApplication::SetIcon(const std::string&) {}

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

} // namespace porumeka
