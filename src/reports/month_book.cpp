// The month book, summed from the day book.
#include "reports/month_book.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "base/wash_site.h"
#include "reports/book_csv.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <map>
#include <numeric>

namespace {
// The sixteen columns of the month book. rebuild() checks a file on disk against them with
// book_csv::isBook to decide whether that file is the month book or must be set aside.
constexpr QByteArrayView kMonthHeader("month;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;"
                                      "minutes_3;minutes_4;minutes_5;minutes_6;cars;minutes;revenue");
// The day book's columns: the date, six cars, six minutes, the two totals, the tariff, the cost.
constexpr int kDayCars = 1;
// Cars are read from columns 1 to 6 and minutes from 7 to 12. The day's totals (13, 14) and tariff
// (15) are not read, because months recompute the totals and the cost already carries the tariff.
constexpr int kDayMinutes = 7;
constexpr int kDayCost = 16;
} // namespace

qint64 MonthFigures::totalCars() const {
    return std::accumulate(cars.begin(), cars.end(), qint64(0));
}

qint64 MonthFigures::totalMinutes() const {
    return std::accumulate(minutes.begin(), minutes.end(), qint64(0));
}

MonthBook::MonthBook(QString programFolder) : m_folder(std::move(programFolder)) {}

QString MonthBook::path() const {
    return inFolder(m_folder, QStringLiteral("LOG/months.csv"));
}

QString MonthBook::dayBookPath() const {
    return inFolder(m_folder, QStringLiteral("LOG/days.csv"));
}

// A record whose first field is not ten characters long, with '-' at places 4 and 7, is skipped. A
// field of that shape that names a day that doesn't exist gives an invalid QDate and is skipped
// too.
QList<DayRow> MonthBook::dayRows(QByteArrayView dayBook) {
    QList<DayRow> out;
    const QList<QList<QByteArray>> records = book_csv::records(dayBook);
    out.reserve(records.size());
    for (const QList<QByteArray>& r : records) {
        const QByteArray& first = r.value(0);
        if (first.size() != 10 || first[4] != '-' || first[7] != '-')
            continue;
        const QDate date(first.left(4).toInt(), first.mid(5, 2).toInt(), first.mid(8, 2).toInt());
        if (!date.isValid())
            continue;
        DayRow row;
        row.day = date;
        for (int p = 0; p < kPosts; ++p) {
            // A missing field reads as empty, so a short record or a count that is not a whole
            // number adds 0 instead of dropping the day.
            row.cars[p] = book_csv::readCount(r.value(kDayCars + p)).value_or(0);
            row.minutes[p] = book_csv::readCount(r.value(kDayMinutes + p)).value_or(0);
        }
        // Stays none when the field is not a number, so the day adds nothing to the revenue.
        row.cost = book_csv::readNumber(r.value(kDayCost));
        out << row;
    }
    return out;
}

QList<MonthFigures> MonthBook::months(QByteArrayView dayBook) {
    return months(dayRows(dayBook));
}

QList<MonthFigures> MonthBook::months(const QList<DayRow>& days) {
    std::map<int, MonthFigures> byMonth;
    for (const DayRow& r : days) {
        // The key year·100+month keeps months apart because month is at most 12, and std::map
        // returns them in time order. For example, month 11 of year y sorts before month 1 of year
        // y+1.
        MonthFigures& m = byMonth[r.day.year() * 100 + r.day.month()];
        m.year = r.day.year();
        m.month = r.day.month();
        for (int p = 0; p < kPosts; ++p) {
            m.cars[p] += r.cars[p];
            m.minutes[p] += r.minutes[p];
        }
        // Revenue stays none until some day of the month has a cost; days without one add nothing.
        if (r.cost)
            m.revenue = m.revenue.value_or(0) + *r.cost;
    }
    QList<MonthFigures> out;
    out.reserve(qsizetype(byMonth.size()));
    for (const auto& [key, m] : byMonth)
        out << m;
    return out;
}

QByteArray MonthBook::header() {
    return kMonthHeader.toByteArray() + "\r\n";
}

QByteArray MonthBook::row(const MonthFigures& m) {
    // Zero-padding gives the yyyy-MM form of the day book's dates.
    QByteArray out = QByteArray::number(m.year).rightJustified(4, '0') + '-' +
                     QByteArray::number(m.month).rightJustified(2, '0');
    for (qint64 c : m.cars)
        out += ';' + QByteArray::number(c);
    for (qint64 v : m.minutes)
        out += ';' + QByteArray::number(v);
    // The trailing ';' keeps the revenue column present but empty when the month has no revenue.
    out += ';' + QByteArray::number(m.totalCars()) + ';' + QByteArray::number(m.totalMinutes()) + ';';
    if (m.revenue)
        out += book_csv::number(*m.revenue);
    out += "\r\n";
    return out;
}

QByteArray MonthBook::bytes(const QList<MonthFigures>& months) {
    QByteArray out = book_csv::kBom.toByteArray() + header();
    out.reserve(out.size() + months.size() * 96);
    for (const MonthFigures& m : months)
        out += row(m);
    return out;
}

// Equal bytes end the call with true and no write. A foreign months.csv that cannot be set aside
// stops the call before anything is written.
bool MonthBook::rebuild(QByteArrayView dayBook) {
    const QByteArray book = bytes(months(dayBook));
    const QString file = path();
    QByteArray old;
    if (QFileInfo::exists(file)) {
        if (!readWholeFile(file, old))
            return false;
        if (old == book)
            return true;
        if (!book_csv::isBook(old, kMonthHeader) && !book_csv::setAside(file))
            return false;
    }
    if (!QDir().mkpath(QFileInfo(file).path()))
        return false;
    return writeFileAtomically(file, book);
}

// A missing day book leaves months.csv untouched and counts as success.
bool MonthBook::rebuild() {
    QByteArray days;
    if (!QFileInfo::exists(dayBookPath()))
        return true;
    if (!readWholeFile(dayBookPath(), days))
        return false;
    return rebuild(days);
}
