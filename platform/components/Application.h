// The application object: start, title, main window, message loop, and the
// standard error box for every exception that leaves an event handler.
// Each edge supplies its start, its title and icon and its message loop
// (platform/qt/Application.cpp, platform/win32/Application.cpp).
#pragma once

#include "platform/components/Controls.h"

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace porumeka {

class TForm;

class TApplication : public TComponent {
public:
    // Starts the window system's side of the program; the one TApplication
    // of the process is reachable as `Application` from here on. Every
    // argument is the program's: the window system takes none of them.
    // Should the window system fail to start, the program says so in one
    // line on standard error and ends with status 1.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title);
    // The program's icon, a BMP among the resources: every window that
    // has none of its own carries it, the boxes shown before any window
    // included. (On Windows every window carries the program file's own
    // icon already.)
    void SetIcon(const std::string& resource);

    // Constructs a form owned by the application. `reference` refers to the
    // instance from the start of its construction, so that anything running
    // meanwhile reaches the window through it. The creation event runs once
    // the constructor has completed; after that the first form made becomes
    // the main window.
    template <class T>
    void CreateForm(T*& reference)
    {
        void* memory = ::operator new(sizeof(T));
        reference = static_cast<T*>(memory);
        try {
            new (memory) T(this);
        } catch (...) {
            ::operator delete(memory);
            reference = nullptr;
            throw;
        }
        FormConstructed(reference);
    }

    TForm* MainForm() const { return mainForm_; }

    // Shows the main window, then dispatches events until Terminate.
    void Run();
    // Ends the message loop (and any nested one) as soon as control returns
    // to it.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Runs an event handler. An exception that leaves it is shown in the
    // standard error box, and the program goes on.
    void Dispatch(const std::function<void()>& handler) noexcept;
    // Shows an exception in the standard error box: a platform exception by
    // its message (with the full-stop rule), any other with an empty text.
    void ShowException(std::exception_ptr error) noexcept;
    // The plain modal message box: the title as caption, no icon, one OK.
    void MessageBox(const std::string& text);

    // The command line after the program's name, empty items dropped.
    const std::vector<std::string>& Params() const { return params_; }

private:
    // What the edge keeps of its window system for the application's life.
    struct TEdgeState;

    void FormConstructed(TForm* form);

    std::unique_ptr<TEdgeState> edge_;
    std::string title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::vector<std::string> params_;
};

extern TApplication* Application;

// Before the application exists: a desktop that offers both Wayland and
// X11 is asked for X11, because the program positions its own window.
// Nothing to choose on Windows.
void PreferX11();

// Before the application exists, after PreferX11: whether the X display
// the application is to start on can be reached. When it can't (DISPLAY
// unset, or no server answers there), says in one line on standard error
// that Porumeka needs an X11 display and returns false; on a Wayland
// session without X11 it also says so, and what to install, in a box the
// user sees, and returns false when the box is closed. A platform other
// than X11 named in QT_QPA_PLATFORM (offscreen, wayland) is left to Qt.
// Always true on Windows, whose one window system is always there.
bool DisplayReachable();

} // namespace porumeka
