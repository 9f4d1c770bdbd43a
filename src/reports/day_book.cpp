// The day book: a small CSV that the terminal rewrites after every decoded poll. It is edited in
// place as bytes (only the first field of each row is looked at) so that years of rows cost little
// and whatever the owner typed into other rows survives.
#include "reports/day_book.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "base/record_text.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr QByteArrayView kBom("\xEF\xBB\xBF");
constexpr QByteArrayView kDayHeader("date;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;"
                                    "minutes_3;minutes_4;minutes_5;minutes_6;cars;minutes;tariff;cost");

// A number as the wash's Russian-locale spreadsheets read it: no grouping, a comma before a fraction.
QByteArray spreadsheetNumber(double value) {
    return plainDecimal(value).replace('.', ',');
}

// The row's date when its first field is an ISO date (yyyy-MM-dd); ISO dates order as their bytes.
bool isIsoDate(QByteArrayView field) {
    if (field.size() != 10 || field[4] != '-' || field[7] != '-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (field[i] < '0' || field[i] > '9')
            return false;
    return true;
}

// A line ends with LF, CR LF or a lone CR (what a spreadsheet saving for old Macs writes); the
// position after the line end that starts at `at`.
qsizetype afterLineEnd(QByteArrayView bytes, qsizetype at) {
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n')
        return at + 2;
    return at + 1;
}

// The length of the header line (with its line end) when the bytes start with the day book's
// header, with or without the byte-order mark (a spreadsheet may save it either way); -1 otherwise.
qsizetype headerEnd(QByteArrayView bytes) {
    qsizetype at = bytes.startsWith(kBom) ? kBom.size() : 0;
    if (!bytes.sliced(at).startsWith(kDayHeader))
        return -1;
    at += kDayHeader.size();
    if (at == bytes.size())
        return at;
    return bytes[at] == '\n' || bytes[at] == '\r' ? afterLineEnd(bytes, at) : -1;
}

// One record of the book, as a CSV reader sees it: a line end inside a quoted field belongs to the
// field, so a note that holds line breaks is one record, and a line of it is never taken for a row.
struct Record {
    qsizetype start = 0;
    qsizetype end = 0; // after its line end, or the end of the bytes
    QByteArrayView first;
    bool openQuote = false; // the bytes end inside a quoted field
};

// A line without a quote is a record of its own, found with the library's fast searches: a book of
// years is mostly such lines. nextLf caches where the next LF is, so a book with CR line ends (and no
// LF at all) is not searched to its end for every line.
std::optional<Record> plainRecordAt(QByteArrayView bytes, qsizetype pos, qsizetype& nextLf) {
    const qsizetype n = bytes.size();
    const char* const data = bytes.data();
    const auto find = [&](char c, qsizetype from, qsizetype to) -> qsizetype {
        const void* hit = memchr(data + from, c, size_t(to - from));
        return hit ? static_cast<const char*>(hit) - data : -1;
    };
    if (nextLf < pos) {
        nextLf = find('\n', pos, n);
        if (nextLf < 0)
            nextLf = n;
    }
    qsizetype lineEnd = find('\r', pos, nextLf);
    if (lineEnd < 0)
        lineEnd = nextLf;
    if (find('"', pos, lineEnd) >= 0)
        return std::nullopt;
    Record r;
    r.start = pos;
    r.end = lineEnd < n ? afterLineEnd(bytes, lineEnd) : n;
    const qsizetype semi = find(';', pos, lineEnd);
    r.first = semi < 0 ? QByteArrayView() : bytes.sliced(pos, semi - pos);
    return r;
}

Record recordAt(QByteArrayView bytes, qsizetype pos) {
    Record r;
    r.start = pos;
    const qsizetype n = bytes.size();
    qsizetype firstEnd = -1;
    bool fieldStart = true;
    bool quoted = false;
    qsizetype i = pos;
    while (i < n) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < n && bytes[i + 1] == '"') {
                    i += 2;
                    continue;
                }
                quoted = false;
            }
            ++i;
            continue;
        }
        if (c == '\n' || c == '\r')
            break;
        if (c == ';') {
            if (firstEnd < 0)
                firstEnd = i;
            fieldStart = true;
        } else {
            // A quote opens a quoted field only as the field's first character, as spreadsheets read it.
            quoted = c == '"' && fieldStart;
            fieldStart = false;
        }
        ++i;
    }
    r.openQuote = quoted;
    r.end = i < n ? afterLineEnd(bytes, i) : n;
    // A row of the book has a ";" after its date; a line without one is no row.
    r.first = firstEnd < 0 ? QByteArrayView() : bytes.sliced(pos, firstEnd - pos);
    return r;
}

} // namespace

