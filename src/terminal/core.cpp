// The parts of the terminal and how one part's outcome sets off another.
#include "terminal/core.h"

#include "base/atomic_file.h"
#include "base/wash_site.h"
#include "net/secrets.h"
#include "publish/ftp_account.h"
#include "web/owner_report.h"

Core::Core(QString programFolder, Clock clockIn, QObject* parent)
    : QObject(parent), folder(std::move(programFolder)), clock(std::move(clockIn)), settings(folder),
      link(settings, channel), commands(state, channel, clock), schedule(clock), tally(folder), stats(folder),
      report(folder, clock), errorLog(folder, ErrorLog::MessageBox(), clock), pages(folder, clock),
      dayBook(folder), monthBook(folder), hourBook(folder), journal(folder, clock),
      records({state, commands, link, tally, stats, report, dayBook, monthBook, hourBook, errorLog, journal},
              clock),
      publication({state, stats, pages, errorLog, journal}, folder, clock),
      upload(folder, [this] { return publication.buildPages(); }), alerts(folder, settings, journal, clock) {
    wire();
}

void Core::typeTariff(const QString& text) {
    if (!m_tariffSettle.isActive())
        m_tariffBefore = state.acceptedTariffText();
    state.setTariffText(text);
    m_tariffSettle.start();
}

void Core::tariffSettled() {
    m_tariffSettle.stop();
    const QString now = state.acceptedTariffText();
    if (now == m_tariffBefore)
        return;
    journal.record(journal::tariffChanged, (m_tariffBefore.isEmpty() ? QStringLiteral("-") : m_tariffBefore) +
                                               QStringLiteral(" -> ") +
                                               (now.isEmpty() ? QStringLiteral("-") : now));
    alerts.tariffChanged(m_tariffBefore, now);
    m_tariffBefore = now;
}

MonthSummary Core::monthSummary(int year, int month) const {
    QByteArray days;
    readWholeFile(monthBook.dayBookPath(), days);
    MonthSummary s;
    s.year = year;
    s.month = month;
    const QDate first(year, month, 1);
    const QDate before = first.addMonths(-1);
    const QDate lastYear = first.addYears(-1);
    for (const MonthFigures& m : MonthBook::months(days)) {
        const MonthSummary::Figures f{m.totalCars(), m.revenue};
        if (m.year == year && m.month == month)
            s.figures = f;
        else if (m.year == before.year() && m.month == before.month())
            s.monthBefore = f;
        else if (m.year == lastYear.year() && m.month == lastYear.month())
            s.yearBefore = f;
    }
    return s;
}

bool Core::needsSetup() const {
    return settings.config().text(Setting::Site).isEmpty() && settings.savedPort().isEmpty();
}

