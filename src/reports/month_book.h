// The month book LOG/months.csv: one row per month that has days in the day book, with each post's
// cars and minutes, the totals and the revenue (the days' costs, each at its own day's tariff, summed).
// It is derived from LOG/days.csv alone, in the same form, and rebuilt whole when a day changes.
#pragma once

#include "base/wash_site.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>

struct MonthFigures {
    int year = 0;
    int month = 0;
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};
    std::optional<double> revenue; // none: no day of the month had a cost

    qint64 totalCars() const;
    qint64 totalMinutes() const;
    friend bool operator==(const MonthFigures&, const MonthFigures&) = default;
};

// A row of the day book as the month book reads it.
struct DayRow {
    QDate day;
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};
    std::optional<double> cost;
};

class MonthBook {
public:
    // The day rows of a day book's bytes, in the file's order, read as months() reads them.
    static QList<DayRow> dayRows(QByteArrayView dayBook);
    explicit MonthBook(QString programFolder); // file: <folder>/LOG/months.csv

    // The months of a day book's bytes, oldest first. A row counts when its first field is a date
    // (yyyy-MM-dd); a count that is not a whole number counts 0, a cost that is not a number adds
    // nothing. Other rows (the owner's notes) are passed over.
    static QList<MonthFigures> months(QByteArrayView dayBook);
    static QList<MonthFigures> months(const QList<DayRow>& days);
    static QByteArray header();
    static QByteArray row(const MonthFigures& month);
    // The whole book for these months.
    static QByteArray bytes(const QList<MonthFigures>& months);

    // Rebuilds months.csv from the day book's bytes, replacing it atomically; a file that is the same
    // already is not written again. A months.csv that is not the month book is set aside beside it
    // (never overwritten). False when the folder or the disk refuses.
    bool rebuild(QByteArrayView dayBook);
    // The same from LOG/days.csv as it is on disk; nothing to do without a day book.
    bool rebuild();

    QString path() const;
    QString dayBookPath() const;

private:
    QString m_folder;
};
