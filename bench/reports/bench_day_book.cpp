// The day book is rewritten after every decoded poll: the cost of one put() into a book of years.
#include "reports/day_book.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

DayFigures dayAt(QDate date, qint64 seed) {
    DayFigures d;
    d.day = date;
    for (std::size_t p = 0; p < 6; ++p) {
        d.cars[p] = (seed * 7 + qint64(p)) % 400;
        d.minutes[p] = (seed * 13 + qint64(p)) % 900;
    }
    d.tariff = 12.5;
    return d;
}

// A book of the given number of days ending yesterday, written directly.
QByteArray bookOf(int days, QDate last) {
    QByteArray bytes = "\xEF\xBB\xBF" + DayBook::header();
    for (int i = days - 1; i >= 0; --i)
        bytes += DayBook::row(dayAt(last.addDays(-i), i));
    return bytes;
}

} // namespace

// The everyday case: today's row, the last of the book, replaced by the next poll's figures.
static void BM_dayBookPutToday(benchmark::State& state) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("LOG"));
    const QDate today(2026, 3, 7);
    DayBook book(dir.path());
    writeFileAtomically(book.path(), bookOf(int(state.range(0)), today));
    qint64 poll = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(book.put(dayAt(today, ++poll)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_dayBookPutToday)->Arg(365)->Arg(3650)->Arg(36500)->Unit(benchmark::kMicrosecond);

// A day from the middle of the book put again (a restart that replays an old segment): the search
// and the copy around the row.
static void BM_dayBookPutMiddle(benchmark::State& state) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("LOG"));
    const QDate today(2026, 3, 7);
    const int days = int(state.range(0));
    DayBook book(dir.path());
    writeFileAtomically(book.path(), bookOf(days, today));
    qint64 poll = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(book.put(dayAt(today.addDays(-days / 2), ++poll)));
}
BENCHMARK(BM_dayBookPutMiddle)->Arg(3650)->Unit(benchmark::kMicrosecond);

// The row alone, for scale: what remains is reading and replacing the file.
static void BM_dayBookRow(benchmark::State& state) {
    const DayFigures d = dayAt(QDate(2026, 3, 7), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(DayBook::row(d));
}
BENCHMARK(BM_dayBookRow);

BENCHMARK_MAIN();