void Core::wire() {
    // The settings: each change goes where it is used, without a restart. The netrc file holds the
    // accounts' secrets: its change is a change of the accounts.
    settings.watchSecrets(netrcPath());
    const auto placeAccount = [this] { upload.setAccount(ftpAccountFor(settings.config())); };
    placeAccount();
    upload.setFtpOptions(ftpOptionsFor(settings.ftp()));
    publication.setStatisticsEvery(settings.ftp().statisticsEvery);
    publication.setServerHolds([this](const QString& name) { return upload.serverHolds(name); });
    connect(&settings, &Settings::changed, this, [this, placeAccount](SettingsGroup group) {
        switch (group) {
        case SettingsGroup::Server: {
            const ServerSettings server = settings.server();
            state.setSite(server.site, server.name, server.siteRefused);
            placeAccount();
            break;
        }
        case SettingsGroup::Ftp:
            upload.setFtpOptions(ftpOptionsFor(settings.ftp()));
            publication.setStatisticsEvery(settings.ftp().statisticsEvery);
            placeAccount();
            break;
        case SettingsGroup::Secrets:
            placeAccount();
            break;
        case SettingsGroup::Ports:
            link.rescan();
            break;
        case SettingsGroup::Form:
        case SettingsGroup::SavedPort:
        case SettingsGroup::Alerts:
        case SettingsGroup::Mail:
        case SettingsGroup::Telegram:
            break;
        }
        if (state.status().kind == StatusNote::Kind::SetupNeeded && !needsSetup())
            state.setStatus(UploadStatus{UploadStatus::Kind::Waiting});
    });

    // A damaged day_tally.ini is not used, and the error log says so.
    tally.setProblemHandler([this](const QString& problem) {
        errorLog.record(QStringLiteral("posts"), QStringLiteral("DayTally"), problem);
    });
    // The first answer of a run is judged against what the day's records last took.
    commands.setStoredReading([this] { return tally.lastReading(); });

    // The line.
    connect(&channel, &FrameChannel::pendingChanged, &state, &WashState::setPending);
    connect(&channel, &FrameChannel::answered, &commands, &ControllerCommands::onAnswered);
    connect(&channel, &FrameChannel::unanswered, &commands, &ControllerCommands::onUnanswered);
    // A frame that cannot be written drops the link; the link then looks for its port again.
    connect(&channel, &FrameChannel::sendFailed, &link, &SerialLink::linkFailed);

    // The link.
    connect(&link, &SerialLink::stateChanged, this, [this](LinkState s) {
        state.setLink(s);
        // The day's report says whether the converter is connected: it follows the link.
        records.linkChanged();
        // Without the line nothing answers: the pages must not claim a controller.
        if (s != LinkState::Connected) {
            state.setAddress(QString());
            state.setControllerSilent(false);
        }
        // The cycle polls on its period whenever the link is up, whatever the site: only its upload
        // needs one. The pages keep being published while the link is down by a fault, so the owner
        // sees the outage; the operator's disconnect stops the cycle.
        if (s == LinkState::Disconnected)
            upload.stop();
        else
            upload.start();
        // The owner hears of a converter that stays away: lost by a fault (lost() says how), or
        // missing since the start.
        if (s == LinkState::Connected)
            alerts.linkUp();
        else if (s == LinkState::Connecting)
            alerts.linkLost(LinkTrouble::Unplugged);
    });
    connect(&link, &SerialLink::portsChanged, &state, &WashState::setPorts);
    connect(&link, &SerialLink::connected, this, [this](const QString& port) {
        journal.record(journal::linkUp, port);
        state.setPortChoice(port);
        commands.poll();
    });
    connect(&link, &SerialLink::lost, this, [this](LinkLoss cause, const QString& detail) {
        const bool unplugged = cause == LinkLoss::Unplugged;
        alerts.linkLost(unplugged ? LinkTrouble::Unplugged : LinkTrouble::PortFailed);
        journal.record(journal::linkLost,
                       (unplugged ? QStringLiteral("converter unplugged") : QStringLiteral("port failed")) +
                           QStringLiteral(" (") + detail + u')');
        errorLog.record(
            QStringLiteral("link"), QStringLiteral("SerialLink"),
            QStringLiteral("Связь с конвертером потеряна: ") +
                (unplugged ? QStringLiteral("конвертер отсоединён") : QStringLiteral("порт не работает")) +
                QStringLiteral(" (") + detail + u')');
    });
    connect(&link, &SerialLink::disconnectedByOperator, this, [this] {
        journal.record(journal::operatorDisconnect, link.portName());
        alerts.linkLeftByOperator();
    });

    // What the error log gets, the journal gets too; but a failing upload is told there once when it
    // begins and once when it ends, not at every cycle.
    connect(&errorLog, &ErrorLog::recorded, this,
            [this](const QString& module, const QString& proc, const QString& description) {
                if (module == Publication::kUploadModule)
                    return;
                journal.record(journal::error, module + u'/' + proc + QStringLiteral(": ") + description);
            });

    // A decoded answer: the day's figures, the report, the statistics.
    connect(&commands, &ControllerCommands::replyDecoded, this,
            [this](const ControllerReply& reply, const QDateTime& at, const QDateTime& polledAt) {
                if (state.controllerSilent()) {
                    state.setControllerSilent(false);
                    journal.record(journal::controllerAnswering, link.portName());
                }
                // Also after a silence that a lost link interrupted.
                alerts.controllerAnswering();
                records.recordAnswer(reply, at, polledAt);
            });
    // An answer that could not follow the last accepted one and was not borne out: told once.
    connect(&commands, &ControllerCommands::replyRejected, this,
            [this](const QByteArray& bytes, const QString& why) {
                journal.record(journal::replyRejected, QString::fromLatin1(bytes.toHex(' ').toUpper()) +
                                                           QStringLiteral(" (") + why + u')');
            });
    // Silence is told once, when it begins, not at every unanswered poll.
    connect(&commands, &ControllerCommands::controllerSilent, this, [this] {
        if (state.controllerSilent() || !state.linkUp())
            return;
        state.setControllerSilent(true);
        journal.record(journal::controllerSilent, link.portName());
        alerts.controllerSilent();
    });
    m_preparingNote.setSingleShot(true);
    m_preparingNote.setInterval(kPreparingNoteMs);
    connect(&commands, &ControllerCommands::decodeRunSettled, this, [this] {
        if (!upload.uploadFollowsSoon()) {
            m_preparingNote.start();
            // Nothing to wait for it: the owner's report is rebuilt now when it is due.
            publication.refreshReport();
        }
    });
    connect(&m_preparingNote, &QTimer::timeout, this, [this] {
        if (state.status().isUpload(UploadStatus::Kind::Preparing))
            state.setStatus(UploadStatus{UploadStatus::Kind::Waiting});
    });
    connect(&commands, &ControllerCommands::clockSynced, this, [this](const QDateTime& at) {
        upload.resetTicksSincePoll();
        journal.record(journal::clockSync, at.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    });
    connect(&commands, &ControllerCommands::resetAnswered, this, [this](bool acknowledged) {
        journal.record(journal::reset,
                       acknowledged ? QStringLiteral("acknowledged") : QStringLiteral("not acknowledged"));
    });
    // What the operator did with the controller: the journal and the owner hear of it.
    connect(&commands, &ControllerCommands::operatorResetSent, this,
            [this](const std::array<int, kPosts>& cars, const std::array<int, kPosts>& minutes) {
                const auto list = [](const std::array<int, kPosts>& v) {
                    QStringList parts;
                    for (int x : v)
                        parts << QString::number(x);
                    return parts.join(u',');
                };
                journal.record(journal::operatorReset, QStringLiteral("cars ") + list(cars) +
                                                           QStringLiteral(" minutes ") + list(minutes));
                alerts.operatorReset(QStringLiteral("машины ") + list(cars) + QStringLiteral("; минуты ") +
                                     list(minutes));
            });
    connect(&commands, &ControllerCommands::timersSaved, this,
            [this](std::optional<int> entryBefore, std::optional<int> exitBefore, int entry, int exit) {
                if (entryBefore == entry && exitBefore == exit)
                    return;
                const auto shown = [](std::optional<int> v) {
                    return v ? QString::number(*v) : QStringLiteral("?");
                };
                const QString from = shown(entryBefore) + u',' + shown(exitBefore);
                const QString to = QString::number(entry) + u',' + QString::number(exit);
                journal.record(journal::timersChanged, from + QStringLiteral(" -> ") + to);
                alerts.timersChanged(from, to);
            });
    m_tariffSettle.setSingleShot(true);
    m_tariffSettle.setInterval(kTariffSettleMs);
    connect(&m_tariffSettle, &QTimer::timeout, this, &Core::tariffSettled);
    connect(&commands, &ControllerCommands::resetRefused, this, [this] {
        state.setStatus(StatusNote::Kind::ResetRefused, link.portName());
        journal.record(journal::reset,
                       QStringLiteral("not sent: the controller did not answer the poll before it"));
    });

    // The night.
    connect(&schedule, &DailySchedule::actionDue, this,
            [this](DailySchedule::Action action, const QDateTime& now) { records.nightAction(action, now); });

    // The upload cycle: where it sends and how often, from the state; what it says, into the state
    // and the logs.
    const auto placeUpload = [this] {
        upload.setSite(state.site(), state.siteRefused());
        upload.setPeriodSeconds(state.periodSeconds());
    };
    placeUpload();
    connect(&state, &WashState::changed, this, [placeUpload](WashState::Aspect aspect) {
        if (aspect == WashState::Aspect::Site || aspect == WashState::Aspect::Period)
            placeUpload();
    });
    connect(&upload, &UploadCycle::pollDue, &commands, [this] { commands.poll(); });
    connect(&upload, &UploadCycle::countdownChanged, &state, &WashState::setCountdown);
    connect(&upload, &UploadCycle::statusChanged, this,
            [this](const UploadStatus& status) { state.setStatus(status); });
    connect(&upload, &UploadCycle::uploadFinished, this, [this](const UploadReport& report) {
        publication.uploadEnded(report);
        // The pages are up: the owner's report is rebuilt when due, and goes with the next upload.
        publication.refreshReport();
    });
    connect(&upload, &UploadCycle::serverHandling, this,
            [this](const QString& note) { journal.record(journal::uploadHandling, note); });
    connect(&upload, &UploadCycle::uploadRefused, this,
            [this](const QString& reason) { publication.uploadRefused(reason); });
    connect(&upload, &UploadCycle::failingChanged, this, [this](bool failing, const QString& reason) {
        publication.uploadsFailing(failing, reason);
        state.setUploadFailure(failing ? reason : QString());
        if (failing)
            alerts.uploadFailed(reason);
        else
            alerts.uploadSucceeded();
    });
    connect(&upload, &UploadCycle::failureReasonChanged, this, [this](const QString& reason) {
        state.setUploadFailure(reason);
        alerts.uploadFailed(reason);
    });

    // Files read back: a value that is not used is recorded.
    connect(&stats, &Statistics::storedValueRefused, this, [this](const QString& problem) {
        errorLog.record(QStringLiteral("posts"), QStringLiteral("Update_Stat"), problem);
    });

    // The alerts: every message names the object; the night's reset sends the day's summary. An
    // outbox file that cannot be used is set aside and recorded.
    alerts.setObjectSource([this] {
        return AlertObject{state.site(), state.objectName(),
                           owner_report::address(state.serverName(), state.site())};
    });
    alerts.setOutboxReport([this](const QString& problem) {
        errorLog.record(QStringLiteral("alerts"), QStringLiteral("Outbox"), problem);
    });
    records.setDayClosedHandler([this](const DaySummary& summary) {
        alerts.dayClosed(summary);
        // The last day of a month closes the month too.
        const QDate day = summary.figures.day;
        if (day.isValid() && day.addDays(1).day() == 1)
            alerts.monthClosed(monthSummary(day.year(), day.month()));
    });
}
