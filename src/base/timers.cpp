// Timer intervals of the main window.
#include "timers.h"

Timers::Timers(QObject* parent) : QObject(parent) {
    constexpr std::array<int, Count> intervals{1000, 10, 10000, 1000, 1000, 100};
    for (int i = 0; i < Count; ++i) {
        m_timers[i] = new QTimer(this);
        m_timers[i]->setInterval(intervals[i]);
        // One-second ticks must not drift into skipping a second of the nightly schedule.
        m_timers[i]->setTimerType(intervals[i] >= 1000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    }
}

void Timers::stopAll() {
    for (QTimer* t : m_timers)
        t->stop();
}
