#include "platform/win32/Timer.h"

#include "platform/Exception.h"
#include "platform/win32/Application.h"
#include "platform/win32/Form.h"

#include <windows.h>

#include <map>

namespace porumeka {

namespace {

// The running timers by their system timer's id.
std::map<std::uintptr_t, TTimer*>& Running()
{
    static std::map<std::uintptr_t, TTimer*> running;
    return running;
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    TTimer::Deliver(id);
}

} // namespace

TTimer::TTimer(TComponent* owner) : TDescribedTimer(owner) {}

TTimer::~TTimer()
{
    Stop();
}

void TTimer::SetInterval(int milliseconds)
{
    interval_ = milliseconds;
    Update();
}

void TTimer::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    onTimer_ = std::move(handler);
    Update();
}

void TTimer::Stop()
{
    if (id_ == 0)
        return;
    KillTimer(reinterpret_cast<HWND>(window_), id_);
    Running().erase(id_);
    id_ = 0;
}

void TTimer::Update()
{
    Stop();
    if (!enabled_ || interval_ <= 0 || !onTimer_)
        return;
    // On the owning form's window, with this timer's address as its id; a
    // timer without a form gets a thread timer of the system's numbering.
    TForm* form = dynamic_cast<TForm*>(Owner());
    const HWND window = form ? reinterpret_cast<HWND>(form->Handle()) : nullptr;
    const UINT_PTR id = SetTimer(window, reinterpret_cast<UINT_PTR>(this), UINT(interval_), TimerProc);
    if (id == 0)
        throw EOutOfResources("タイマーを取得できません");
    window_ = reinterpret_cast<std::uintptr_t>(window);
    id_ = window ? reinterpret_cast<UINT_PTR>(this) : id;
    Running()[id_] = this;
}

void TTimer::Deliver(std::uintptr_t id)
{
    auto it = Running().find(id);
    if (it == Running().end())
        return;
    TTimer* timer = it->second;
    if (!timer->onTimer_)
        return;
    // Held by value: the handler may rebind or destroy the timer.
    TNotifyEvent handler = timer->onTimer_;
    if (Application)
        Application->Dispatch([&] { handler(timer); });
}

} // namespace porumeka
