// The controller's commands: the poll and the decode run of its reply, the clock sync, the counter
// reset and the timers save, and the Click handlers of the timer and update-period selectors.
#pragma once

#include "window_model.h"

#include <QObject>
#include <functional>

class DailySchedule;
class FrameLink;
class PeriodReport;
class Settings;
class Statistics;
class Timers;

class PostCommands : public QObject {
    Q_OBJECT
public:
    // The wait of the decode run, in tenths of a second; Sleep unless a benchmark replaces it.
    using Wait = std::function<void(int tenths)>;

    PostCommands(WindowModel& model, Timers& timers, Settings& settings, FrameLink& frames,
                 PeriodReport& report, Statistics& stats, DailySchedule& schedule, QObject* parent = nullptr);

    void setWait(Wait wait) { m_wait = std::move(wait); }

    // True while a decode run waits in its Sleep.
    bool decoding() const { return m_decoding; }

    // What panel 1 says when the timers save finds a timer that is not a whole number 0..255.
    static inline const QString kBadTimers =
        QStringLiteral("Таймеры не отправлены: нужно целое число от 0 до 255");

public Q_SLOTS:
    // Command2, the upload cycle and the connect: "FF A0 C1" when the converter is connected.
    void poll();
    // Timer2's tick: decodes the reply in Text1, writes the report and the statistics.
    void decodeRun();
    // Command1 and the schedule at "23:59:30".
    void clockSync();
    // Command3.
    void resetCounters();
    // Command4.
    void saveTimers();
    // The Click of Combo2, Combo3 and Combo4 (WindowModel::comboClick).
    void onComboClick(Ctl c);
    // Command5, and start-up once the day names are set: the period report, then Update_Stat.
    void writeReportAndStats();

Q_SIGNALS:
    // The clock sync restarts the upload cycle's count towards its next poll.
    void uploadSecondsReset();

private:
    void send(Pending pending, const QString& frame);
    void finishDecodeRun();

    WindowModel& m_model;
    Timers& m_timers;
    Settings& m_settings;
    FrameLink& m_frames;
    PeriodReport& m_report;
    Statistics& m_stats;
    DailySchedule& m_schedule;
    Wait m_wait;
    bool m_decoding = false;
};
