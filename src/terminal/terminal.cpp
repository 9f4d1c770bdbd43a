// Start-up, shutdown and the operator's commands.
#include "terminal/terminal.h"

#include "base/app_info.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Each step of start-up and shutdown is guarded on its own: a failing step is skipped, recorded,
// and the next one runs.
template <typename F> void guarded(ErrorLog& log, const char* step, F&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        log.record(QStringLiteral("app"), QLatin1String(step), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log.record(QStringLiteral("app"), QLatin1String(step), QStringLiteral("unknown failure"));
    }
}

constexpr int kResetPosition = 1000;
constexpr int kLongestPeriodMinutes = 24 * 60;

int periodSecondsOf(double minutes) {
    return std::max(UploadCycle::kShortestPeriodSeconds, int(std::lround(minutes * 60)));
}

} // namespace

Terminal::Terminal(QString programFolder, Clock clock, QObject* parent)
    : QObject(parent), m_core(std::move(programFolder), std::move(clock)) {
    m_pause.setSingleShot(true);
    m_pause.setInterval(kStartUpPauseMs);
    // The clock runs from the moment the terminal exists.
    m_core.schedule.start();
}

Terminal::~Terminal() = default;

void Terminal::load(WindowPlacement& window) {
    Core& c = m_core;
    ErrorLog& log = c.errorLog;
    Settings& settings = c.settings;
    const FormPlace place = settings.formPlace();
    guarded(log, "Form_Load", [&] {
        if (place.top)
            window.setPositionTwips(window.positionTwips().x(), *place.top);
    });
    guarded(log, "Form_Load", [&] {
        if (place.left)
            window.setPositionTwips(*place.left, window.positionTwips().y());
    });
    guarded(log, "Form_Load", [&] {
        // Back onto the screen, by the top-left corner: a corner far off (a window closed while
        // minimised, a screen since removed) starts over at 1000.
        const QSize screen = window.screenSizeTwips();
        QPoint p = window.positionTwips();
        if (p.x() > screen.width())
            p.setX(kResetPosition);
        if (p.y() > screen.height())
            p.setY(kResetPosition);
        if (p.x() < 0)
            p.setX(kResetPosition);
        if (p.y() < 0)
            p.setY(kResetPosition);
        window.setPositionTwips(p.x(), p.y());
        // Then the whole window onto the part of the screen that windows may take, moved no further
        // than it must: the operator put it near that edge, and a corner inside with the rest under
        // the task bar or past the edge leaves buttons out of reach.
        const QRect room = window.availableTwips();
        const QSize size = window.sizeTwips();
        if (room.isEmpty() || size.isEmpty())
            return;
        const QPoint whole(std::max(room.left(), std::min(p.x(), room.left() + room.width() - size.width())),
                           std::max(room.top(), std::min(p.y(), room.top() + room.height() - size.height())));
        if (whole != p)
            window.setPositionTwips(whole.x(), whole.y());
    });
    guarded(log, "Form_Load", [&] {
        if (settings.server().nameMissing)
            settings.write(Setting::ServerName, kDefaultServerName);
        c.state.setSite(QString(), settings.server().name);
    });
    guarded(log, "Form_Load", [&] { c.link.setSavedPort(settings.savedPort()); });
    guarded(log, "Form_Load", [&] {
        const PortScan found = c.link.scan();
        const QStringList& ports = found.present;
        c.state.setPorts(ports, found.forbidden);
        if (!ports.isEmpty())
            c.state.setPortChoice(ports.last());
    });
    // A first start has no tariff (the records say none) rather than a tariff of 0 nobody set.
    guarded(log, "Form_Load", [&] { c.state.setTariffText(settings.tariffText()); });
    guarded(log, "Form_Load", [&] {
        // Restored as if the operator chose them: the save button is on until the first answer.
        const std::optional<int> entry = settings.timerChoice(Setting::Combo2);
        const std::optional<int> exit = settings.timerChoice(Setting::Combo3);
        if (entry)
            settings.write(Setting::Combo2, QString::number(*entry));
        if (exit)
            settings.write(Setting::Combo3, QString::number(*exit));
        if (entry || exit)
            c.state.restoreTimers(entry, exit);
        // The period's list position is its minutes less one; a typed period is kept the same way.
        if (const std::optional<double> position = settings.periodPosition()) {
            settings.write(Setting::Combo4, QString::number(*position, 'g', 6));
            c.state.setPeriodSeconds(periodSecondsOf(*position + 1));
        }
    });
    guarded(log, "Form_Load", [&] { c.state.setObjectName(settings.objectName()); });
    // No zeros that nobody counted: the day's last known counts stand until the first answer.
    guarded(log, "Form_Load", [&] { c.records.showKnownCounts(); });
    guarded(log, "Form_Load", [&] { c.upload.resetTicksSincePoll(); });
    // A moment for the window's pending events, then the rest.
    connect(
        &m_pause, &QTimer::timeout, this, [this, &window] { finishLoad(window); }, Qt::SingleShotConnection);
    m_pause.start();
}

