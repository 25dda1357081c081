// The application object: start, title, main window, the Win32 message
// loop, and the standard error box for every exception that leaves an event
// handler. The same interface as the other edges'.
#pragma once

#include "platform/Controls.h"

#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace porumeka {

class TForm;

class TApplication : public TComponent {
public:
    // The one TApplication of the process is reachable as `Application`
    // from here on. The items come from the process's own command line
    // (GetCommandLineW), split by the program's rule; argc and argv, which
    // the C runtime splits by other rules and in the code page, are unused.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title);
    // The program's icon, a BMP among the resources. On Windows every
    // window of the program, the boxes included, carries the program
    // file's own icon (its resource), so this has nothing left to do.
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

    // Shows the main window, then dispatches messages until Terminate.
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
    void FormConstructed(TForm* form);

    std::string title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::vector<std::string> params_;
};

extern TApplication* Application;

// Windows has one window system, always there: nothing to choose or to
// check before the application.
inline void PreferX11() {}
inline bool DisplayReachable() { return true; }

} // namespace porumeka
