// formates with a growing day history: the three pages should cost time in proportion to the days.
#include "pages.h"

#include "atomic_file.h"
#include "mod_ini.h"

#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_formates(benchmark::State& state) {
    const auto days = int(state.range(0));
    QTemporaryDir dir;
    WindowModel model;
    model.setServerName(QStringLiteral("wash.example.ru"));
    model.setText(Ctl::text2(), QStringLiteral("demo-01"));
    model.setText(Ctl::txtNameAdres(), QStringLiteral("Россия, Автомойка"));
    model.setText(Ctl::dannies(0), QStringLiteral("A0"));
    model.setPanel(4, texts::connected);
    for (int p = 0; p < 6; ++p) {
        model.setText(Ctl::posts(p), QString::number(100 + p));
        model.setText(Ctl::ttDd(13 + p), QString::number(300 + p));
    }
    model.setPageTotals(QStringLiteral("615"), QStringLiteral("1815"));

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
    model.setItems(Ctl::list2(), list);
    writeFileAtomically(dir.filePath(QStringLiteral("stat.ini")), stat);

    Pages pages(model, dir.path(), [] { return QDateTime(QDate(2020, 3, 7), QTime(9, 5, 0)); });
    for (auto _ : state)
        pages.formates();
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
