// What the owner's CSV books share: their form (UTF-8 with a byte-order mark, ";" between fields,
// CR LF, a comma before a fraction, as the wash's Russian-locale spreadsheets read them), the reading
// of their records, and the rule for a file in a book's place that is not that book.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace book_csv {

inline constexpr QByteArrayView kBom("\xEF\xBB\xBF");

// A number as the books write it: no grouping, a comma before a fraction; empty when not finite.
QByteArray number(double value);
// A field read back as a number: "12", "12,5" or "12.5", blanks around allowed; none otherwise.
std::optional<double> readNumber(QByteArrayView field);
// A field read back as a count: a whole number from 0 up, blanks around allowed; none otherwise.
std::optional<qint64> readCount(QByteArrayView field);

// The records of a CSV text with ";" between fields, as a spreadsheet reads it: a quoted field may
// hold ";", line breaks and doubled quotes; lines end with CR LF, LF or a lone CR; a byte-order mark
// at the start is not part of the first field. Empty lines are left out.
QList<QList<QByteArray>> records(QByteArrayView text);

// Whether the bytes are a book with this header line (with or without the mark, any line end), or
// nothing at all.
bool isBook(QByteArrayView bytes, QByteArrayView header);

// A file that stands where a book belongs but is not that book (the owner's, another program's) is
// never overwritten: it is renamed beside it ("months.csv" to "months.csv.old", ".old2", ...) so the
// book can start anew. False when it could not be moved.
bool setAside(const QString& path);

} // namespace book_csv
