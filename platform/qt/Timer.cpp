#include "platform/qt/Timer.h"

#include "platform/qt/Application.h"
#include "platform/Exception.h"

#include <QTimer>

namespace porumeka {

TTimer::TTimer(TComponent* owner) : TDescribedTimer(owner), timer_(std::make_unique<QTimer>())
{
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (!onTimer_)
            return;
        // Held by value: the handler may rebind or destroy the timer.
        TNotifyEvent handler = onTimer_;
        if (Application)
            Application->Dispatch([&] { handler(this); });
    });
}

TTimer::~TTimer() = default;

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
    timer_->stop();
    if (!enabled_ || interval_ <= 0 || !onTimer_)
        return;
    timer_->start(interval_);
    if (!timer_->isActive())
        throw EOutOfResources("タイマーを取得できません");
}

} // namespace porumeka
