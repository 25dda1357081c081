// The timer: ticks every Interval milliseconds while Enabled and bound to a
// handler, delivered by whatever message loop runs, nested ones included.
#pragma once

#include "platform/FormDescription.h"

#include <memory>

class QTimer;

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
    void Update();

    std::unique_ptr<QTimer> timer_;
    TNotifyEvent onTimer_;
    int interval_ = 1000;
    bool enabled_ = true;
    int tag_ = 0;
};

} // namespace porumeka
