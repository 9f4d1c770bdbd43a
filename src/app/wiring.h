// The terminal's parts, without the window, and the one place where their effects on each other are
// connected. The program and every test rig build the same Core.
#pragma once

#include "base/clock.h"
#include "base/settings.h"
#include "link/frame_channel.h"
#include "link/serial_link.h"
#include "posts/controller_commands.h"
#include "posts/daily_schedule.h"
#include "posts/day_tally.h"
#include "posts/statistics.h"
#include "posts/wash_state.h"
#include "publish/upload_cycle.h"
#include "reports/day_book.h"
#include "reports/error_log.h"
#include "reports/event_journal.h"
#include "reports/period_report.h"
#include "web/pages.h"

#include <QObject>

class Core : public QObject {
    Q_OBJECT
public:
    // How long the last publish at the close may take.
    static constexpr int kShutdownPublishMs = 10000;
    static constexpr int kPreparingNoteMs = 3000;

    Core(QString programFolder, Clock clock, QObject* parent = nullptr);

    const QString folder;
    const Clock clock;
    Settings settings;
    WashState state;
    FrameChannel channel;
    SerialLink link;
    ControllerCommands commands;
    DailySchedule schedule;
    DayTally tally;
    Statistics stats;
    PeriodReport report;
    ErrorLog errorLog;
    Pages pages;
    UploadCycle upload;
    DayBook dayBook;
    EventJournal journal;

    // What the pages show now.
    PageData pageData() const;
    // The report of the day now counted, from the day's figures, or the start values before the
    // first answer of this run.
    ReportFigures reportFigures() const;
    // "dd.mm.yy" of the day a moment counts to: the report file's name and the stat.ini section.
    static QString dayName(const QDate& day);

    // The period report of the day now counted (the report button, start-up).
    bool writeReport();
    // Whether the day now counted has a report file yet.
    bool hasReportToday() const;
    bool writeReport(const QDate& day);
    // Builds the three pages and wash.json into the program folder; the names to send.
    QStringList buildPages();
    // The feed's document as it stands now.
    QByteArray feedDocument() const;

private:
    void wire();
    void recordAnswer(const ControllerReply& reply, const QDateTime& at);
    void nightAction(DailySchedule::Action action, const QDateTime& now);
    void linkChanged(LinkState state);

    void uploadEnded(int sent, int total, const QString& failure);
    void closeDay(const QDateTime& now);

    bool m_decodedThisRun = false;
    DayCounts m_day;
    QDateTime m_lastDecodeAt;
    QDateTime m_closingPollAt;       // when the night's closing poll went out, or invalid
    QDateTime m_uploadsFailingSince; // invalid while uploads succeed
    // "Preparing to send" stands only as long as an upload is coming; after a poll that no upload
    // follows (the operator's, or without a site), the status goes back to waiting.
    QTimer m_preparingNote;
};
