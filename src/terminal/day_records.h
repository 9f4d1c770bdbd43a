// The day's records: each decoded answer counted to its day (the day's segments, the period report,
// stat.ini and the day book), and the night that closes one day and starts the next.
#pragma once

#include "alerts/alert_rules.h"
#include "base/clock.h"
#include "posts/daily_schedule.h"
#include "posts/day_tally.h"
#include "posts/statistics.h"
#include "reports/day_book.h"
#include "reports/error_log.h"
#include "reports/event_journal.h"
#include "reports/hour_book.h"
#include "reports/month_book.h"
#include "reports/period_report.h"
#include "terminal/controller_commands.h"
#include "terminal/wash_state.h"

#include <QDateTime>
#include <functional>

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
        MonthBook& monthBook;
        HourBook& hourBook;
        ErrorLog& errorLog;
        EventJournal& journal;
    };
    DayRecords(Parts parts, Clock clock);

    // The controller's day a moment belongs to. Its counters run from one nightly reset to the
    // next: until the night's reset has gone out (its second, or up to a minute later for a late
    // tick), a moment after midnight still belongs to the day that ended.
    QDate dayOf(const QDateTime& at) const;

    // A decoded answer to a poll that went out at `polledAt`: counted to that moment's day, in the
    // day's figures, the report, the statistics and the day book.
    void recordAnswer(const ControllerReply& reply, const QDateTime& at, const QDateTime& polledAt);
    // The period report of the day now counted (the report button), with the day's last known
    // figures and the converter's state now.
    bool writeReport();
    bool writeReport(const QDate& day);
    // Whether the day now counted has a report file yet.
    bool hasReportToday() const;
    // Start-up and every change of the link: the day's report brought up to the moment (its figures
    // as last counted, the converter as it is now). A report whose day the tally no longer knows
    // (day_tally.ini lost or refused) is left as it is rather than overwritten with nothing.
    void refreshReport();
    // The link changed: the report follows when its converter line would read otherwise.
    void linkChanged();
    // Start-up: shows the day's last known counts until the first answer of this run.
    void showKnownCounts();

    // One of the night's actions has fallen due.
    void nightAction(DailySchedule::Action action, const QDateTime& now);

    // Told each time the night's reset closes a day, with the day's figures.
    void setDayClosedHandler(std::function<void(const DaySummary&)> handler) {
        m_dayClosed = std::move(handler);
    }

private:
    // "dd.mm.yy" of a day: the report file's name and the stat.ini section.
    static QString dayName(const QDate& day);
    // The report of a day, from the day's figures as the tally last counted them (in this run or
    // the one before), or the start values on a day nothing was counted yet.
    ReportFigures reportFigures(const QDate& day) const;
    void closeDay(const QDateTime& now);
    // The hour of `day` an answer to a poll at `polledAt` is counted in: its own, or the day's last
    // for a poll after midnight that still belongs to the day that ended.
    static int hourOf(const QDateTime& polledAt, const QDate& day);

    Parts m_parts;
    Clock m_clock;
    bool m_decodedThisRun = false;
    DayFigures m_day;
    QDateTime m_lastDecodeAt;
    QDateTime m_lastPolledAt;  // when the poll of the last answer taken went out
    QDateTime m_closingPollAt; // when the night's closing poll went out, or invalid
    QDateTime m_dayClosedAt;   // when the last night's reset closed its day, or invalid
    std::function<void(const DaySummary&)> m_dayClosed;
    QString m_reportedConverter; // the converter line of the last report written
};
