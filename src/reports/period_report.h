// The period report: the day's counters since the controller's last reset, kept as the day's file in
// the LOG folder (and shown in the window's hidden report field).
#pragma once

#include "base/clock.h"
#include "base/wash_site.h"

#include <QObject>
#include <QString>
#include <array>

struct ReportFigures {
    QString resetDate; // "dd.mm.y", empty before the first answer
    QString resetTime; // "hh:mm:ss"
    QString converterState;
    bool counted = false; // false: the start values (0 cars, no minutes)
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};
};

class PeriodReport : public QObject {
    Q_OBJECT
public:
    PeriodReport(QString programFolder, Clock clock, QObject* parent = nullptr);

    // The 32 lines: CR LF between lines, none after the last.
    QString text(const ReportFigures& figures) const;
    // Replaces LOG/<fileName> with the report (the folder made when missing). False when the folder
    // or the file cannot be written; the next call tries again.
    bool write(const QString& fileName, const ReportFigures& figures);

    QString logFolder() const;
    QString lastText() const { return m_lastText; }

Q_SIGNALS:
    void written(const QString& text);

private:
    QString m_folder;
    Clock m_clock;
    QString m_lastText;
};
