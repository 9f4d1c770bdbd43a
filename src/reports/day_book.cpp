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
constexpr QByteArrayView kHeader("date;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;"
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

// The length of the header line (without its line end) when the bytes start with the day book's
// header, with or without the byte-order mark (a spreadsheet may save it either way); -1 otherwise.
qsizetype headerEnd(QByteArrayView bytes) {
    qsizetype at = bytes.startsWith(kBom) ? kBom.size() : 0;
    if (!bytes.sliced(at).startsWith(kHeader))
        return -1;
    at += kHeader.size();
    if (at < bytes.size() && bytes[at] == '\r')
        ++at;
    if (at == bytes.size())
        return at;
    return bytes[at] == '\n' ? at + 1 : -1;
}

} // namespace

DayBook::DayBook(QString programFolder) : m_folder(std::move(programFolder)) {}

QString DayBook::path() const {
    return inFolder(m_folder, QStringLiteral("LOG/days.csv"));
}

QByteArray DayBook::header() {
    return kHeader.toByteArray() + "\r\n";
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

bool DayBook::put(const DayFigures& day) {
    const QByteArray newRow = row(day);
    const QByteArrayView date = QByteArrayView(newRow).first(std::min<qsizetype>(10, newRow.size()));
    if (!day.day.isValid() || !isIsoDate(date)) // years before 1000 or after 9999 have no such form
        return false;
    const QString file = path();

    QByteArray old;
    const bool exists = QFileInfo::exists(file);
    if (exists && !readWholeFile(file, old))
        return false;

    QByteArray out;
    if (old.isEmpty()) {
        // No book yet (or an empty file left by a tool): a fresh one.
        if (!QDir().mkpath(QFileInfo(file).path()))
            return false;
        out = kBom.toByteArray() + header() + newRow;
        return writeFileAtomically(file, out);
    }

    const qsizetype bodyStart = headerEnd(old);
    if (bodyStart < 0)
        return false;

    // The row of the same date is replaced; otherwise the new row goes before the first later date.
    // Rows whose first field is not a date keep their place and do not steer the insertion.
    qsizetype cutFrom = -1; // [cutFrom, cutTo) is replaced by the new row
    qsizetype cutTo = -1;
    qsizetype insertAt = -1;
    const char* const data = old.constData();
    const qsizetype n = old.size();
    for (qsizetype pos = bodyStart; pos < n;) {
        const char* nl = static_cast<const char*>(memchr(data + pos, '\n', size_t(n - pos)));
        const qsizetype next = nl ? nl - data + 1 : n;
        const char* semi = static_cast<const char*>(memchr(data + pos, ';', size_t(next - pos)));
        const QByteArrayView first(data + pos, semi ? semi - (data + pos) : 0);
        if (isIsoDate(first)) {
            if (first == date) {
                cutFrom = pos;
                cutTo = next;
                break;
            }
            if (insertAt < 0 && first.compare(date) > 0)
                insertAt = pos;
        }
        pos = next;
    }
    if (cutFrom < 0) {
        if (insertAt < 0)
            insertAt = n;
        cutFrom = cutTo = insertAt;
    }

    out.reserve(n + newRow.size());
    out.append(data, cutFrom);
    // A last row saved without a line end still needs one before a row is put after it.
    if (cutFrom == n && !out.endsWith('\n'))
        out += "\r\n";
    out += newRow;
    out.append(data + cutTo, n - cutTo);
    return writeFileAtomically(file, out);
}
