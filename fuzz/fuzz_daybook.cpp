// Fuzzes the day book's rewrite with arbitrary bytes as LOG/days.csv, as a spreadsheet, an editor or a
// disk fault may leave it: the rewrite either refuses the file or puts the day's row in, the row
// then reads back as the day's row (a second put changes nothing), the header stays as it was, and
// nothing else grows.
#include "reports/day_book.h"

#include <cstddef>
#include <cstdint>

namespace {
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the day and its counts; the rest is the book.
    const int pick = data[0];
    const QByteArray old(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    DayFigures day{QDate(2026, 3, 1 + pick % 28), {pick, 0, 0, 0, 0, 1}, {pick / 2, 0, 0, 0, 0, 0}, 5};
    const QByteArray row = DayBook::row(day);
    const std::optional<QByteArray> out = DayBook::withRow(old, row);
    if (!out)
        return 0;
    check(out->contains(row));
    check(old.isEmpty() || out->size() <= old.size() + row.size() + 2);
    // The header line as it was (the whole book when it was only that).
    if (!old.isEmpty()) {
        const QByteArray header = DayBook::header().chopped(2);
        const qsizetype headerEnd = old.indexOf(header) + header.size();
        check(headerEnd >= header.size() && out->startsWith(QByteArrayView(old).first(headerEnd)));
    }
    // The row is found again as the day's row: replaced in place, never put a second time.
    const std::optional<QByteArray> again = DayBook::withRow(*out, row);
    check(again && *again == *out);
    // Other counts for the same date replace that row; the book stays a book.
    DayFigures later = day;
    later.cars[5] = 99;
    const std::optional<QByteArray> replaced = DayBook::withRow(*out, DayBook::row(later));
    check(replaced && replaced->contains(DayBook::row(later)) && replaced->count(row) == out->count(row) - 1);
    return 0;
}
