// The clock and the night: a tick a second tells the time, and at their seconds the controller's
// clock is set, the ended day is polled once more, the counters are reset and the new day is polled.
#pragma once

#include "base/clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTime>
#include <QTimer>

class DailySchedule : public QObject {
    Q_OBJECT
public:
    enum class Action { ClockSync, ClosingPoll, Reset, Poll };
    Q_ENUM(Action)

    // The clock frame carries the minute but no seconds: sent at the start of its minute, it sets
    // the controller right to the second.
    static inline const QTime kClockSyncAt{23, 59, 0};
    // The last poll of the controller's day, so the cars counted up to its reset are recorded.
    static inline const QTime kClosingPollAt{0, 0, 14};
    static inline const QTime kResetAt{0, 0, 15};
    static inline const QTime kPollAt{0, 0, 20};
    // How late a tick may come and still carry out an action whose second it missed.
    static constexpr qint64 kLateLimitSeconds = 60;

    explicit DailySchedule(Clock clock, QObject* parent = nullptr);

    // Starts the one-second tick (for the life of the program).
    void start();
    // The close: no action falls due any more.
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // One tick at the given local time.
    void tick(const QDateTime& now);
    // The time of the last tick (or of start()); the clock sync sends it.
    QDateTime lastTick() const { return m_lastTick; }

    // The controller's day a moment belongs to: its counters run from one nightly reset to the
    // next, so the seconds after midnight before the reset still count to the day that ended.
    static QDate countingDay(const QDateTime& now);

    // Whether the action at `at` falls due at a tick at `now`: its second has come since the
    // previous tick, at most kLateLimitSeconds ago.
    bool due(const QTime& at, const QDateTime& now) const;
    // How long an action waits behind the one before it when both fall due in one late tick, so
    // that the earlier one's answer is handed on before the later command goes out.
    static int gapBefore(Action action);

Q_SIGNALS:
    void ticked(const QDateTime& now);
    void actionDue(DailySchedule::Action action, const QDateTime& now);

private:
    Clock m_clock;
    QTimer m_timer;
    QDateTime m_previousTick;
    QDateTime m_lastTick;
    struct Owed {
        Action action;
        QDateTime notBefore;
    };
    QList<Owed> m_owed;
};
