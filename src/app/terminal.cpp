// Wiring of the subsystems, and the start-up and shutdown sequences.
#include "terminal.h"

#include "daily_schedule.h"
#include "error_log.h"
#include "frame_link.h"
#include "pages.h"
#include "period_report.h"
#include "port_map.h"
#include "post_commands.h"
#include "serial_manager.h"
#include "sleep.h"
#include "statistics.h"
#include "upload_cycle.h"

#include <optional>

namespace {

// Each step of start-up and shutdown is guarded on its own: a failing step is skipped and the
// next one runs.
template <typename F> void guarded(F&& step) {
    // Any exception from the step is swallowed and nothing records it, so load and queryUnload
    // always go on to their later steps.
    try {
        step();
    } catch (...) {
    }
}

// A stored position or list index "taken as a number"; nothing when the text is not one.
std::optional<int> storedNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Written so that "nan" fails too.
    if (!ok || !(v >= -2147483648.0 && v <= 2147483647.0))
        return std::nullopt;
    // The value is rounded to the nearest int, so 1234.6 becomes 1235; the range check above keeps
    // the result within int.
    return qRound(v);
}

// The twips coordinate given to any coordinate of the top-left corner that load finds off the
// screen.
constexpr int kResetPosition = 1000;

} // namespace

// The subsystems are built in dependency order. FrameLink comes first because the serial manager,
// the schedule and the commands take it by reference, and PostCommands needs the report, the
// statistics and the schedule. The schedule gets the commands afterwards through setCommands
// because each refers to the other.
Terminal::Terminal(QString programFolder, Clock clock, QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)), m_clock(std::move(clock)), m_settings(m_folder) {
    m_frames = std::make_unique<FrameLink>(m_model, m_timers);
    m_serial = std::make_unique<SerialPortManager>(m_model, m_timers, m_settings, *m_frames);
    m_report = std::make_unique<PeriodReport>(m_model, m_folder, m_clock);
    m_stats = std::make_unique<Statistics>(m_model, m_folder);
    m_schedule = std::make_unique<DailySchedule>(m_model, *m_frames);
    m_commands = std::make_unique<PostCommands>(m_model, m_timers, m_settings, *m_frames, *m_report, *m_stats,
                                                *m_schedule);
    m_schedule->setCommands(m_commands.get());
    m_pages = std::make_unique<Pages>(m_model, m_folder, m_clock);
    // The upload cycle gets two callbacks instead of references, one that polls through the
    // commands and one that rebuilds the pages. Both capture this, so they rely on the Terminal
    // outliving the cycle.
    m_upload = std::make_unique<UploadCycle>(
        m_model, m_timers, m_settings, [this] { m_commands->poll(); }, [this] { m_pages->formates(); },
        m_folder);
    m_errorLog = std::make_unique<ErrorLog>(m_folder, ErrorLog::MessageBox(), m_clock);

    // Each timer drives one subsystem: Timer7 the schedule (given the current time), Timer1 the
    // upload cycle, TmrRxLED the frame link, Timer2 the decode run and Timer6 port reconnection.
    // The signal links below let a failed send trigger serial recovery and a serial poll request
    // reach the commands.
    connect(&m_timers[Timers::Timer7], &QTimer::timeout, this, [this] { m_schedule->tick(m_clock()); });
    connect(&m_timers[Timers::Timer1], &QTimer::timeout, m_upload.get(), &UploadCycle::tick);
    connect(&m_timers[Timers::TmrRxLED], &QTimer::timeout, m_frames.get(), &FrameLink::rxTimerTick);
    connect(&m_timers[Timers::Timer2], &QTimer::timeout, m_commands.get(), &PostCommands::decodeRun);
    connect(&m_timers[Timers::Timer6], &QTimer::timeout, m_serial.get(), &SerialPortManager::reconnectTick);
    connect(m_frames.get(), &FrameLink::sendFailed, m_serial.get(), &SerialPortManager::sendFailureRecovery);
    connect(m_serial.get(), &SerialPortManager::pollRequested, m_commands.get(), &PostCommands::poll);
    connect(m_commands.get(), &PostCommands::uploadSecondsReset, m_upload.get(), &UploadCycle::resetSeconds);
    connect(&m_model, &WindowModel::comboClick, m_commands.get(), &PostCommands::onComboClick);

    // The clock runs from the moment the window exists.
    m_timers.start(Timers::Timer7);
}

