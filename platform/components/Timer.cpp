// The timer's part that is the same on every edge, built into the edge's
// target beside the edge's system timer.
#include "platform/components/Timer.h"

#include "platform/components/Application.h"
#include "platform/system/Exception.h"

namespace porumeka {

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

void TTimer::Update()
{
    StopSystemTimer();
    if (!enabled_ || interval_ <= 0 || !onTimer_)
        return;
    if (!StartSystemTimer())
        throw EOutOfResources("タイマーを取得できません");
}

void TTimer::Tick()
{
    if (!onTimer_)
        return;
    // Held by value: the handler may rebind or destroy the timer.
    TNotifyEvent handler = onTimer_;
    if (Application)
        Application->Dispatch([&] { handler(this); });
}

} // namespace porumeka
