// The parts of the terminal and how one part's outcome sets off another.
#include "app/wiring.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "web/wash_feed.h"

#include <QFile>

// Members are built in their declaration order in wiring.h. Settings exists before the link that
// takes it, state and channel exist before the commands, and the upload callback only reaches
// buildPages later through this. wire() runs last, once every member exists.
Core::Core(QString programFolder, Clock clockIn, QObject* parent)
    : QObject(parent), folder(std::move(programFolder)), clock(std::move(clockIn)), settings(folder),
      link(settings, channel), commands(state, channel, clock), schedule(clock), tally(folder), stats(folder),
      report(folder, clock), errorLog(folder, ErrorLog::MessageBox(), clock), pages(folder, clock),
      upload(state, settings, folder, [this] { return buildPages(); }), dayBook(folder),
      journal(folder, clock) {
    wire();
}

// Two-digit day, month and year joined by dots; this one string names the report file, the
// statistics section and the hasReportToday lookup.
QString Core::dayName(const QDate& day) {
    return day.toString(QStringLiteral("dd.MM.yy"));
}

void Core::wire() {
    // The line.
    connect(&channel, &FrameChannel::pendingChanged, &state, &WashState::setPending);
    connect(&channel, &FrameChannel::answered, &commands, &ControllerCommands::onAnswered);
    connect(&channel, &FrameChannel::unanswered, &commands, &ControllerCommands::onUnanswered);
    // A frame that cannot be written drops the link; the link then looks for its port again.
    connect(&channel, &FrameChannel::sendFailed, &link, &SerialLink::linkFailed);

    // The link.
    connect(&link, &SerialLink::stateChanged, this, &Core::linkChanged);
    connect(&link, &SerialLink::portsChanged, &state, &WashState::setPorts);
    // On connection the port is recorded in the journal and kept as the state's port choice. A
    // poll goes out at once, so counters arrive without waiting for the upload cycle.
    connect(&link, &SerialLink::connected, this, [this](const QString& port) {
        journal.record(journal::linkUp, port);
        state.setPortChoice(port);
        commands.poll();
    });
    // A lost link is written both to the journal and to the error log.
    connect(&link, &SerialLink::lost, this, [this](const QString& reason) {
        journal.record(journal::linkLost, reason);
        errorLog.record(QStringLiteral("link"), QStringLiteral("SerialLink"),
                        QStringLiteral("Связь с конвертером потеряна: ") + reason);
    });
    connect(&link, &SerialLink::disconnectedByOperator, this,
            [this] { journal.record(journal::operatorDisconnect, link.portName()); });

    // What the error log gets, the journal gets too.
    connect(&errorLog, &ErrorLog::recorded, this,
            [this](const QString& module, const QString& proc, const QString& description) {
                journal.record(journal::error, module + u'/' + proc + QStringLiteral(": ") + description);
            });

    // A decoded answer: the day's figures, the report, the statistics.
    connect(&commands, &ControllerCommands::replyDecoded, this, &Core::recordAnswer);
    // The note timer fires once, 3000 ms after it is started. Each settled decode run restarts it
    // unless an upload follows soon, which lets the upload's own status replace "Preparing".
    m_preparingNote.setSingleShot(true);
    m_preparingNote.setInterval(kPreparingNoteMs);
    connect(&commands, &ControllerCommands::decodeRunSettled, this, [this] {
        if (!upload.uploadFollowsSoon())
            m_preparingNote.start();
    });
    // Only a status still at Preparing is turned back to Waiting, so any status set during the 3 s
    // is kept.
    connect(&m_preparingNote, &QTimer::timeout, this, [this] {
        if (state.status().kind == StatusNote::Kind::Preparing)
            state.setStatus(StatusNote::Kind::Waiting);
    });
    // A clock sync also resets the upload cycle's seconds, and the journal records the synced time
    // to the minute.
    connect(&commands, &ControllerCommands::clockSynced, this, [this](const QDateTime& at) {
        upload.resetSeconds();
        journal.record(journal::clockSync, at.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    });
    connect(&commands, &ControllerCommands::resetAnswered, this, [this](bool acknowledged) {
        journal.record(journal::reset,
                       acknowledged ? QStringLiteral("acknowledged") : QStringLiteral("not acknowledged"));
    });

    // The night.
    connect(&schedule, &DailySchedule::actionDue, this, &Core::nightAction);

    // The upload cycle.
    connect(&upload, &UploadCycle::pollDue, &commands, [this] { commands.poll(); });
    // A refusal is treated as sending 0 of 1 files, so it takes the failure branch of uploadEnded
    // with the refusal reason.
    connect(&upload, &UploadCycle::uploadFinished, this, &Core::uploadEnded);
    connect(&upload, &UploadCycle::uploadRefused, this,
            [this](const QString& reason) { uploadEnded(0, 1, reason); });
}

// Every shortfall goes to the error log, but the journal records only the first failure of a run
// of failures and the recovery that ends it. With sent equal to total, including 0 of 0, the
// upload counts as a success.
void Core::uploadEnded(int sent, int total, const QString& failure) {
    const QDateTime now = clock();
    if (sent < total) {
        errorLog.record(QStringLiteral("publish"), QStringLiteral("upoads"),
                        QStringLiteral("Отправлено файлов: %1 из %2; %3").arg(sent).arg(total).arg(failure));
        // Once until it recovers: a server that is down for a day is one line, not a thousand.
        if (!m_uploadsFailingSince.isValid()) {
            m_uploadsFailingSince = now;
            journal.record(journal::uploadFailed, failure);
        }
    } else if (m_uploadsFailingSince.isValid()) {
        // For example, failing since 10:00:00 and succeeding at 11:02:05 gives 3725 s, written as
        // "after 3725 s (1:02:05)": hours, then minutes and seconds padded to two digits.
        const qint64 seconds = m_uploadsFailingSince.secsTo(now);
        journal.record(journal::uploadRestored, QStringLiteral("after %1 s (%2:%3:%4)")
                                                    .arg(seconds)
                                                    .arg(seconds / 3600)
                                                    .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                                    .arg(seconds % 60, 2, 10, QLatin1Char('0')));
        // Cleared so that the next failure is journaled again.
        m_uploadsFailingSince = QDateTime();
    }
}

// Every state other than Connected clears the address. Only Disconnected stops uploads;
// Connecting, Lost and Connected start them when a site is set, so a lost link keeps publishing
// pages that show no address.
void Core::linkChanged(LinkState s) {
    state.setLink(s);
    // Without the line nothing answers: the pages must not claim a controller.
    if (s != LinkState::Connected)
        state.setAddress(QString());
    // The pages keep being published while the link is down by a fault, so the owner sees the
    // outage; the operator's disconnect stops them.
    if (s == LinkState::Disconnected)
        upload.stop();
    else if (!state.site().isEmpty())
        upload.start();
}

// The counted figures appear only after a decode in this run, and only when the tallied day is the
// day now counted. Otherwise only converterState is filled in. The reset date and time also need a
// reply held in the state.
ReportFigures Core::reportFigures() const {
    ReportFigures f;
    f.converterState = converterStateText(state.link());
    const QDate day = DailySchedule::countingDay(clock());
    if (m_decodedThisRun && m_day.day == day) {
        f.counted = true;
        f.cars = m_day.cars;
        f.minutes = m_day.minutes;
        if (state.reply()) {
            f.resetDate = state.reply()->resetDate();
            f.resetTime = state.reply()->resetTime();
        }
    }
    return f;
}

bool Core::writeReport() {
    return writeReport(DailySchedule::countingDay(clock()));
}

// A failed write is logged with the file name and the result is still returned to the caller.
bool Core::writeReport(const QDate& day) {
    const QString name = dayName(day) + QStringLiteral(".txt");
    const bool ok = report.write(name, reportFigures());
    if (!ok)
        errorLog.record(QStringLiteral("reports"), QStringLiteral("Command5"),
                        QStringLiteral("Отчёт LOG/") + name + QStringLiteral(" не записан"));
    return ok;
}

// Looks for the same dayName plus ".txt" name that writeReport uses, inside the report's log
// folder.
bool Core::hasReportToday() const {
    return QFile::exists(
        inFolder(report.logFolder(), dayName(DailySchedule::countingDay(clock())) + QStringLiteral(".txt")));
}

// The flag and m_day are set before writeReport, so the report written here already counts this
// answer. Each file that fails is logged on its own, and the later files are still written.
void Core::recordAnswer(const ControllerReply& reply, const QDateTime& at) {
    m_decodedThisRun = true;
    m_lastDecodeAt = at;
    // The counting day comes from the answer's time rather than the clock now, so a late answer is
    // still booked to its own day.
    const QDate day = DailySchedule::countingDay(at);
    bool saved = true;
    m_day = tally.take(reply, day, &saved);
    if (!saved)
        errorLog.record(QStringLiteral("posts"), QStringLiteral("DayTally"),
                        QStringLiteral("Файл day_tally.ini не записан"));
    writeReport(day);
    if (!stats.update(dayName(day), m_day.cars))
        errorLog.record(QStringLiteral("posts"), QStringLiteral("Update_Stat"),
                        QStringLiteral("Файл stat.ini не записан"));
    if (!dayBook.put(DayFigures{day, m_day.cars, m_day.minutes, state.tariff()}))
        errorLog.record(QStringLiteral("reports"), QStringLiteral("DayBook"),
                        QStringLiteral("Файл LOG/days.csv не записан"));
}

void Core::closeDay(const QDateTime& now) {
    // The closed day is the counting day of the moment one second before now, so a reset at the
    // boundary closes the day that has just ended rather than the new one.
    const QDate ended = DailySchedule::countingDay(now.addSecs(-1));
    QString detail = ended.toString(Qt::ISODate);
    if (m_decodedThisRun && m_day.day == ended) {
        detail += QStringLiteral(" cars=%1 minutes=%2").arg(m_day.totalCars()).arg(m_day.totalMinutes());
        // The closing poll's answer is not in: the day holds the counts of the poll before it.
        if (!m_closingPollAt.isValid() || m_lastDecodeAt < m_closingPollAt)
            detail += QStringLiteral(" (closed on the previous poll's counts, ") +
                      m_lastDecodeAt.toString(QStringLiteral("HH:mm:ss")) + u')';
    } else {
        detail += QStringLiteral(" (no counts decoded for the day in this run)");
    }
    journal.record(journal::dayClosed, detail);
    // Cleared so that the next night starts with no closing poll recorded.
    m_closingPollAt = QDateTime();
}

// ClockSync and ClosingPoll return after their own handling. Reset closes the day and Poll goes
// straight on; both then stop only if the operator disconnected, and otherwise send their command
// even with the link lost.
void Core::nightAction(DailySchedule::Action action, const QDateTime& now) {
    using A = DailySchedule::Action;
    switch (action) {
    case A::ClockSync:
        commands.syncClock(now);
        return;
    case A::ClosingPoll:
        if (state.linkUp()) {
            // Recorded only when the poll goes out; if it is skipped, closeDay reports the day as
            // closed on the previous poll's counts.
            m_closingPollAt = now;
            commands.nightPoll();
        } else {
            journal.record(journal::nightSkipped, QStringLiteral("closing poll: converter not connected"));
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
    if (link.state() == LinkState::Disconnected) {
        errorLog.record(QStringLiteral("posts"), QStringLiteral("DailySchedule"),
                        (action == A::Reset ? QStringLiteral("Ночное обнуление счётчиков пропущено")
                                            : QStringLiteral("Ночной опрос пропущен")) +
                            QStringLiteral(": конвертер отключен оператором"));
        journal.record(journal::nightSkipped, what + QStringLiteral(": disconnected by the operator"));
        return;
    }
    // A link lost by a fault is only journaled; the command below is still issued.
    if (!state.linkUp())
        journal.record(journal::nightSkipped, what + QStringLiteral(": link lost"));
    if (action == A::Reset) {
        // The countdown is zeroed before the reset command goes out.
        state.setCountdown(0);
        commands.nightReset();
    } else {
        commands.nightPoll();
    }
}

// When the counters are not known, each post shows "0" cars and blank minutes. Totals are filled
// only when pageTotals returns a pair.
PageData Core::pageData() const {
    PageData d;
    d.serverName = state.serverName();
    d.site = state.site();
    d.objectName = state.objectName();
    d.address = state.address();
    d.converterState = converterStateText(state.link());
    const bool known = state.countersKnown();
    for (int p = 0; p < 6; ++p) {
        d.cars[p] = QString::number(known ? state.cars()[p] : 0);
        d.minutes[p] = known ? QString::number(state.minutes()[p]) : QString();
    }
    if (const auto totals = state.pageTotals()) {
        d.totalCars = QString::number(totals->first);
        d.totalMinutes = QString::number(totals->second);
    }
    d.days = stats.dayList();
    return d;
}

QByteArray Core::feedDocument() const {
    FeedSnapshot f;
    f.site = state.site();
    f.server = state.serverName();
    f.object = state.objectName();
    f.generatedAt = clock();
    // Four link states map onto three feed states: Connecting and Lost both appear as Lost.
    switch (state.link()) {
    case LinkState::Connected:
        f.link = FeedSnapshot::Link::Connected;
        break;
    case LinkState::Connecting:
    case LinkState::Lost:
        f.link = FeedSnapshot::Link::Lost;
        break;
    case LinkState::Disconnected:
        f.link = FeedSnapshot::Link::Disconnected;
        break;
    }
    if (state.polledAt().isValid())
        f.polledAt = state.polledAt();
    f.address = state.address();
    // The reply's reset time is read only when resetStampKnown reports one; a missing entry or
    // exit timer is written as 0.
    if (state.resetStampKnown())
        f.resetAt = state.reply()->resetAt();
    f.timerIn = state.entryTimer().value_or(0);
    f.timerOut = state.exitTimer().value_or(0);
    for (int p = 0; p < 6; ++p)
        f.posts[std::size_t(p)] = FeedPost{state.cars()[p], state.minutes()[p]};
    f.totalCars = state.totalCars();
    f.totalMinutes = state.totalMinutes();
    f.tariff = state.tariff();
    f.cost = state.cost();
    f.days = feedDays(stats.dayList(), IniSnapshot::load(stats.statPath()));
    return washFeed(f);
}

QStringList Core::buildPages() {
    // formates, with every page that cannot be written recorded (its old file stays and goes up).
    const PageData data = pageData();
    const std::pair<bool (Pages::*)(const PageData&), const char*> builders[] = {
        {&Pages::SENDS_FTP_1, "wash.html"},
        {&Pages::SENDS_FTP_2, "wash2s.html"},
        {&Pages::SENDS_FTP_3, "mobile.html"}};
    for (const auto& [build, name] : builders) {
        // A page that fails is logged and the loop moves on to the next page.
        if (!(pages.*build)(data))
            errorLog.record(QStringLiteral("web"), QStringLiteral("formates"),
                            QStringLiteral("Страница ") + QLatin1String(name) +
                                QStringLiteral(" не записана"));
    }
    // The list comes from pageFiles() whatever the page builds returned.
    QStringList names = UploadCycle::pageFiles();
    // The feed is written through writeFileAtomically, so a failure leaves the previous wash.json
    // unchanged and keeps it off the list of files to send.
    if (writeFileAtomically(inFolder(folder, feed::file), feedDocument()))
        names << feed::file;
    else
        errorLog.record(QStringLiteral("web"), QStringLiteral("formates"),
                        QStringLiteral("Файл wash.json не записан"));
    return names;
}
