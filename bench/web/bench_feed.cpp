// wash.json beside the two history pages for the same day history: the feed (stat.ini read, history
// rows, document) should cost no more than the pages it is uploaded with.
#include "web/pages.h"
#include "web/wash_feed.h"

#include "base/atomic_file.h"
#include "base/mod_ini.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

namespace {

// A program folder with a full history, set up as bench_pages.cpp does for formates.
struct History {
    // The temporary folder that holds stat.ini, and the day names in dd.MM.yy, which are also
    // copied into data.days for the pages.
    QTemporaryDir dir;
    QStringList dayList;
    PageData data;

    // Builds `days` consecutive days from 1 January 2000, each a stat.ini section with six CRLF
    // count lines (d * 7 + k) % 400; for example, day 0 gives "1=1" to "6=6", and day 60 gives
    // post 1 the value 421 % 400 = 21.
    explicit History(int days) {
        data.serverName = QStringLiteral("wash.example.ru");
        data.site = QStringLiteral("demo-01");
        data.objectName = QStringLiteral("Россия, Автомойка");
        data.address = QStringLiteral("A0");
        data.converterState = QStringLiteral("Конвертер подключен");
        QByteArray stat;
        const QDate first(2000, 1, 1);
        for (int d = 0; d < days; ++d) {
            const QString day = first.addDays(d).toString(QStringLiteral("dd.MM.yy"));
            dayList << day;
            stat += "[" + day.toLatin1() + "]\r\n";
            for (int k = 1; k <= 6; ++k)
                stat += QByteArray::number(k) + "=" + QByteArray::number((d * 7 + k) % 400) + "\r\n";
        }
        data.days = dayList;
        // Written once here; the benchmarks load it back, inside or outside their timed loops.
        writeFileAtomically(dir.filePath(QStringLiteral("stat.ini")), stat);
    }
};

// A fixed feed snapshot whose figures agree: 615 is 100 + … + 105, 1815 is 300 + … + 305, and
// 22687.5 is 1815 × 12.5.
FeedSnapshot snapshot() {
    FeedSnapshot s;
    s.site = QStringLiteral("demo-01");
    s.server = QStringLiteral("wash.example.ru");
    s.object = QStringLiteral("Россия, Автомойка");
    // A fixed offset of UTC+3, so the document's timestamps do not depend on the machine's zone.
    s.generatedAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 0), QTimeZone(3 * 3600));
    s.link = FeedSnapshot::Link::Connected;
    s.polledAt = s.generatedAt.addSecs(-2);
    s.address = QStringLiteral("A0");
    s.resetAt = s.generatedAt.addSecs(-9 * 3600);
    for (int p = 0; p < 6; ++p)
        s.posts[std::size_t(p)] = FeedPost{100 + p, 300 + p};
    s.totalCars = 615;
    s.totalMinutes = 1815;
    s.tariff = 12.5;
    s.cost = 22687.5;
    return s;
}

} // namespace

// Each iteration reads stat.ini again and rebuilds the history rows before building the document,
// so the timed cost includes the file read.
static void BM_washFeed(benchmark::State& state) {
    History h(int(state.range(0)));
    const QString statPath = h.dir.filePath(QStringLiteral("stat.ini"));
    FeedSnapshot s = snapshot();
    for (auto _ : state) {
        s.days = feedDays(h.dayList, IniSnapshot::load(statPath));
        benchmark::DoNotOptimize(washFeed(s));
    }
}
BENCHMARK(BM_washFeed)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond);

// The parts of the feed's cost: the history rows from a loaded stat.ini, and the document alone.
static void BM_feedDays(benchmark::State& state) {
    // Loaded once before the loop, so only building the rows is timed.
    History h(int(state.range(0)));
    const IniSnapshot stat = IniSnapshot::load(h.dir.filePath(QStringLiteral("stat.ini")));
    for (auto _ : state)
        benchmark::DoNotOptimize(feedDays(h.dayList, stat));
}
BENCHMARK(BM_feedDays)->Arg(3650)->Unit(benchmark::kMillisecond);

static void BM_washFeedDocument(benchmark::State& state) {
    History h(int(state.range(0)));
    FeedSnapshot s = snapshot();
    // The rows are built once before the loop, so the loop times only the document.
    s.days = feedDays(h.dayList, IniSnapshot::load(h.dir.filePath(QStringLiteral("stat.ini"))));
    for (auto _ : state)
        benchmark::DoNotOptimize(washFeed(s));
}
BENCHMARK(BM_washFeedDocument)->Arg(3650)->Unit(benchmark::kMillisecond);

// Both history pages per iteration, at the same arguments as BM_washFeed, for comparison with the
// feed; the page clock is fixed.
static void BM_historyPages(benchmark::State& state) {
    History h(int(state.range(0)));
    Pages pages(h.dir.path(), [] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 0)); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(pages.statisticsPage(h.data));
        benchmark::DoNotOptimize(pages.mobilePage(h.data));
    }
}
BENCHMARK(BM_historyPages)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
