// The terminal's parts, without the window, and the one place where their effects on each other are
// connected. The program and every test rig build the same Core.
#pragma once

#include "alerts/alert_center.h"
#include "base/clock.h"
#include "base/settings.h"
#include "link/frame_channel.h"
#include "link/serial_link.h"
#include "posts/daily_schedule.h"
#include "posts/day_tally.h"
#include "posts/statistics.h"
#include "publish/upload_cycle.h"
#include "reports/day_book.h"
#include "reports/error_log.h"
#include "reports/event_journal.h"
#include "reports/hour_book.h"
#include "reports/month_book.h"
#include "reports/period_report.h"
#include "terminal/controller_commands.h"
#include "terminal/day_records.h"
#include "terminal/publication.h"
#include "terminal/wash_state.h"
#include "web/pages.h"

#include <QObject>
#include <QTimer>

class Core : public QObject {
    Q_OBJECT
public:
    // How long the last publish at the close may take.
    static constexpr int kShutdownPublishMs = 10000;
    static constexpr int kPreparingNoteMs = 3000;

    Core(QString programFolder, Clock clock, QObject* parent = nullptr);

    // Whether nothing says where to publish or which port to use: no site identifier and no saved
    // port in config.ini (a first start).
    bool needsSetup() const;
    // A month's cars and revenue beside the month before and the same month a year before, from the
    // month book's sums of the day book.
    MonthSummary monthSummary(int year, int month) const;

    // The operator typed into the tariff field: the tariff follows at once; the change is recorded
    // (journal, alert) once the typing has rested kTariffSettleMs, old → new.
    static constexpr int kTariffSettleMs = 10000;
    void typeTariff(const QString& text);
    // The tariff typing's rest, for tests to end at once.
    void tariffSettled();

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
    DayBook dayBook;
    MonthBook monthBook;
    HourBook hourBook;
    EventJournal journal;
    DayRecords records;
    Publication publication;
    UploadCycle upload;
    AlertCenter alerts;

private:
    void wire();

    // "Preparing to send" stands only as long as an upload is coming; after a poll that no upload
    // follows (the operator's, or without a site), the status goes back to waiting.
    QTimer m_preparingNote;
    QTimer m_tariffSettle;
    QString m_tariffBefore; // the accepted tariff when the typing began
};
