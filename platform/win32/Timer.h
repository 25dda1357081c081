// The timer: ticks every Interval milliseconds while Enabled and bound to a
// handler, delivered by whatever message loop runs, nested ones included
// (WM_TIMER on the owning form's window).
#pragma once

#include "platform/FormDescription.h"

#include <cstdint>

namespace porumeka {

class TTimer : public TDescribedTimer {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    int Interval() const { return interval_; }
    void SetInterval(int milliseconds) override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) override;
    int Tag() const { return tag_; }
    void SetTag(int tag) override { tag_ = tag; }

    // Binding a handler starts the timer when it is enabled. Throws
    // EOutOfResources "タイマーを取得できません" when the system gives none.
    void SetOnTimer(TNotifyEvent handler) override;

    // Runs the handler for the system timer `id`, if it is a live timer's.
    static void Deliver(std::uintptr_t id);

private:
    void Stop();
    void Update();

    TNotifyEvent onTimer_;
    int interval_ = 1000;
    bool enabled_ = true;
    int tag_ = 0;
    std::uintptr_t window_ = 0; // the window the system timer is set on
    std::uintptr_t id_ = 0;     // the system timer, 0 while stopped
};

} // namespace porumeka
