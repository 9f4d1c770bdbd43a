// The day's records: each decoded answer counted to its day (the day's segments, the period report,
// stat.ini and the day book), and the night that closes one day and starts the next.
#pragma once

#include "base/clock.h"
#include "posts/controller_commands.h"
#include "posts/daily_schedule.h"
#include "posts/day_tally.h"
#include "posts/statistics.h"
#include "posts/wash_state.h"
#include "reports/day_book.h"
#include "reports/error_log.h"
#include "reports/event_journal.h"
#include "reports/period_report.h"

#include <QDateTime>

class DayRecords {
public:
    struct Parts {
        WashState& state;
        ControllerCommands& commands;
        const SerialLink& link;
        DayTally& tally;
        Statistics& stats;
        PeriodReport& report;
        DayBook& dayBook;
        ErrorLog& errorLog;
        EventJournal& journal;
    };
    DayRecords(Parts parts, Clock clock);

    // A decoded answer: the day's figures, the report, the statistics and the day book.
    void recordAnswer(const ControllerReply& reply, const QDateTime& at);
    // The period report of the day now counted (the report button, start-up).
    bool writeReport();
    bool writeReport(const QDate& day);
    // Whether the day now counted has a report file yet.
    bool hasReportToday() const;

    // One of the night's actions has fallen due.
    void nightAction(DailySchedule::Action action, const QDateTime& now);

private:
    // "dd.mm.yy" of a day: the report file's name and the stat.ini section.
    static QString dayName(const QDate& day);
    // The report of the day now counted, from the day's figures, or the start values before the
    // first answer of this run.
    ReportFigures reportFigures() const;
    void closeDay(const QDateTime& now);

    Parts m_parts;
    Clock m_clock;
    bool m_decodedThisRun = false;
    DayFigures m_day;
    QDateTime m_lastDecodeAt;
    QDateTime m_closingPollAt; // when the night's closing poll went out, or invalid
};
