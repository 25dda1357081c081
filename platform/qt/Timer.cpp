// The Qt edge's system timer beneath the timer (platform/components/Timer.cpp).
#include "platform/components/Timer.h"

#include <QTimer>

namespace porumeka {

// Kept out of the shared header, so code that uses the timer needs no Qt.
struct TTimer::TSystemTimer {
    QTimer Timer;
};

TTimer::TTimer(TComponent* owner) : TDescribedTimer(owner), system_(std::make_unique<TSystemTimer>())
{
    // Qt's default coarse timer may be off by 5 percent of the interval.
    system_->Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&system_->Timer, &QTimer::timeout, [this] { Tick(); });
}

TTimer::~TTimer() = default;

bool TTimer::StartSystemTimer()
{
    system_->Timer.start(interval_);
    // start reports no failure here, so isActive is asked instead.
    return system_->Timer.isActive();
}

void TTimer::StopSystemTimer()
{
    system_->Timer.stop();
}

} // namespace porumeka