Terminal::~Terminal() {
    // Runs in the body, so every timer is stopped before any member or subsystem is destroyed.
    m_timers.stopAll();
}

// n is the number of the command button; any value other than 1 to 5 does nothing.
void Terminal::commandClicked(int n) {
    switch (n) {
    case 1:
        m_commands->clockSync();
        break;
    case 2:
        m_commands->poll();
        break;
    case 3:
        m_commands->resetCounters();
        break;
    case 4:
        m_commands->saveTimers();
        break;
    case 5: // "Отчёт в файл": the report alone
        // Only the report file is written, under the schedule's report file name; no poll is sent
        // first.
        m_report->write(m_schedule->reportFileName());
        break;
    default:
        break;
    }
}

void Terminal::butSam1Clicked() {
    m_serial->rescan();
}
void Terminal::butSam2Clicked() {
    m_serial->connectDisconnect();
}
void Terminal::sendsFtpClicked() {
    m_upload->sendsFtpClick();
}

// Each step runs on its own, but the order carries data between steps. The server name is settled
// before label2 and lblName use it, comName is filled before the port scan compares against it,
// the selectors are filled before their stored indices are applied, and the saved-port flag is set
// before the step that connects.
void Terminal::load(WindowPlacement& window) {
    guarded([&] {
        // The top is applied first and keeps the current x; the left step then keeps the y just
        // set. A missing or non-numeric value leaves that coordinate as it was.
        if (auto top = storedNumber(m_settings.read(Setting::FormTop)))
            window.setPositionTwips(window.positionTwips().x(), *top);
    });
    guarded([&] {
        if (auto left = storedNumber(m_settings.read(Setting::FormLeft)))
            window.setPositionTwips(*left, window.positionTwips().y());
    });
    // For example, with a screen 19200 twips wide and a stored left of 25000, x becomes 1000, and
    // a negative top also becomes 1000. Only the corner is checked, so the window can still extend
    // past the right or bottom edge.
    guarded([&] {
        // Back onto the screen, by the top-left corner only.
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
    });
    guarded([&] {
        // An empty server name is replaced by kDefaultServerName and written back, so the settings
        // hold it from then on.
        if (m_settings.read(Setting::ServerName, QString()).isEmpty())
            m_settings.write(Setting::ServerName, kDefaultServerName);
        m_model.setServerName(m_settings.read(Setting::ServerName, kDefaultServerName));
    });
    guarded([&] {
        m_model.setText(Ctl::label2(), QStringLiteral("http://") + m_model.serverName() +
                                           QStringLiteral("/wash/dezidazo.apk"));
    });
    guarded([&] { m_model.setText(Ctl::comName(), m_settings.read(Setting::SavedPort)); });
    guarded([&] {
        const QString saved = m_model.text(Ctl::comName());
        // Ports COM1 to COM20 are probed through ComPortExists, and those present are listed in
        // ascending order. A match with the saved name sets the flag that the connect step checks
        // later.
        for (int n = 1; n <= 20; ++n) {
            if (!ComPortExists(n, m_settings))
                continue;
            const QString name = QStringLiteral("COM%1").arg(n);
            m_model.addItem(Ctl::combo(5), name);
            if (name == saved)
                m_serial->setSavedPortPresent(true);
        }
    });
    // Selects the last listed port; with no ports found the count is 0 and the index given is -1.
    guarded([&] { m_model.setListIndex(Ctl::combo(5), m_model.listCount(Ctl::combo(5)) - 1); });
    guarded([&] {
        QStringList timers;
        // The two timer selectors list 0 to 250 and combo(4) lists 1 to 10. The stored values
        // applied below are list positions, so position 0 in combo(4) shows "1".
        for (int i = 0; i <= 250; ++i)
            timers << QString::number(i);
        m_model.setItems(Ctl::combo(2), timers);
        m_model.setItems(Ctl::combo(3), timers);
        QStringList periods;
        for (int i = 1; i <= 10; ++i)
            periods << QString::number(i);
        m_model.setItems(Ctl::combo(4), periods);
    });
    guarded([&] { m_model.setText(Ctl::ttDd(24), m_settings.read(Setting::Tarif)); });
    guarded([&] { m_model.setText(Ctl::ttDd(19), QStringLiteral("23:59:30")); });
    guarded([&] {
        const std::pair<Ctl, Setting> stored[] = {{Ctl::combo(2), Setting::Combo2},
                                                  {Ctl::combo(3), Setting::Combo3},
                                                  {Ctl::combo(4), Setting::Combo4}};
        for (const auto& [ctl, setting] : stored) {
            // A stored index that is not a number leaves that selector at its current position.
            if (auto index = storedNumber(m_settings.read(setting)))
                m_model.setListIndex(ctl, *index);
        }
    });
    guarded([&] { m_model.setText(Ctl::txtNameAdres(), m_settings.read(Setting::Names)); });
    guarded([&] { m_model.setPanel(4, texts::disconnected); });
    guarded([&] { m_upload->setSeconds(0); });
    guarded([&] { m_model.setText(Ctl::labS(7), QString()); });
    guarded([&] { Sleep(1); });
    guarded([&] {
        QString reason;
        // validSite fills reason only when there is something to report, and that text goes to
        // panel 1. The site field is disabled, so the site shown always comes from the settings,
        // and lblName is built even when the site is empty.
        const QString site = m_settings.validSite(&reason);
        m_model.setText(Ctl::text2(), site);
        m_model.setEnabled(Ctl::text2(), false);
        if (!reason.isEmpty())
            m_model.setPanel(1, reason);
        m_model.setText(Ctl::lblName(), m_model.serverName() + QStringLiteral("/wash/") + site +
                                            QStringLiteral("/wash.html"));
        m_model.setVisible(Ctl::lblName(), true);
    });
    guarded([&] {
        // Connects only when the scan found the saved port. The selector is set to that name
        // first, so it shows the port being connected.
        if (m_serial->savedPortPresent()) {
            m_model.setText(Ctl::combo(5), m_model.text(Ctl::comName()));
            m_serial->connectDisconnect();
        }
    });
    // The schedule's day is set from the clock before the report and statistics are written.
    guarded([&] { m_schedule->setDay(m_clock()); });
    guarded([&] { m_commands->writeReportAndStats(); });
    // The same 8925 by 5070 twips as kWindowWidthTwips and kWindowHeightTwips; it is set last,
    // after the position has been restored.
    guarded([&] { window.setSizeTwips(8925, 5070); });
}

// The position is stored as plain integers that storedNumber reads back at the next load. The port
// is closed before the final publish, and the timers are stopped last.
void Terminal::queryUnload(WindowPlacement& window) {
    guarded([&] { m_settings.write(Setting::FormTop, QString::number(window.positionTwips().y())); });
    guarded([&] { m_settings.write(Setting::FormLeft, QString::number(window.positionTwips().x())); });
    guarded([&] {
        if (m_serial->isOpen())
            m_serial->closePort();
    });
    guarded([&] { m_settings.write(Setting::Tarif, m_model.text(Ctl::ttDd(24))); });
    guarded([&] { m_settings.write(Setting::Names, m_model.text(Ctl::txtNameAdres())); });
    guarded([&] {
        m_model.setText(Ctl::butSam(2), texts::connectCaption);
        m_model.setPanel(4, texts::disconnected);
    });
    guarded([&] {
        // With an empty site field nothing is built or uploaded at close.
        if (!m_model.text(Ctl::text2()).isEmpty()) {
            m_pages->formates();
            m_upload->upoads();
        }
    });
    // Not guarded and placed after every step, so the timers stop even if an earlier step threw.
    m_timers.stopAll();
}
