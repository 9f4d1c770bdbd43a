// Text forms shared by the owner's records (day book, event journal, wash.json): times in ISO 8601
// with their UTC offset, and plain decimals that spreadsheets and scripts read without guessing.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// "2026-03-07T23:59:30+03:00": the time as its own zone shows it, to the second, with the offset
// always written as ±hh:mm ("+00:00" for UTC, never "Z", which some spreadsheet imports reject).
// An invalid time gives the empty text.
QString isoTimeWithOffset(const QDateTime& time);

// The shortest decimal form with at most 15 significant digits, never with an exponent: 755, 12.5,
// 0.3 (for 0.1 × 3), 100000000000000000000. The separator is "."; -0 is written 0. A value that is
// not finite gives the empty array.
QByteArray plainDecimal(double value);
