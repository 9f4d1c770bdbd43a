// The day's records and the night's consequences.
#include "terminal/day_records.h"

#include "base/program_folder.h"
#include "base/wash_site.h"

#include <QFile>
#include <QFileInfo>

DayRecords::DayRecords(Parts parts, Clock clock) : m_parts(parts), m_clock(std::move(clock)) {}

QString DayRecords::dayName(const QDate& day) {
    return day.toString(QStringLiteral("dd.MM.yy"));
}

// The hour is chosen by comparing dates. A poll dated after `day` (past midnight but still before
// the reset) is counted in hour 23. A poll dated before `day` is counted in hour 0. Otherwise the
// poll's own hour is used.
int DayRecords::hourOf(const QDateTime& polledAt, const QDate& day) {
    if (polledAt.date() > day)
        return 23;
    return polledAt.date() < day ? 0 : polledAt.time().hour();
}

// The answer falls into three bands. Before kResetAt, the moment belongs to yesterday. From
// kResetAt up to, but not including, kLateLimitSeconds + 1 seconds later, it is today only if
// closeDay already ran on this date at or before `at`. From then on, it is today.
QDate DayRecords::dayOf(const QDateTime& at) const {
    const QDate date = at.date();
    const QTime resetAt = DailySchedule::kResetAt;
    // A tick is late by whole seconds: the last one that may still reset falls within the 60th.
    const QTime lateEnd = resetAt.addSecs(DailySchedule::kLateLimitSeconds + 1);
    if (at.time() < resetAt)
        return date.addDays(-1);
    if (at.time() < lateEnd) {
        // Within the minute a late tick may still reset in: the order of events decides.
        const bool closed = m_dayClosedAt.isValid() && m_dayClosedAt.date() == date && m_dayClosedAt <= at;
        return closed ? date : date.addDays(-1);
    }
    return date;
}

// Figures are filled in only when the tally's current day is the requested day. Otherwise
// `counted` stays false and the report carries just the converter line.
ReportFigures DayRecords::reportFigures(const QDate& day) const {
    ReportFigures f;
    const WashState& state = m_parts.state;
    f.converterState = converterStateText(state.link());
    const DayFigures known = m_parts.tally.current();
    if (known.day.isValid() && known.day == day) {
        f.counted = true;
        f.cars = known.cars;
        f.minutes = known.minutes;
        // The line names the reset the figures count from: the day's first, or the day's start.
        if (const auto from = m_parts.tally.countedFrom()) {
            f.resetDate = from->first;
            f.resetTime = from->second;
        } else {
            f.resetDate = day.toString(QStringLiteral("dd.MM.")) + QString::number(day.year() % 100);
            f.resetTime = QStringLiteral("00:00:00");
        }
    }
    return f;
}

bool DayRecords::writeReport() {
    return writeReport(dayOf(m_clock()));
}

bool DayRecords::writeReport(const QDate& day) {
    const QString name = dayName(day) + QStringLiteral(".txt");
    const ReportFigures figures = reportFigures(day);
    // This is taken before the write is attempted. A failed write therefore still counts as
    // reported for linkChanged, and the same link state does not retry it.
    m_reportedConverter = figures.converterState;
    const bool ok = m_parts.report.write(name, figures);
    m_parts.errorLog.recordOutcome(ok, QStringLiteral("reports"), QStringLiteral("Command5"),
                                   QStringLiteral("Отчёт LOG/") + name + QStringLiteral(" не записан"));
    return ok;
}

bool DayRecords::hasReportToday() const {
    return QFile::exists(
        inFolder(m_parts.report.logFolder(), dayName(dayOf(m_clock())) + QStringLiteral(".txt")));
}

void DayRecords::refreshReport() {
    const QDate day = dayOf(m_clock());
    // The write is skipped only when the tally has moved off today and a file for today exists.
    // When no file exists, one is written with the start values.
    if (m_parts.tally.current().day != day && hasReportToday())
        return;
    writeReport(day);
}

void DayRecords::linkChanged() {
    if (converterStateText(m_parts.state.link()) != m_reportedConverter)
        refreshReport();
}

void DayRecords::showKnownCounts() {
    if (const auto known = m_parts.tally.lastCounts(dayOf(m_clock())))
        m_parts.state.takeKnownCounts(known->cars, known->minutes);
}