DayBook::DayBook(QString programFolder) : m_folder(std::move(programFolder)) {}

QString DayBook::path() const {
    return inFolder(m_folder, QStringLiteral("LOG/days.csv"));
}

QByteArray DayBook::header() {
    return kDayHeader.toByteArray() + "\r\n";
}

QByteArray DayBook::row(const DayFigures& day) {
    QByteArray out = day.day.toString(Qt::ISODate).toLatin1();
    out.reserve(128);
    qint64 cars = 0;
    qint64 minutes = 0;
    for (qint64 c : day.cars) {
        out += ';' + QByteArray::number(c);
        cars += c;
    }
    for (qint64 m : day.minutes) {
        out += ';' + QByteArray::number(m);
        minutes += m;
    }
    out += ';' + QByteArray::number(cars) + ';' + QByteArray::number(minutes) + ';';
    // A tariff that is not a number (a failed parse upstream) is no tariff: an empty cell is honest,
    // "nan" would break the owner's sums.
    if (day.tariff && std::isfinite(*day.tariff))
        out += spreadsheetNumber(*day.tariff) + ';' + spreadsheetNumber(double(minutes) * *day.tariff);
    else
        out += ';';
    out += "\r\n";
    return out;
}

std::optional<QByteArray> DayBook::withRow(QByteArrayView old, const QByteArray& newRow) {
    const QByteArrayView date = QByteArrayView(newRow).first(std::min<qsizetype>(10, newRow.size()));
    if (!isIsoDate(date))
        return std::nullopt;
    if (old.isEmpty()) // no book yet (or an empty file left by a tool): a fresh one
        return kBom.toByteArray() + header() + newRow;
    const qsizetype bodyStart = headerEnd(old);
    if (bodyStart < 0)
        return std::nullopt;

    // The row of the same date is replaced; otherwise the new row goes before the first later date.
    // Rows whose first field is not a date keep their place and do not steer the insertion.
    qsizetype cutFrom = -1; // [cutFrom, cutTo) is replaced by the new row
    qsizetype cutTo = -1;
    qsizetype insertAt = -1;
    const qsizetype n = old.size();
    qsizetype nextLf = -1;
    for (qsizetype pos = bodyStart; pos < n;) {
        const std::optional<Record> plain = plainRecordAt(old, pos, nextLf);
        const Record r = plain ? *plain : recordAt(old, pos);
        if (isIsoDate(r.first)) {
            if (r.first == date) {
                cutFrom = r.start;
                cutTo = r.end;
                break;
            }
            if (insertAt < 0 && r.first.compare(date) > 0)
                insertAt = r.start;
        }
        // A row put after a quote that is never closed would be read as part of that field, and be
        // put again at every poll: it goes before it.
        if (r.openQuote && insertAt < 0)
            insertAt = r.start;
        pos = r.end;
    }
    if (cutFrom < 0) {
        if (insertAt < 0)
            insertAt = n;
        cutFrom = cutTo = insertAt;
    }

    QByteArray out;
    out.reserve(n + newRow.size() + 2);
    out.append(old.first(cutFrom));
    // A last row saved without a line end still needs one before a row is put after it.
    if (cutFrom == n && !out.endsWith('\n') && !out.endsWith('\r'))
        out += "\r\n";
    out += newRow;
    out.append(old.sliced(cutTo));
    return out;
}

bool DayBook::put(const DayFigures& day) {
    if (!day.day.isValid())
        return false;
    const QByteArray newRow = row(day);
    const QString file = path();

    QByteArray old;
    if (QFileInfo::exists(file) && !readWholeFile(file, old))
        return false;
    const std::optional<QByteArray> out = withRow(old, newRow);
    if (!out)
        return false;
    if (old.isEmpty() && !QDir().mkpath(QFileInfo(file).path()))
        return false;
    return writeFileAtomically(file, *out);
}
