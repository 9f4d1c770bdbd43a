// How much of the day history each published file holds, so that what goes over the wire and what a
// phone loads stay the same size as the years go by: the phone page the last 31 days, the feed the last
// 62, the statistics page the current year (each earlier year on a page of its own, wash2s-YYYY.html).
#pragma once

#include "base/mod_ini.h"
#include "base/wash_site.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>

namespace history {

// Days of the day list on mobile.html, and in wash.json.
constexpr int kPhoneDays = 31;
constexpr int kFeedDays = 62;

// The last `count` entries of a day list (oldest first), in its order.
QStringList lastDays(const QStringList& days, int count);

// The calendar year of a day-list entry ("dd.mm.yy", 20yy), 0 when the entry is no valid date.
int yearOf(const QString& entry);

// The entries of each year before `year`, in list order; entries of `year`, of later years and those
// that are no date belong to no earlier year.
QMap<int, QStringList> earlierYears(const QStringList& days, int year);

// The list without the entries of the given years.
QStringList withoutYears(const QStringList& days, const QList<int>& years);

// The archive page of one year, and the year an archive page's name gives (0: not one).
QString archiveFile(int year);
int archiveYear(const QString& fileName);

// A day's stored counts in stat.ini, as the file holds them: keys "1".."6" of the day's section
// ("dd.mm.yy"), empty where a key is missing. The one reader of stat.ini's days for the pages and
// the feed, which each judge the texts by their own rule.
std::array<QString, kPosts> storedCounts(const IniSnapshot& stat, const QString& day);

} // namespace history
