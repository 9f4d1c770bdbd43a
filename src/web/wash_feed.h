// wash.json: the terminal's state as compact JSON (UTF-8, no byte-order mark), uploaded beside the
// pages for phone widgets, dashboards and scripts.
#pragma once

#include "base/mod_ini.h"
#include "base/wash_site.h"
#include "web/history.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace feed {
inline const QString file = QStringLiteral("wash.json");
} // namespace feed

struct FeedPost {
    int cars = 0;
    int minutes = 0;
};

struct FeedDay {
    QDate date;
    std::array<qint64, kPosts> cars{};
    qint64 total = 0;
};

// One month of the month book.
struct FeedMonth {
    int year = 0;
    int month = 0;
    std::array<qint64, kPosts> cars{};
    qint64 total = 0;
    std::optional<double> revenue; // none: no day of the month had a tariff
};

struct FeedSnapshot {
    QString site, server, object;
    QDateTime generatedAt; // always given (a valid time)
    enum class Link { Connected, Lost, Disconnected } link = Link::Disconnected;
    std::optional<QDateTime> polledAt; // the last decoded poll; nullopt before the first
    QString address;                   // the answering controller; empty: none answers
    std::optional<QDateTime> resetAt;
    int timerIn = 0, timerOut = 0;
    std::array<FeedPost, kPosts> posts{};
    qint64 totalCars = 0, totalMinutes = 0;
    std::optional<double> tariff, cost;
    QList<FeedDay> days;     // newest first
    QList<FeedMonth> months; // newest first; the first kFeedMonths are written
    QString report;          // the report page's address; empty: none (null)
};

// How many months the feed carries: two years, this one beside the one before.
inline constexpr int kFeedMonths = 24;

// The document, keys in the documented order. Times are local with their offset
// ("2026-03-07T23:59:30+03:00"); a missing or invalid optional time, a missing or non-finite tariff
// or cost, and an empty address are null. Texts are escaped as web/escape.h's jsonString says; a
// server name that is no host name (base/host_name.h) is written as the empty text.
QByteArray washFeed(const FeedSnapshot& s);

// The history rows from the day list ("dd.mm.yy" entries, oldest first, as the statistics page walks
// them) and stat.ini (keys "1".."6" of each day's section), newest first, one per date, the newest
// `count` dates only (the feed holds the last 62 days that have a report). "yy" is 20yy. A value that
// is not a whole number of cars (digits, blanks around allowed) counts 0; an entry that is not a
// valid date is left out.
QList<FeedDay> feedDays(const QStringList& dayList, const IniSnapshot& stat, int count = history::kFeedDays);
