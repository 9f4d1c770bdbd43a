// The day book LOG/days.csv: one row of counts per controller day, for the owner's spreadsheet
// (UTF-8 with a byte-order mark, ";" between fields, CR LF, comma as the decimal separator).
#pragma once

#include "base/day_figures.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <optional>

class DayBook {
public:
    explicit DayBook(QString programFolder); // file: <folder>/LOG/days.csv

    // Puts the day's row into the book, replacing that date's row or inserting it in date order, and
    // replaces the file atomically (LOG is created when missing). Rows of other days are kept byte
    // for byte, including rows this version would not write. False, with the old file left as it was,
    // when the folder or the disk refuses, when the file cannot be read, when its first line is not
    // the day book's header (it is somebody else's file), or when the date is invalid. A book saved by a
    // spreadsheet without the byte-order mark, or with LF or CR line ends, is still the book.
    bool put(const DayFigures& day);

    QString path() const;

    // The header line and one day's row, each with its CR LF.
    static QByteArray header();
    static QByteArray row(const DayFigures& day);

    // The book's bytes with the row put in as put() does (a fresh book from no bytes); none when the
    // bytes are not a day book or the row has no ISO date. Line ends may be CR LF, LF or a lone CR
    // (the row itself ends with CR LF), and a field in quotes may hold line breaks.
    static std::optional<QByteArray> withRow(QByteArrayView old, const QByteArray& newRow);

private:
    QString m_folder;
};
