// The cuts of the day history.
#include "web/history.h"

#include <QDate>
#include <algorithm>

namespace history {

// A count of zero or less gives an empty list, and a list no longer than count comes back whole.
// Otherwise the tail is kept in order: 40 entries with count 31 give mid(9), entries 9 to 39.
QStringList lastDays(const QStringList& days, int count) {
    if (count <= 0)
        return {};
    return days.size() <= count ? days : days.mid(days.size() - count);
}

// Only the exact shape "dd.mm.yy" passes, with two ASCII digits at positions 0–1, 3–4 and 6–7.
// Anything else gives 0. For example, "05.03.24" yields parts {5, 3, 24}, then QDate(2024, 3, 5),
// then 2024.
int yearOf(const QString& entry) {
    if (entry.size() != 8 || entry[2] != u'.' || entry[5] != u'.')
        return 0;
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QChar hi = entry[i * 3];
        const QChar lo = entry[i * 3 + 1];
        if (hi < u'0' || hi > u'9' || lo < u'0' || lo > u'9')
            return 0;
        parts[i] = (hi.unicode() - u'0') * 10 + (lo.unicode() - u'0');
    }
    const QDate date(2000 + parts[2], parts[1], parts[0]); // invalid for 31.02 and the like
    return date.isValid() ? date.year() : 0;
}

// An entry whose yearOf is 0 is skipped, so an entry that is no date never lands under any year.
// QMap keeps the years in ascending order.
QMap<int, QStringList> earlierYears(const QStringList& days, int year) {
    QMap<int, QStringList> years;
    for (const QString& entry : days) {
        const int y = yearOf(entry);
        if (y != 0 && y < year)
            years[y].append(entry);
    }
    return years;
}

// An entry that is no date has yearOf 0, so it is dropped only when 0 is among the given years.
QStringList withoutYears(const QStringList& days, const QList<int>& years) {
    if (years.isEmpty())
        return days;
    QStringList kept;
    kept.reserve(days.size());
    for (const QString& entry : days) {
        if (!years.contains(yearOf(entry)))
            kept.append(entry);
    }
    return kept;
}

// The year is zero-padded to four digits: 2024 gives "wash2s-2024.html" and 7 gives
// "wash2s-0007.html". archiveYear reads such a name back.
QString archiveFile(int year) {
    return QStringLiteral("wash2s-%1.html").arg(year, 4, 10, QLatin1Char('0'));
}

// The length check leaves exactly four characters between prefix and suffix. A non-digit among
// them gives 0, and so does "wash2s-0000.html".
int archiveYear(const QString& fileName) {
    static const QString prefix = QStringLiteral("wash2s-");
    static const QString suffix = QStringLiteral(".html");
    if (fileName.size() != prefix.size() + 4 + suffix.size() || !fileName.startsWith(prefix) ||
        !fileName.endsWith(suffix))
        return 0;
    int year = 0;
    for (const QChar c : QStringView(fileName).mid(prefix.size(), 4)) {
        if (c < u'0' || c > u'9')
            return 0;
        year = year * 10 + (c.unicode() - u'0');
    }
    return year;
}

// Index 0 holds key "1". The texts are returned unparsed, and a missing key comes back as an empty
// string.
std::array<QString, kPosts> storedCounts(const IniSnapshot& stat, const QString& day) {
    std::array<QString, kPosts> values;
    for (int p = 0; p < kPosts; ++p)
        values[std::size_t(p)] = stat.value(day, QString::number(p + 1), QString());
    return values;
}

} // namespace history
