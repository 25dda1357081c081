// The timer: ticks every Interval milliseconds while Enabled and bound to a
// handler, delivered by whatever message loop runs, nested ones included.
// Each edge supplies the system timer beneath it (platform/qt/Timer.cpp,
// platform/win32/Timer.cpp).
#pragma once

#include "platform/components/FormDescription.h"

#include <memory>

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

private:
    // The edge's system timer, which calls Tick at every tick.
    struct TSystemTimer;

    // Stops the system timer, and starts it again while the timer is to run.
    void Update();
    // The edge's: sets the system timer going every Interval milliseconds
    // and says whether the system gave one; stops it, if it runs.
    bool StartSystemTimer();
    void StopSystemTimer();
    // Runs the bound handler as an event of the application.
    void Tick();

    std::unique_ptr<TSystemTimer> system_;
    TNotifyEvent onTimer_;
    int interval_ = 1000;
    bool enabled_ = true;
    int tag_ = 0;
};

} // namespace porumeka
