// formates with a growing day history: the three pages should cost time in proportion to the days.
#include "web/pages.h"

#include "base/atomic_file.h"
#include "base/mod_ini.h"

#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_formates(benchmark::State& state) {
    const auto days = int(state.range(0));
    QTemporaryDir dir;
    PageData data;
    data.serverName = QStringLiteral("wash.example.ru");
    data.site = QStringLiteral("demo-01");
    data.objectName = QStringLiteral("Россия, Автомойка");
    data.address = QStringLiteral("A0");
    data.converterState = QStringLiteral("Конвертер подключен");
    for (int p = 0; p < 6; ++p) {
        data.cars[p] = QString::number(100 + p);
        data.minutes[p] = QString::number(300 + p);
    }
    data.totalCars = QStringLiteral("615");
    data.totalMinutes = QStringLiteral("1815");

    // A full history: every day has a period report and its six counts in stat.ini.
    QStringList list;
    QByteArray stat;
    const QDate first(1990, 1, 1);
    for (int d = 0; d < days; ++d) {
        const QString day = first.addDays(d).toString(QStringLiteral("dd.MM.yy"));
        list << day;
        stat += "[" + day.toLatin1() + "]\r\n";
        for (int k = 1; k <= 6; ++k)
            stat += QByteArray::number(k) + "=" + QByteArray::number((d * 7 + k) % 400) + "\r\n";
    }
    data.days = list;
    writeFileAtomically(dir.filePath(QStringLiteral("stat.ini")), stat);

    Pages pages(dir.path(), [] { return QDateTime(QDate(2020, 3, 7), QTime(9, 5, 0)); });
    for (auto _ : state)
        pages.formates(data);
    state.SetComplexityN(days);
}
BENCHMARK(BM_formates)->Arg(0)->Arg(365)->Arg(3650)->Arg(36500)->Unit(benchmark::kMillisecond);

// The part of a history page's cost that is reading stat.ini, which every page build does afresh.
static void BM_statIniLoad(benchmark::State& state) {
    const auto days = int(state.range(0));
    QTemporaryDir dir;
    QByteArray stat;
    const QDate first(1990, 1, 1);
    for (int d = 0; d < days; ++d) {
        stat += "[" + first.addDays(d).toString(QStringLiteral("dd.MM.yy")).toLatin1() + "]\r\n";
        for (int k = 1; k <= 6; ++k)
            stat += QByteArray::number(k) + "=" + QByteArray::number((d * 7 + k) % 400) + "\r\n";
    }
    const QString path = dir.filePath(QStringLiteral("stat.ini"));
    writeFileAtomically(path, stat);
    for (auto _ : state)
        benchmark::DoNotOptimize(IniSnapshot::load(path));
}
BENCHMARK(BM_statIniLoad)->Arg(3650)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
