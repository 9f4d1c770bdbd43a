// Daily schedule ticks.
#include "posts/daily_schedule.h"

DailySchedule::DailySchedule(Clock clock, QObject* parent) : QObject(parent), m_clock(std::move(clock)) {
    m_timer.setInterval(1000);
    // One-second ticks must not drift into skipping a second of the night.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(m_clock()); });
    m_lastTick = m_clock();
}

void DailySchedule::stop() {
    m_timer.stop();
    m_owed.clear();
}

void DailySchedule::start() {
    m_timer.start();
}

QDate DailySchedule::countingDay(const QDateTime& now) {
    return now.addSecs(-QTime(0, 0).secsTo(kResetAt)).date();
}

bool DailySchedule::due(const QTime& at, const QDateTime& now) const {
    // The latest occurrence of that second at or before now.
    const QDate day = now.time() >= at ? now.date() : now.date().addDays(-1);
    const QDateTime occurrence(day, at);
    const qint64 late = occurrence.secsTo(now);
    if (late < 0 || late > kLateLimitSeconds)
        return false;
    // The first tick of a run acts on the exact second only: a program started late does not reset
    // the controller for a night it did not see.
    if (!m_previousTick.isValid())
        return late == 0;
    // After a clock set back the previous tick lies after the occurrence: the action waits until its
    // second comes round again.
    return m_previousTick < occurrence;
}

int DailySchedule::gapBefore(Action action) {
    switch (action) {
    case Action::Reset:
        return 1; // behind the closing poll, whose answer must be in before the counters go
    case Action::Poll:
        return 5; // behind the reset, so that the reset's answer is not taken for the poll's
    default:
        return 0;
    }
}

void DailySchedule::tick(const QDateTime& now) {
    m_lastTick = now;
    Q_EMIT ticked(now);

    static const std::pair<Action, QTime> night[] = {{Action::ClockSync, kClockSyncAt},
                                                     {Action::ClosingPoll, kClosingPollAt},
                                                     {Action::Reset, kResetAt},
                                                     {Action::Poll, kPollAt}};
    for (const auto& [action, at] : night) {
        if (!due(at, now))
            continue;
        // In order, each behind the one before it by its gap.
        QDateTime notBefore = now;
        if (!m_owed.isEmpty())
            notBefore = std::max(now, m_owed.last().notBefore.addSecs(gapBefore(action)));
        m_owed.append({action, notBefore});
    }
    // Recorded before the actions run: whatever they set off must see this tick as the last one.
    m_previousTick = now;

    QDateTime lastRun;
    while (!m_owed.isEmpty()) {
        const Owed next = m_owed.first();
        const int gap = gapBefore(next.action);
        // One ran in this tick already: the next waits for its gap (unless it has none).
        if (lastRun.isValid() && gap > 0)
            break;
        // Due, or the clock was set back to before it was put off: it goes now.
        if (now < next.notBefore && now >= next.notBefore.addSecs(-gap))
            break;
        m_owed.removeFirst();
        lastRun = now;
        Q_EMIT actionDue(next.action, now);
        // The next owed action counts its gap from this one.
        if (!m_owed.isEmpty())
            m_owed.first().notBefore = now.addSecs(gapBefore(m_owed.first().action));
    }
}
