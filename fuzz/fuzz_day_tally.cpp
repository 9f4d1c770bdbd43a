// Fuzzes the reader of day_tally.ini with arbitrary bytes, as a disk fault or another program may
// leave the file: whatever it holds is taken whole within its bounds or refused, and the day's
// figures that follow from it, before and after an answer is taken, stay within theirs.
#include "posts/day_tally.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(const DayFigures& f) {
    for (int p = 0; p < 6; ++p)
        if (f.cars[p] < 0 || f.minutes[p] < 0 || f.cars[p] > DayTally::kMaxClosed + DayTally::kMaxCount ||
            f.minutes[p] > DayTally::kMaxClosed + DayTally::kMaxCount)
            __builtin_trap();
    if (f.totalCars() < 0 || f.totalMinutes() < 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    DayTally tally{QString()}; // in memory only: nothing is written
    int problems = 0;
    tally.setProblemHandler([&](const QString&) { ++problems; });
    const bool taken = tally.loadText(bytes);
    if (taken == (problems > 0))
        __builtin_trap();
    const DayFigures before = tally.current();
    check(before);
    if (!taken && (before.day.isValid() || tally.lastReading()))
        __builtin_trap();
    if (const auto counts = tally.lastCounts(before.day))
        for (int p = 0; p < 6; ++p)
            if (counts->cars[p] < 0 || counts->cars[p] > 65535 || counts->minutes[p] < 0 ||
                counts->minutes[p] > 65535)
                __builtin_trap();
    if (const auto reading = tally.lastReading())
        (void)reading->reply.resetDate();
    (void)tally.countedFrom();
    // An answer on the same day and on the next, each with every count at its top.
    ControllerReply top;
    top.cars.fill(65535);
    top.minutes.fill(65535);
    const QDate day = before.day.isValid() ? before.day : QDate(2020, 3, 7);
    check(tally.take(top, day));
    check(tally.take(ControllerReply(), day));
    check(tally.take(top, day.addDays(1)));
    return 0;
}
