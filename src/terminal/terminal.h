// The terminal: its core, the start-up and the shutdown, and the operator's commands as typed calls.
// It runs with or without a window.
#pragma once

#include "terminal/core.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

// What start-up and shutdown need of the window: its place on the screen, in twips.
class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    // The window's top-left corner, on the desktop.
    virtual QPoint positionTwips() const = 0;
    virtual void setPositionTwips(int left, int top) = 0;
    // The size of the screen the window is on.
    virtual QSize screenSizeTwips() const = 0;
    // The part of the screen under the window's corner that windows may take (the screen less its
    // panels and task bar), on the desktop.
    virtual QRect availableTwips() const = 0;
    // The window's size, border and caption included.
    virtual QSize sizeTwips() const = 0;
    virtual void setSizeTwips(int width, int height) = 0;
};

class Terminal : public QObject {
    Q_OBJECT
public:
    // Start-up pauses this long between reading the settings and connecting.
    static constexpr int kStartUpPauseMs = 100;
    // The entries the timer and period selectors offer.
    static constexpr int kMaxListedTimer = 250;
    static constexpr int kMaxListedPeriod = 10;

    explicit Terminal(QString programFolder, Clock clock = systemClock(), QObject* parent = nullptr);
    ~Terminal() override;

    // Start-up: restores the window and the settings, finds the ports, connects to the saved port
    // when present, and brings the report up to date. It pauses once on its way (a timer, not a
    // wait), so it ends after load() has returned: started() tells.
    void load(WindowPlacement& window);
    bool isStarted() const { return m_started; }
    // Shutdown: stores position and the operator's values, closes the port and publishes the pages
    // once more, for at most Core::kShutdownPublishMs; finished() tells when it is done. It cannot be
    // cancelled.
    void queryUnload(WindowPlacement& window);
    // Before load(): the previous run in this folder did not end cleanly (it left its lock); the
    // owner is told once the start has run.
    void notePreviousRunUnclean() { m_previousRunUnclean = true; }

    Core& core() { return m_core; }
    WashState& state() { return m_core.state; }
    Settings& settings() { return m_core.settings; }
    QString programFolder() const { return m_core.folder; }

    // The operator's commands.
    void pollNow();
    void syncClockNow();
    // After the operator confirmed it.
    void resetCountersNow();
    void saveTimersNow();
    void writeReportNow();
    void connectOrDisconnect();
    void rescanPorts();
    void publishNow();
    // The operator's choices; each is kept for the next start when stored (a choice from the list,
    // or typing committed). A picked timer holds against the answers until saved or dropped.
    void chooseEntryTimer(std::optional<int> value, bool store = true);
    void chooseExitTimer(std::optional<int> value, bool store = true);
    void dropTimerPick(WashState::Timer timer);
    // Minutes, whole or not; a period too short for the upload to come round is raised to the
    // shortest one that does.
    void choosePeriod(double minutes, bool store = true);
    void choosePort(const QString& port);
    void typeTariff(const QString& text);
    void typeObjectName(const QString& name);

    // Whether nothing says where to publish or which port to use (a first start).
    bool needsSetup() const;

Q_SIGNALS:
    void started();
    void finished();

private:
    void finishLoad(WindowPlacement& window);
    void refuse(ControllerCommands::Refusal refusal);

    Core m_core;
    QTimer m_pause;
    bool m_started = false;
    bool m_unloading = false;
    bool m_previousRunUnclean = false;
};