void Terminal::finishLoad(WindowPlacement& window) {
    Core& c = m_core;
    ErrorLog& log = c.errorLog;
    // Where the previous run stopped writing, read before this run's first line.
    const QDateTime lastLineBefore = c.journal.lastRecordTime();
    c.journal.record(journal::start, kAppTitle + u' ' + kAppVersion + QStringLiteral(", ") + c.folder);
    guarded(log, "Form_Load", [&] {
        const ServerSettings server = c.settings.server();
        c.state.setSite(server.site, server.name, server.siteRefused);
    });
    guarded(log, "Form_Load", [&] {
        // A first start says what is missing rather than waiting for nothing.
        if (needsSetup())
            c.state.setStatus(StatusNote::Kind::SetupNeeded);
    });
    guarded(log, "Form_Load", [&] {
        const QString saved = c.link.savedPort();
        if (saved.isEmpty())
            return;
        if (c.state.ports().contains(saved)) {
            c.state.setPortChoice(saved);
            c.link.connectTo(saved);
        } else {
            // A converter plugged in after the PC started: connect once it appears.
            c.link.watchForSavedPort();
        }
    });
    guarded(log, "Form_Load", [&] {
        // The day's report says what is known now: the figures last counted and the converter as it
        // is (a day without a report yet gets one, so that it is on the day list).
        c.records.refreshReport();
        c.stats.refreshDayList();
    });
    guarded(log, "Form_Load", [&] { window.setSizeTwips(kWindowWidthTwips, kWindowHeightTwips); });
    guarded(log, "Form_Load", [&] {
        c.alerts.start();
        if (m_previousRunUnclean)
            c.alerts.uncleanEnd(lastLineBefore);
        else
            c.alerts.programWasClosed(lastLineBefore);
    });
    m_started = true;
    Q_EMIT started();
}

void Terminal::queryUnload(WindowPlacement& window) {
    if (m_unloading)
        return;
    m_unloading = true;
    m_pause.stop();
    Core& c = m_core;
    ErrorLog& log = c.errorLog;
    Settings& settings = c.settings;
    guarded(log, "Form_QueryUnload",
            [&] { settings.write(Setting::FormTop, QString::number(window.positionTwips().y())); });
    guarded(log, "Form_QueryUnload",
            [&] { settings.write(Setting::FormLeft, QString::number(window.positionTwips().x())); });
    c.journal.record(journal::stop);
    guarded(log, "Form_QueryUnload", [&] { c.link.closeForShutdown(); });
    guarded(log, "Form_QueryUnload", [&] { settings.write(Setting::Tarif, c.state.acceptedTariffText()); });
    guarded(log, "Form_QueryUnload", [&] { settings.write(Setting::Names, c.state.objectName()); });
    c.schedule.stop();
    c.upload.stop();
    c.alerts.stop();
    c.commands.halt();
    bool publishing = false;
    guarded(log, "Form_QueryUnload", [&] {
        if (c.state.site().isEmpty())
            return;
        publishing = true;
        c.upload.publishForShutdown(Core::kShutdownPublishMs, [this] { Q_EMIT finished(); });
    });
    if (!publishing)
        Q_EMIT finished();
}

