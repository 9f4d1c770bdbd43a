// The period report: the post counters since the controller's last reset, shown in Text3 and kept as
// the day's file in the LOG folder.
#pragma once

#include "clock.h"
#include "window_model.h"

#include <QString>

class PeriodReport {
public:
    PeriodReport(WindowModel& model, QString programFolder, Clock clock);

    // The report operation (Command5, start-up and every decoded poll): rebuilds Text3 from the
    // window's values and replaces LOG/<reportFileName> with it. A folder or file that cannot be
    // written is skipped silently; the next call tries again.
    void write(const QString& reportFileName);

    // The 32 lines as Text3 holds them: CR LF between lines, none after the last.
    QString text() const;

    QString logFolder() const;

private:
    WindowModel& m_model;
    QString m_folder;
    Clock m_clock;
};
