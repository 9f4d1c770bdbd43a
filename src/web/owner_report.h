// The owner's report page report.html: months and weeks at a glance, the posts, the busy hours and
// what the operator did, one self-contained file (UTF-8, inline CSS and SVG, no scripts, nothing from
// outside), uploaded beside the pages.
#pragma once

#include "base/wash_site.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace owner_report {
inline const QString file = QStringLiteral("report.html");

// The page's public address, "http://<server>/wash/<site>/report.html", as the pages link their own;
// empty when the server name is no host name or there is no site.
QString address(const QString& serverName, const QString& site);

// A day of the day book.
struct Day {
    QDate day;
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};
    std::optional<double> revenue; // the day's cost; none without a tariff
};
// A month of the month book.
struct Month {
    int year = 0;
    int month = 0;
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};
    std::optional<double> revenue;
};
// An hour of the hour book: the cars counted in it.
struct Hour {
    QDate day;
    int hour = 0;
    qint64 cars = 0;
};
// A line of the event journal.
struct Event {
    QDateTime time;
    QString event;
    QString detail;
};

struct Input {
    QDate today; // the controller day now counted
    QDateTime generatedAt;
    QString objectName;
    QList<Day> days;     // the day book, oldest first
    QList<Month> months; // the month book, oldest first
    QList<Hour> hours;   // the hour book's rows of (at least) the last eight weeks
    QList<Event> events; // the journal of the month of `today`
};

// How far back the busy hours look: eight weeks.
inline constexpr int kHeatMapDays = 56;

// The page's bytes (UTF-8).
QByteArray page(const Input& input);

} // namespace owner_report