void Terminal::refuse(ControllerCommands::Refusal refusal) {
    switch (refusal) {
    case ControllerCommands::Refusal::None:
        return;
    case ControllerCommands::Refusal::NotConnected:
        m_core.state.setStatus(StatusNote::Kind::NotConnected);
        return;
    case ControllerCommands::Refusal::TimersInvalid:
        m_core.state.setStatus(StatusNote::Kind::TimersInvalid);
        return;
    }
}

void Terminal::pollNow() {
    refuse(m_core.commands.poll());
}

void Terminal::syncClockNow() {
    refuse(m_core.commands.syncClock(m_core.schedule.lastTick()));
}

void Terminal::resetCountersNow() {
    refuse(m_core.commands.resetCounters());
}

void Terminal::saveTimersNow() {
    refuse(m_core.commands.saveTimers());
}

void Terminal::writeReportNow() {
    m_core.records.writeReport();
}

void Terminal::connectOrDisconnect() {
    SerialLink& link = m_core.link;
    if (link.state() == LinkState::Connected) {
        link.disconnectByOperator();
        return;
    }
    const QString port = m_core.state.portChoice();
    switch (link.connectTo(port)) {
    case ConnectRefusal::None:
    case ConnectRefusal::AlreadyConnected:
        return;
    case ConnectRefusal::NoPortNumber:
        m_core.state.setStatus(
            port.trimmed().isEmpty() ? StatusNote::Kind::NoPortChosen : StatusNote::Kind::PortMissing, port);
        return;
    case ConnectRefusal::PortMissing:
        m_core.state.setStatus(StatusNote::Kind::PortMissing, port);
        return;
    case ConnectRefusal::OpenFailed:
        m_core.state.setStatus(StatusNote::Kind::PortOpenFailed, port);
        return;
    case ConnectRefusal::NoPermission:
        m_core.state.setStatus(StatusNote::Kind::PortForbidden, port);
        return;
    }
}

void Terminal::rescanPorts() {
    m_core.link.rescan();
}

void Terminal::publishNow() {
    m_core.upload.publishNow();
}

void Terminal::chooseEntryTimer(std::optional<int> value, bool store) {
    m_core.state.pickTimer(WashState::Timer::Entry, value);
    if (value && store)
        m_core.settings.write(Setting::Combo2, QString::number(*value));
}

void Terminal::chooseExitTimer(std::optional<int> value, bool store) {
    m_core.state.pickTimer(WashState::Timer::Exit, value);
    if (value && store)
        m_core.settings.write(Setting::Combo3, QString::number(*value));
}

void Terminal::dropTimerPick(WashState::Timer timer) {
    m_core.state.dropPickedTimer(timer);
}

void Terminal::choosePeriod(double minutes, bool store) {
    if (!(minutes > 0) || minutes > kLongestPeriodMinutes)
        return;
    m_core.state.setPeriodSeconds(periodSecondsOf(minutes));
    if (store)
        m_core.settings.write(Setting::Combo4, QString::number(minutes - 1, 'g', 6));
}

void Terminal::choosePort(const QString& port) {
    m_core.state.setPortChoice(port);
    // Said at the choice: a connect could not open it until the user has the right.
    if (m_core.state.forbiddenPorts().contains(port))
        m_core.state.setStatus(StatusNote::Kind::PortForbidden, port);
}

void Terminal::typeTariff(const QString& text) {
    m_core.typeTariff(text);
}

void Terminal::typeObjectName(const QString& name) {
    m_core.state.setObjectName(name);
}

bool Terminal::needsSetup() const {
    return m_core.needsSetup();
}
