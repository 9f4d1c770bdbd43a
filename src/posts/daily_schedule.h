// The clock and daily schedule (Timer7): date and time in the status bar, the day's report file name
// and statistics section, the clock fields sent by the clock sync, and the three actions of the night.
#pragma once

#include "window_model.h"

#include <QDateTime>
#include <QString>
#include <QTime>

class FrameLink;
class PostCommands;

class DailySchedule {
public:
    static inline const QTime kClockSyncAt{23, 59, 30};
    static inline const QTime kResetAt{0, 0, 15};
    static inline const QTime kPollAt{0, 0, 20};
    // How late a tick may come and still carry out an action whose second it missed.
    static constexpr qint64 kLateLimitSeconds = 60;
    // A poll that falls due in the same tick as another command of the night waits this long behind
    // it, as it does on time: sent back to back, the answers run into one hand-off and the earlier
    // answer's bytes would be decoded as the counters.
    static constexpr qint64 kPollGapSeconds = 5;

    DailySchedule(WindowModel& model, FrameLink& frames);

    // The clock sync of "23:59:30" is the operator's Command1 operation; without it that action is
    // skipped.
    void setCommands(PostCommands* commands) { m_commands = commands; }

    // Start-up, before the first tick: the day names from "now".
    void setDay(const QDateTime& now);

    // One Timer7 tick at the given local time.
    void tick(const QDateTime& now);

    // "dd.mm.yy.txt" and "dd.mm.yy" of the last tick (or of setDay).
    QString reportFileName() const { return m_reportFileName; }
    QString statSection() const { return m_statSection; }

    // Whether the action at `at` falls due at a tick at `now`: its second has come since the
    // previous tick, at most kLateLimitSeconds ago.
    bool due(const QTime& at, const QDateTime& now) const;

private:
    void nightlyReset();
    void nightlyPoll();

    WindowModel& m_model;
    FrameLink& m_frames;
    PostCommands* m_commands = nullptr;
    QString m_reportFileName;
    QString m_statSection;
    QDateTime m_previousTick;
    QDateTime m_pollOwedFrom; // a poll put off behind the reset, or invalid
};
