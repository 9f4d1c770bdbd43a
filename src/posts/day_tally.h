// The day's figures as the sum of the controller's counting segments. The controller counts from
// one reset to the next; a reset in the middle of the day (by the operator, or a controller that lost
// its counts) starts a new segment, and the day keeps what the segments before it counted. The last
// known state is kept in day_tally.ini so that a restart in the middle of the day loses nothing.
#pragma once

#include "base/day_figures.h"
#include "base/wash_site.h"
#include "posts/controller_reply.h"
#include "posts/reading_check.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <utility>

class DayTally {
public:
    // A controller's count: two bytes.
    static constexpr qint64 kMaxCount = 65535;
    // What a day's closed segments can add up to on one post: each at most kMaxCount, and no more
    // segments than minutes in a day.
    static constexpr qint64 kMaxClosed = kMaxCount * 24 * 60;

    // A null folder keeps the tally in memory only (nothing is read or written).
    explicit DayTally(QString programFolder);

    // Told once when day_tally.ini holds a value that is out of bounds or malformed: the file is
    // then not used at all (a part of it could count a day twice), and the next answer starts afresh.
    void setProblemHandler(std::function<void(const QString&)> handler) { m_problem = std::move(handler); }

    // Takes an accepted answer, its poll having gone out at `polledAt`, as counted on `day` and
    // returns that day's figures. False in *saved when the tally file could not be written (the
    // figures are still right for this run).
    DayFigures take(const ControllerReply& reply, const QDate& day, const QDateTime& polledAt = QDateTime(),
                    bool* saved = nullptr);
    // The figures of the day the last answer was counted on; an empty day before any answer.
    DayFigures current() const;
    // The controller's own counts in the last answer counted on `day` (what the window showed
    // then), or nothing when no answer was counted on that day.
    struct Counts {
        std::array<int, kPosts> cars{};
        std::array<int, kPosts> minutes{};
    };
    std::optional<Counts> lastCounts(const QDate& day) const;
    // The last answer taken, whatever its day, as the next answer is judged against (a restart
    // goes on from it); nothing when the tally does not know it whole (its moment, its timers).
    std::optional<Reading> lastReading() const;
    // The reset the day's figures count from, as the report prints it ("dd.mm.y", "hh:mm:ss"), or
    // nothing when they count from the day's start (a segment that ran on from the day before).
    std::optional<std::pair<QString, QString>> countedFrom() const;

    QString path() const { return m_path; }

    // Reads the tally from the bytes of a day_tally.ini instead of the file (the fuzzer's way in).
    // False when a value was refused and the tally starts empty.
    bool loadText(const QByteArray& bytes);

private:
    struct Segment {
        QString stamp; // the controller's reset date and time, as its six bytes
        std::array<qint64, kPosts> cars{};
        std::array<qint64, kPosts> minutes{};
        // What the segment had counted when the day began: a segment that runs on from the day
        // before (no reset that night) counts for this day only from there.
        std::array<qint64, kPosts> baseCars{};
        std::array<qint64, kPosts> baseMinutes{};
        QDateTime polledAt; // when the poll of its last answer went out
        std::optional<std::pair<int, int>> timers;
    };
    struct State {
        QDate day;
        Segment segment;
        QString firstStamp; // the stamp of the day's first segment; empty: the day's start
        std::array<qint64, kPosts> closedCars{};
        std::array<qint64, kPosts> closedMinutes{};
    };
    void load() const;
    // The tally in the file's text, or the key whose value is refused.
    static std::optional<State> parse(const QByteArray& bytes, QString* refused);
    bool save() const;

    QString m_path;
    std::function<void(const QString&)> m_problem;
    mutable bool m_loaded = false;
    mutable State m_state;
};
