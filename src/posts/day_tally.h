// The day's figures as the sum of the controller's counting segments. The controller counts from
// one reset to the next; a reset in the middle of the day (by the operator, or a controller that lost
// its counts) starts a new segment, and the day keeps what the segments before it counted. The last
// known state is kept in day_tally.ini so that a restart in the middle of the day loses nothing.
#pragma once

#include "base/day_figures.h"
#include "posts/controller_reply.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <utility>

class DayTally {
public:
    explicit DayTally(QString programFolder);

    // Takes a decoded answer as counted on `day` and returns that day's figures. False in *saved
    // when the tally file could not be written (the figures are still right for this run).
    DayFigures take(const ControllerReply& reply, const QDate& day, bool* saved = nullptr);
    // The figures of the day the last answer was counted on; an empty day before any answer.
    DayFigures current() const;
    // The controller's own counts in the last answer counted on `day` (what the window showed
    // then), or nothing when no answer was counted on that day.
    struct Counts {
        std::array<int, 6> cars{};
        std::array<int, 6> minutes{};
    };
    std::optional<Counts> lastCounts(const QDate& day) const;
    // The reset the day's figures count from, as the report prints it ("dd.mm.y", "hh:mm:ss"), or
    // nothing when they count from the day's start (a segment that ran on from the day before).
    std::optional<std::pair<QString, QString>> countedFrom() const;

    QString path() const { return m_path; }

private:
    struct Segment {
        QString stamp; // the controller's reset date and time, as its six bytes
        std::array<qint64, 6> cars{};
        std::array<qint64, 6> minutes{};
        // What the segment had counted when the day began: a segment that runs on from the day
        // before (no reset that night) counts for this day only from there.
        std::array<qint64, 6> baseCars{};
        std::array<qint64, 6> baseMinutes{};
    };
    void load();
    bool save() const;

    QString m_path;
    bool m_loaded = false;
    QDate m_day;
    Segment m_segment;
    QString m_firstStamp; // the stamp of the day's first segment; empty: the day's start
    std::array<qint64, 6> m_closedCars{};
    std::array<qint64, 6> m_closedMinutes{};
};
