// The hour book: rows found from the end (the hour being counted is nearly always the last one or
// the next), edited as bytes, the file replaced whole.
#include "reports/hour_book.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "base/wash_site.h"
#include "reports/book_csv.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <numeric>

namespace {

constexpr QByteArrayView kHeader("date;hour;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;"
                                 "minutes_3;minutes_4;minutes_5;minutes_6;cars;minutes");

// "yyyy-MM-dd;hh": a row's key, which orders as bytes.
QByteArray keyOf(const QDate& day, int hour) {
    return day.toString(Qt::ISODate).toLatin1() + ';' + QByteArray::number(hour).rightJustified(2, '0');
}

bool isKey(QByteArrayView line) {
    if (line.size() < 14 || line[4] != '-' || line[7] != '-' || line[10] != ';' || line[13] != ';')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12})
        if (line[i] < '0' || line[i] > '9')
            return false;
    return true;
}

std::optional<HourFigures> parseRow(QByteArrayView line) {
    if (!isKey(line))
        return std::nullopt;
    HourFigures h;
    h.day = QDate::fromString(QString::fromLatin1(line.first(10)), Qt::ISODate);
    h.hour = (line[11] - '0') * 10 + (line[12] - '0');
    if (!h.day.isValid() || h.hour > 23)
        return std::nullopt;
    const QList<QByteArray> fields = line.toByteArray().split(';');
    if (fields.size() < 14)
        return std::nullopt;
    for (int p = 0; p < kPosts; ++p) {
        h.cars[p] = book_csv::readCount(fields[2 + p]).value_or(0);
        h.minutes[p] = book_csv::readCount(fields[8 + p]).value_or(0);
    }
    return h;
}

// The line before position `end` (which is at the start of a line, or the end of the bytes): its
// start, and its text without the line end.
std::pair<qsizetype, QByteArrayView> lineBefore(QByteArrayView bytes, qsizetype end) {
    qsizetype textEnd = end;
    if (textEnd > 0 && bytes[textEnd - 1] == '\n')
        --textEnd;
    if (textEnd > 0 && bytes[textEnd - 1] == '\r')
        --textEnd;
    qsizetype start = textEnd;
    while (start > 0 && bytes[start - 1] != '\n' && bytes[start - 1] != '\r')
        --start;
    return {start, bytes.sliced(start, textEnd - start)};
}

} // namespace

qint64 HourFigures::totalCars() const {
    return std::accumulate(cars.begin(), cars.end(), qint64(0));
}

qint64 HourFigures::totalMinutes() const {
    return std::accumulate(minutes.begin(), minutes.end(), qint64(0));
}

HourBook::HourBook(QString programFolder) : m_folder(std::move(programFolder)) {}

QString HourBook::path(int year) const {
    return inFolder(m_folder, QStringLiteral("LOG/hours-%1.csv").arg(year, 4, 10, QLatin1Char('0')));
}

QByteArray HourBook::header() {
    return kHeader.toByteArray() + "\r\n";
}

QByteArray HourBook::row(const HourFigures& h) {
    QByteArray out = keyOf(h.day, h.hour);
    out.reserve(96);
    for (qint64 c : h.cars)
        out += ';' + QByteArray::number(c);
    for (qint64 m : h.minutes)
        out += ';' + QByteArray::number(m);
    out += ';' + QByteArray::number(h.totalCars()) + ';' + QByteArray::number(h.totalMinutes()) + "\r\n";
    return out;
}

QList<HourFigures> HourBook::rows(QByteArrayView book) {
    QList<HourFigures> out;
    qsizetype at = book.startsWith(book_csv::kBom) ? book_csv::kBom.size() : 0;
    while (at < book.size()) {
        qsizetype end = at;
        while (end < book.size() && book[end] != '\n' && book[end] != '\r')
            ++end;
        if (const std::optional<HourFigures> h = parseRow(book.sliced(at, end - at)))
            out << *h;
        at = end < book.size() && book[end] == '\r' && end + 1 < book.size() && book[end + 1] == '\n'
                 ? end + 2
                 : end + 1;
    }
    return out;
}

std::optional<QByteArray> HourBook::withGrowth(QByteArrayView old, const HourFigures& growth) {
    if (!growth.day.isValid() || growth.hour < 0 || growth.hour > 23)
        return std::nullopt;
    const auto clamped = [](HourFigures h) {
        for (int p = 0; p < kPosts; ++p) {
            h.cars[p] = std::max<qint64>(0, h.cars[p]);
            h.minutes[p] = std::max<qint64>(0, h.minutes[p]);
        }
        return h;
    };
    if (old.isEmpty())
        return book_csv::kBom.toByteArray() + header() + row(clamped(growth));
    if (!book_csv::isBook(old, kHeader))
        return std::nullopt;
    const qsizetype bodyStart = (old.startsWith(book_csv::kBom) ? book_csv::kBom.size() : 0) + kHeader.size();
    const QByteArray key = keyOf(growth.day, growth.hour);
    // From the end: the row of the key is replaced, or the new row goes before the first later row
    // (after the owner's lines that follow the last earlier one, as the day book does), or last.
    qsizetype end = old.size();
    qsizetype firstLater = -1;
    while (end > bodyStart) {
        const auto [start, line] = lineBefore(old, end);
        if (start < bodyStart)
            break;
        if (isKey(line)) {
            const QByteArrayView lineKey = line.first(13);
            if (lineKey == key) {
                HourFigures h = parseRow(line).value_or(HourFigures{growth.day, growth.hour, {}, {}});
                for (int p = 0; p < kPosts; ++p) {
                    h.cars[p] += growth.cars[p];
                    h.minutes[p] += growth.minutes[p];
                }
                QByteArray out = old.first(start).toByteArray();
                out += row(clamped(h));
                out += old.sliced(end);
                return out;
            }
            if (lineKey.compare(key) < 0)
                break;
            firstLater = start;
        }
        end = start;
    }
    const qsizetype insertAt = firstLater >= 0 ? firstLater : old.size();
    QByteArray out;
    out.reserve(old.size() + 100);
    out.append(old.first(insertAt));
    if (!out.endsWith('\n') && !out.endsWith('\r'))
        out += "\r\n";
    out += row(clamped(growth));
    out.append(old.sliced(insertAt));
    return out;
}

bool HourBook::add(const HourFigures& growth) {
    if (!growth.day.isValid())
        return false;
    const QString file = path(growth.day.year());
    QByteArray old;
    if (QFileInfo::exists(file) && !readWholeFile(file, old))
        return false;
    std::optional<QByteArray> out = withGrowth(old, growth);
    if (!out) {
        // Somebody else's file where the book belongs: kept beside it, and the book starts anew.
        if (!book_csv::setAside(file))
            return false;
        out = withGrowth({}, growth);
    }
    if (!out || !QDir().mkpath(QFileInfo(file).path()))
        return false;
    return writeFileAtomically(file, *out);
}
