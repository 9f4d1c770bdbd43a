// The parts of the terminal and how one part's outcome sets off another.
#include "wiring.h"

#include "program_folder.h"

Core::Core(QString programFolder, Clock clockIn, QObject* parent)
    : QObject(parent), folder(std::move(programFolder)), clock(std::move(clockIn)), settings(folder),
      link(settings, channel), commands(state, channel, clock), schedule(clock), tally(folder), stats(folder),
      report(folder, clock), errorLog(folder, ErrorLog::MessageBox(), clock), pages(folder, clock),
      upload(state, settings, folder, [this] { return buildPages(); }) {
    wire();
}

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
    connect(&link, &SerialLink::connected, this, [this](const QString& port) {
        state.setPortChoice(port);
        commands.poll();
    });
    connect(&link, &SerialLink::lost, this, [this](const QString& reason) {
        errorLog.record(QStringLiteral("link"), QStringLiteral("SerialLink"),
                        QStringLiteral("Связь с конвертером потеряна: ") + reason);
    });

    // A decoded answer: the day's figures, the report, the statistics.
    connect(&commands, &ControllerCommands::replyDecoded, this, &Core::recordAnswer);
    connect(&commands, &ControllerCommands::clockSynced, &upload, &UploadCycle::resetSeconds);

    // The night.
    connect(&schedule, &DailySchedule::actionDue, this, &Core::nightAction);

    // The upload cycle.
    connect(&upload, &UploadCycle::pollDue, &commands, [this] { commands.poll(); });
    connect(&upload, &UploadCycle::uploadFinished, this, [this](int sent, int total, const QString& failure) {
        if (sent < total)
            errorLog.record(QStringLiteral("publish"), QStringLiteral("upoads"),
                            QStringLiteral("Отправлено файлов: %1 из %2; %3").arg(sent).arg(total).arg(failure));
    });
}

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
    const QString name = dayName(DailySchedule::countingDay(clock())) + QStringLiteral(".txt");
    const bool ok = report.write(name, reportFigures());
    if (!ok)
        errorLog.record(QStringLiteral("reports"), QStringLiteral("Command5"),
                        QStringLiteral("Отчёт LOG/") + name + QStringLiteral(" не записан"));
    return ok;
}

void Core::recordAnswer(const ControllerReply& reply, const QDateTime& at) {
    m_decodedThisRun = true;
    const QDate day = DailySchedule::countingDay(at);
    bool saved = true;
    m_day = tally.take(reply, day, &saved);
    if (!saved)
        errorLog.record(QStringLiteral("posts"), QStringLiteral("DayTally"),
                        QStringLiteral("Файл day_tally.ini не записан"));
    const QString name = dayName(day);
    if (!report.write(name + QStringLiteral(".txt"), reportFigures()))
        errorLog.record(QStringLiteral("reports"), QStringLiteral("Command5"),
                        QStringLiteral("Отчёт LOG/") + name + QStringLiteral(".txt не записан"));
    if (!stats.update(name, m_day.cars))
        errorLog.record(QStringLiteral("posts"), QStringLiteral("Update_Stat"),
                        QStringLiteral("Файл stat.ini не записан"));
}

void Core::nightAction(DailySchedule::Action action, const QDateTime& now) {
    using A = DailySchedule::Action;
    switch (action) {
    case A::ClockSync:
        commands.syncClock(now);
        return;
    case A::ClosingPoll:
        if (state.linkUp())
            commands.nightPoll();
        return;
    case A::Reset:
    case A::Poll:
        break;
    }
    // The line the operator disconnected stays disconnected: nothing is sent and nothing reconnects.
    if (link.state() == LinkState::Disconnected) {
        errorLog.record(QStringLiteral("posts"), QStringLiteral("DailySchedule"),
                        (action == A::Reset ? QStringLiteral("Ночное обнуление счётчиков пропущено")
                                            : QStringLiteral("Ночной опрос пропущен")) +
                            QStringLiteral(": конвертер отключен оператором"));
        return;
    }
    if (action == A::Reset) {
        state.setCountdown(0);
        commands.nightReset();
    } else {
        commands.nightPoll();
    }
}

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

QStringList Core::buildPages() {
    pages.formates(pageData());
    return UploadCycle::pageFiles();
}
