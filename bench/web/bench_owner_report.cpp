// The owner's report at ten years of history (3,650 days, 87,600 hour rows): rebuilding the month
// book and building report.html together, as the terminal does every ten minutes at most; the page's
// size; and the hour book's write after a poll.
#include "base/atomic_file.h"
#include "bench_brief.h"
#include "terminal/core.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Ten years of days ending today, and an hour book row for every hour of them, written directly.
void writeHistory(Core& core, const QString& folder, int years, QDate today) {
    QDir(folder).mkpath(QStringLiteral("LOG"));
    const QDate first = today.addYears(-years).addDays(1);
    QByteArray days = "\xEF\xBB\xBF" + DayBook::header();
    QMap<int, QByteArray> hours;
    qint64 seed = 1;
    for (QDate d = first; d <= today; d = d.addDays(1)) {
        DayFigures f{d, {}, {}, 12.5};
        QByteArray& book = hours[d.year()];
        if (book.isEmpty())
            book = "\xEF\xBB\xBF" + HourBook::header();
        for (int h = 0; h < 24; ++h) {
            HourFigures row{d, h, {}, {}};
            for (std::size_t p = 0; p < 6; ++p) {
                row.cars[p] = (seed = seed * 1103515245 + 12345) % 3;
                row.minutes[p] = row.cars[p] * 7;
                f.cars[p] += row.cars[p];
                f.minutes[p] += row.minutes[p];
            }
            book += HourBook::row(row);
        }
        days += DayBook::row(f);
    }
    writeFileAtomically(core.dayBook.path(), days);
    for (auto it = hours.cbegin(); it != hours.cend(); ++it)
        writeFileAtomically(core.hourBook.path(it.key()), it.value());
    for (int i = 0; i < 200; ++i)
        core.journal.record(i % 2 ? journal::operatorDisconnect : journal::linkUp, QStringLiteral("COM1"));
}

} // namespace

static void BM_monthBookAndReport(benchmark::State& state) {
    QTemporaryDir dir;
    const QDate today(2026, 3, 20);
    const QDateTime now(today, QTime(17, 30));
    Core core(dir.path(), [now] { return now; });
    writeHistory(core, dir.path(), fullOrBrief(10, 1), today);
    qint64 size = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core.monthBook.rebuild());
        const QByteArray page = owner_report::page(core.publication.reportInput());
        size = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["page_bytes"] = double(size);
}
BENCHMARK(BM_monthBookAndReport)->Unit(benchmark::kMillisecond);

// One poll's growth put into a year's hour book of 8,760 rows: its last hour's row replaced.
static void BM_hourBookAdd(benchmark::State& state) {
    QTemporaryDir dir;
    const QDate today(2026, 12, 31);
    Core core(dir.path(), [today] { return QDateTime(today, QTime(23, 30)); });
    writeHistory(core, dir.path(), 1, today);
    HourFigures growth{today, 23, {1, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0}};
    for (auto _ : state)
        benchmark::DoNotOptimize(core.hourBook.add(growth));
}
BENCHMARK(BM_hourBookAdd)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