// The answer goes to the day of the poll's send time, not of its arrival. An answer that arrives
// after the reset, to a poll sent before it, still counts to the day that ended.
void DayRecords::recordAnswer(const ControllerReply& reply, const QDateTime& at, const QDateTime& polledAt) {
    m_decodedThisRun = true;
    m_lastDecodeAt = at;
    m_lastPolledAt = polledAt.isValid() ? polledAt : at;
    const QDate day = dayOf(m_lastPolledAt);
    bool saved = true;
    // This is captured before tally.take replaces it, so the hour growth below can be taken as a
    // difference.
    const DayFigures before = m_parts.tally.current();
    m_day = m_parts.tally.take(reply, day, m_lastPolledAt, &saved);
    m_parts.errorLog.recordOutcome(saved, QStringLiteral("posts"), QStringLiteral("DayTally"),
                                   QStringLiteral("Файл day_tally.ini не записан"));
    writeReport(day);
    m_parts.errorLog.recordOutcome(m_parts.stats.update(dayName(day), m_day.cars), QStringLiteral("posts"),
                                   QStringLiteral("Update_Stat"), QStringLiteral("Файл stat.ini не записан"));
    // The tariff is set on the day's figures only for the day book. The month book is rebuilt
    // after the put because it sums the day book.
    m_day.tariff = m_parts.state.tariff();
    m_parts.errorLog.recordOutcome(m_parts.dayBook.put(m_day), QStringLiteral("reports"),
                                   QStringLiteral("DayBook"), QStringLiteral("Файл LOG/days.csv не записан"));
    m_parts.errorLog.recordOutcome(m_parts.monthBook.rebuild(), QStringLiteral("reports"),
                                   QStringLiteral("MonthBook"),
                                   QStringLiteral("Файл LOG/months.csv не записан"));
    // What this answer added to the day, in its hour: all of the day so far when it is the day's
    // first answer.
    HourFigures growth{day, hourOf(m_lastPolledAt, day), m_day.cars, m_day.minutes};
    // The earlier figures are subtracted only when they belong to the same day. For example, 10
    // cars before and 12 now gives a growth of 2. When every post's difference is zero, nothing is
    // added to the hour book.
    bool grew = false;
    for (int p = 0; p < kPosts; ++p) {
        if (before.day == day) {
            growth.cars[p] -= before.cars[p];
            growth.minutes[p] -= before.minutes[p];
        }
        grew = grew || growth.cars[p] != 0 || growth.minutes[p] != 0;
    }
    if (grew)
        m_parts.errorLog.recordOutcome(
            m_parts.hourBook.add(growth), QStringLiteral("reports"), QStringLiteral("HourBook"),
            QStringLiteral("Файл LOG/") + QFileInfo(m_parts.hourBook.path(day.year())).fileName() +
                QStringLiteral(" не записан"));
}

void DayRecords::closeDay(const QDateTime& now) {
    // dayOf runs before m_dayClosedAt is updated. At the reset moment it therefore still returns
    // the day that ended. Once the update is made, the rest of the late minute maps to the new
    // day.
    const QDate ended = dayOf(now);
    m_dayClosedAt = now;
    QString detail = ended.toString(Qt::ISODate);
    DaySummary summary;
    summary.figures.day = ended;
    // The day's figures are reported only when this run decoded an answer and that answer's day is
    // the one closing. After a restart with no answer yet, the day is reported as uncounted.
    if (m_decodedThisRun && m_day.day == ended) {
        summary.counted = true;
        summary.figures = m_day;
        summary.countedAt = m_lastDecodeAt;
        detail += QStringLiteral(" cars=%1 minutes=%2").arg(m_day.totalCars()).arg(m_day.totalMinutes());
        // No answer to the closing poll (or to a poll after it) was taken: the day holds the counts
        // of the poll before it.
        if (!m_closingPollAt.isValid() || m_lastPolledAt < m_closingPollAt) {
            summary.closingAnswered = false;
            detail += QStringLiteral(" (closed on the previous poll's counts, ") +
                      m_lastDecodeAt.toString(QStringLiteral("HH:mm:ss"));
            if (m_parts.commands.claimPending())
                detail += QStringLiteral("; a later answer could not follow it and was not confirmed");
            detail += u')';
        }
    } else {
        detail += QStringLiteral(" (no counts decoded for the day in this run)");
    }
    m_parts.journal.record(journal::dayClosed, detail);
    // This is cleared so the next night's check starts without a closing poll until ClosingPoll
    // sets it again.
    m_closingPollAt = QDateTime();
    if (m_dayClosed)
        m_dayClosed(summary);
}

// ClockSync and ClosingPoll return at once. Reset first closes the day and then sends. Poll goes
// straight to the sending steps below.
void DayRecords::nightAction(DailySchedule::Action action, const QDateTime& now) {
    using A = DailySchedule::Action;
    WashState& state = m_parts.state;
    ControllerCommands& commands = m_parts.commands;
    switch (action) {
    case A::ClockSync:
        commands.syncClock(now);
        return;
    case A::ClosingPoll:
        if (state.linkUp()) {
            // The time is stored before the poll goes out, so closeDay can compare it with the
            // send time of the last answer taken.
            m_closingPollAt = now;
            commands.nightPoll();
        } else {
            m_parts.journal.record(journal::nightSkipped,
                                   QStringLiteral("closing poll: converter not connected"));
        }
        return;
    case A::Reset:
        closeDay(now);
        break;
    case A::Poll:
        break;
    }
    const QString what = action == A::Reset ? QStringLiteral("reset") : QStringLiteral("poll");
    // The line the operator disconnected stays disconnected: nothing is sent and nothing reconnects.
    if (m_parts.link.state() == LinkState::Disconnected) {
        const bool byOperator = m_parts.link.disconnectedByTheOperator();
        m_parts.errorLog.record(QStringLiteral("posts"), QStringLiteral("DailySchedule"),
                                (action == A::Reset ? QStringLiteral("Ночное обнуление счётчиков пропущено")
                                                    : QStringLiteral("Ночной опрос пропущен")) +
                                    (byOperator ? QStringLiteral(": конвертер отключен оператором")
                                                : QStringLiteral(": конвертер не подключали")));
        m_parts.journal.record(journal::nightSkipped,
                               what + (byOperator ? QStringLiteral(": disconnected by the operator")
                                                  : QStringLiteral(": never connected in this run")));
        return;
    }
    if (!state.linkUp())
        m_parts.journal.record(journal::nightSkipped, what + QStringLiteral(": link lost"));
    if (action == A::Reset) {
        // The countdown is zeroed before the reset command goes out.
        state.setCountdown(0);
        commands.nightReset();
    } else {
        commands.nightPoll();
    }
}
