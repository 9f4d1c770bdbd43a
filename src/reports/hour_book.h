// The hour book LOG/hours-YYYY.csv: for each controller day of the year, one row per hour in which
// the day's figures grew, with each post's cars and minutes counted in that hour. The growth between
// two accepted answers is put in the hour of the later one (an answer after hours of silence puts
// them all in its own hour: the book says nothing finer than the answers tell). The rows of a day add
// up to the day book's row of that day.
#pragma once

#include "base/wash_site.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>

struct HourFigures {
    QDate day;    // the controller day
    int hour = 0; // 0..23
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};

    qint64 totalCars() const;
    qint64 totalMinutes() const;
    friend bool operator==(const HourFigures&, const HourFigures&) = default;
};

class HourBook {
public:
    explicit HourBook(QString programFolder); // files: <folder>/LOG/hours-YYYY.csv

    // Adds the growth to the row of its day and hour (made when missing, in order). When that changes
    // only the book's last line or puts a row after it (nearly every poll), just that tail is written
    // over in place, after a record of the write beside the book (tailRecordPath) is on the disk: a
    // power cut in between leaves a book whose tail the next add() (or read()) completes from the
    // record. Otherwise the year's file is replaced atomically. A file in the book's place that is not
    // the hour book is set aside beside it and the book starts anew; never overwritten. A count of a
    // row never goes below 0. False when the folder or the disk refuses (the file is then as it was).
    bool add(const HourFigures& growth);
    // The year's book as a reader takes it: the file's bytes, with a tail write that a power cut broke
    // off completed from its record (here only; the next add() mends the file). Empty without a book.
    QByteArray read(int year) const;

    // The book's bytes with the growth added, as add() writes them (a fresh book from no bytes);
    // none when the bytes are not an hour book.
    static std::optional<QByteArray> withGrowth(QByteArrayView old, const HourFigures& growth);
    // The rows of an hour book's bytes, in the file's order; lines that are no row are passed over.
    static QList<HourFigures> rows(QByteArrayView book);
    static QByteArray header();
    static QByteArray row(const HourFigures& hour);

    QString path(int year) const;
    // The hidden record of the last write of the year's book in place: <folder>/LOG/.hours-YYYY.csv.tail.
    QString tailRecordPath(int year) const;

private:
    QString m_folder;
};
