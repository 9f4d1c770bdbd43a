// The terminal without its window: the model, the timers, every subsystem, and how they are wired;
// start-up and shutdown run here so that they can be driven with or without a window.
#pragma once

#include "clock.h"
#include "settings.h"
#include "timers.h"
#include "window_model.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <memory>

// What start-up and shutdown need of the window: its place on the screen, in twips.
class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    virtual QPoint positionTwips() const = 0;
    virtual void setPositionTwips(int left, int top) = 0;
    virtual QSize screenSizeTwips() const = 0;
    virtual void setSizeTwips(int width, int height) = 0;
};

class FrameLink;
class SerialPortManager;
class PeriodReport;
class Statistics;
class DailySchedule;
class PostCommands;
class Pages;
class UploadCycle;
class ErrorLog;

class Terminal : public QObject {
    Q_OBJECT
public:
    explicit Terminal(QString programFolder, Clock clock = systemClock(), QObject* parent = nullptr);
    ~Terminal() override;

    // The window's Load: restores the window and the settings, fills the selectors, finds the ports,
    // connects to the saved port when present, and brings the report and statistics up to date.
    void load(WindowPlacement& window);
    // The window's QueryUnload: stores position and the operator's values, closes the port and
    // publishes the pages once more. It cannot be cancelled.
    void queryUnload(WindowPlacement& window);

    WindowModel& model() { return m_model; }
    Timers& timers() { return m_timers; }
    Settings& settings() { return m_settings; }
    QString programFolder() const { return m_folder; }

    FrameLink& frames() { return *m_frames; }
    SerialPortManager& serial() { return *m_serial; }
    PostCommands& commands() { return *m_commands; }
    DailySchedule& schedule() { return *m_schedule; }
    Pages& pages() { return *m_pages; }
    UploadCycle& upload() { return *m_upload; }
    ErrorLog& errorLog() { return *m_errorLog; }

    // Operator commands of the window.
    void commandClicked(int n);
    void butSam1Clicked();
    void butSam2Clicked();
    void sendsFtpClicked();

private:
    QString m_folder;
    Clock m_clock;
    WindowModel m_model;
    Timers m_timers;
    Settings m_settings;
    std::unique_ptr<FrameLink> m_frames;
    std::unique_ptr<SerialPortManager> m_serial;
    std::unique_ptr<PeriodReport> m_report;
    std::unique_ptr<Statistics> m_stats;
    std::unique_ptr<DailySchedule> m_schedule;
    std::unique_ptr<PostCommands> m_commands;
    std::unique_ptr<Pages> m_pages;
    std::unique_ptr<UploadCycle> m_upload;
    std::unique_ptr<ErrorLog> m_errorLog;
};
