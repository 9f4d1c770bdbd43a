// The listing line forms; the name is cut from the raw line, not from split fields, so that blanks
// inside it survive.
#include "publish/ftp_listing.h"

#include <QList>
#include <QRegularExpression>

namespace {

struct Token {
    qsizetype begin = 0;
    qsizetype end = 0;
    QStringView text;
};

QList<Token> tokens(const QString& line) {
    QList<Token> out;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i].isSpace())
            ++i;
        const qsizetype begin = i;
        while (i < line.size() && !line[i].isSpace())
            ++i;
        if (i > begin)
            out.append(Token{begin, i, QStringView(line).mid(begin, i - begin)});
    }
    return out;
}

bool allDigits(QStringView s) {
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::optional<qint64> number(QStringView s) {
    if (!allDigits(s))
        return std::nullopt;
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// A month name as servers print it: "Jan", "jan", "Mär", "янв." (a server's locale is its own).
bool isMonth(QStringView s) {
    if (s.endsWith(u'.'))
        s.chop(1);
    if (s.size() < 3 || s.size() > 5)
        return false;
    for (QChar c : s) {
        if (!c.isLetter())
            return false;
    }
    return true;
}

// 1..12 for an English month name ("Jan", "jan", "Jan."), else 0.
int englishMonth(QStringView s) {
    static const QStringList names{"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    return int(names.indexOf(s.left(3).toString().toLower())) + 1;
}

// "Dec 13 08:47" (the last twelve months) or "Dec 13 2024".
QDate unixDate(QStringView month, QStringView day, QStringView clockOrYear, const QDate& today) {
    const int m = englishMonth(month);
    if (m == 0 || !today.isValid())
        return {};
    if (!clockOrYear.contains(u':'))
        return QDate(clockOrYear.toInt(), m, day.toInt());
    QDate date(today.year(), m, day.toInt());
    // A clock is shown for recent files: a day after today is last year's (the server's zone may be
    // a day ahead of ours, so tomorrow still counts as this year).
    if (date.isValid() && date > today.addDays(1))
        date = QDate(today.year() - 1, m, day.toInt());
    return date;
}

bool isClockOrYear(QStringView s) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}:\\d{2}(:\\d{2})?|\\d{4})$"));
    return re.match(s).hasMatch();
}

// The name after the field that ends at `end`: the one blank that separates them is not part of it.
QString nameAfter(const QString& line, qsizetype end) {
    if (end < line.size() && line[end] == u' ')
        ++end;
    return line.mid(end);
}

std::optional<FtpListingEntry> unixLine(const QString& line, const QList<Token>& t, const QDate& today) {
    if (t.size() < 6)
        return std::nullopt;
    const QStringView mode = t[0].text;
    if (mode.size() < 10 || !QStringView(u"-dlcbpsDn").contains(mode[0]))
        return std::nullopt;
    static const QRegularExpression isoDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression isoTime(QStringLiteral("^\\d{1,2}:\\d{2}(:\\d{2}(\\.\\d+)?)?$"));
    // The size is the field before the date; owner and group may be missing or hold digits only,
    // so the date is what anchors the fields.
    for (qsizetype m = 2; m + 1 < t.size(); ++m) {
        qsizetype nameField = -1;
        QDate date;
        if (m + 2 < t.size() && isMonth(t[m].text) && allDigits(t[m + 1].text) && t[m + 1].text.size() <= 2 &&
            isClockOrYear(t[m + 2].text)) {
            nameField = m + 2;
            date = unixDate(t[m].text, t[m + 1].text, t[m + 2].text, today);
        } else if (isoDate.match(t[m].text).hasMatch() && isoTime.match(t[m + 1].text).hasMatch()) {
            nameField = m + 1;
            date = QDate::fromString(t[m].text.toString(), Qt::ISODate);
        }
        if (nameField < 0 || nameField + 1 >= t.size())
            continue;
        const std::optional<qint64> size = number(t[m - 1].text);
        if (!size)
            continue;
        FtpListingEntry entry;
        entry.size = *size;
        entry.date = date;
        entry.isDirectory = mode[0] == u'd' || mode[0] == u'D';
        entry.name = nameAfter(line, t[nameField].end);
        if (mode[0] == u'l') {
            const qsizetype arrow = entry.name.indexOf(QStringLiteral(" -> "));
            if (arrow >= 0)
                entry.name.truncate(arrow);
        }
        // A link with nothing before its arrow names no file.
        if (entry.name.isEmpty())
            continue;
        return entry;
    }
    return std::nullopt;
}

std::optional<FtpListingEntry> dosLine(const QString& line, const QList<Token>& t) {
    static const QRegularExpression date(QStringLiteral("^\\d{2}-\\d{2}-(\\d{2}|\\d{4})$"));
    static const QRegularExpression clock(QStringLiteral("^\\d{1,2}:\\d{2}([AaPp][Mm])?$"));
    if (t.size() < 4 || !date.match(t[0].text).hasMatch() || !clock.match(t[1].text).hasMatch())
        return std::nullopt;
    FtpListingEntry entry;
    // MM-DD-YY: a two-digit year is of this century.
    const QList<QStringView> mdy = t[0].text.split(u'-');
    const int year = mdy[2].toInt();
    entry.date = QDate(year < 100 ? 2000 + year : year, mdy[0].toInt(), mdy[1].toInt());
    if (t[2].text.compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        entry.isDirectory = true;
        entry.size = 0;
    } else if (const std::optional<qint64> size = number(t[2].text)) {
        entry.size = *size;
    } else {
        return std::nullopt;
    }
    // Folders are padded to the size column: every blank before the name belongs to the layout.
    entry.name = line.mid(t[3].begin);
    return entry;
}

std::optional<FtpListingEntry> factsLine(const QString& line) {
    const qsizetype gap = line.indexOf(QStringLiteral("; "));
    if (gap < 0 || !line.left(gap).contains(u'='))
        return std::nullopt;
    FtpListingEntry entry;
    for (const QString& fact : line.left(gap).split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = fact.indexOf(u'=');
        if (eq < 0)
            return std::nullopt;
        const QString key = fact.left(eq).toLower();
        const QString value = fact.mid(eq + 1);
        if (key == u"size") {
            const std::optional<qint64> size = number(value);
            if (!size)
                return std::nullopt;
            entry.size = *size;
        } else if (key == u"modify" && value.size() >= 8) {
            entry.date = QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd"));
        } else if (key == u"type") {
            const QString type = value.toLower();
            entry.isDirectory = type == u"dir" || type == u"cdir" || type == u"pdir";
        }
    }
    entry.name = line.mid(gap + 2);
    if (entry.isDirectory && entry.size < 0)
        entry.size = 0;
    if (entry.size < 0 || entry.name.isEmpty())
        return std::nullopt;
    return entry;
}

} // namespace

std::optional<FtpListingEntry> parseFtpListingLine(const QString& rawLine, const QDate& today) {
    QString line = rawLine;
    while (line.endsWith(u'\r') || line.endsWith(u'\n'))
        line.chop(1);
    const QList<Token> t = tokens(line);
    if (t.isEmpty() || t[0].text == u"total")
        return std::nullopt;
    if (auto entry = unixLine(line, t, today))
        return entry;
    if (auto entry = dosLine(line, t))
        return entry;
    return factsLine(line);
}
