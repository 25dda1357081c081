// The Win32 edge's system timer beneath the timer (platform/components/Timer.cpp):
// WM_TIMER on the owning form's window.
#include "platform/components/Timer.h"

#include "platform/components/Form.h"
#include "platform/win32/NativeWindow.h"

#include <windows.h>

#include <cstdint>
#include <map>

namespace porumeka {

namespace {

// The running timers by their system timer's id.
std::map<std::uintptr_t, TTimer*>& Running()
{
    static std::map<std::uintptr_t, TTimer*> running;
    return running;
}

} // namespace

struct TTimer::TSystemTimer {
    // Runs the handler of the live timer whose system timer `id` ticked.
    static void CALLBACK Proc(HWND, UINT, UINT_PTR id, DWORD)
    {
        auto it = Running().find(id);
        if (it != Running().end())
            it->second->Tick();
    }

    HWND Window = nullptr; // the window the system timer is set on
    UINT_PTR Id = 0;       // the system timer, 0 while stopped
};

TTimer::TTimer(TComponent* owner) : TDescribedTimer(owner), system_(std::make_unique<TSystemTimer>()) {}

TTimer::~TTimer()
{
    StopSystemTimer();
}

void TTimer::StopSystemTimer()
{
    if (system_->Id == 0)
        return;
    KillTimer(system_->Window, system_->Id);
    Running().erase(system_->Id);
    system_->Id = 0;
}

bool TTimer::StartSystemTimer()
{
    // On the owning form's window, with this timer's address as its id; a
    // timer without a form gets a thread timer of the system's numbering.
    TForm* form = dynamic_cast<TForm*>(Owner());
    const HWND window = form ? TWin32Window::Of(*form).Window() : nullptr;
    const UINT_PTR id = SetTimer(window, reinterpret_cast<UINT_PTR>(this), UINT(interval_), TSystemTimer::Proc);
    if (id == 0)
        return false;
    system_->Window = window;
    system_->Id = window ? reinterpret_cast<UINT_PTR>(this) : id;
    Running()[system_->Id] = this;
    return true;
}

} // namespace porumeka
