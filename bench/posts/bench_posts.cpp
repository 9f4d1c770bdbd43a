// Cost of the statistics update and of one whole decode run as the LOG folder and stat.ini grow
// over the years: one file and one section per day.
#include "daily_schedule.h"
#include "frame_link.h"
#include "mod_ini.h"
#include "period_report.h"
#include "post_commands.h"
#include "settings.h"
#include "statistics.h"
#include "timers.h"
#include <QIODevice> // frame_link.h keeps a QPointer<QIODevice>, which needs the whole type

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const QDate kToday(2020, 3, 7);

// A program folder with `days` daily report files and as many stat.ini sections, today the last.
void fillHistory(const QString& folder, int days) {
    QDir().mkpath(folder + QStringLiteral("/LOG"));
    QByteArray ini;
    for (int i = days - 1; i >= 0; --i) {
        const QString day = kToday.addDays(-i).toString(QStringLiteral("dd.MM.yy"));
        QFile report(folder + QStringLiteral("/LOG/") + day + QStringLiteral(".txt"));
        report.open(QIODevice::WriteOnly);
        report.write(QByteArray(1000, 'x'));
        ini += '[' + day.toLatin1() + "]\r\n";
        for (int p = 1; p <= 6; ++p)
            ini += QByteArray::number(p) + '=' + QByteArray::number((i * 7 + p) % 300) + "\r\n";
    }
    QFile stat(folder + QStringLiteral("/stat.ini"));
    stat.open(QIODevice::WriteOnly);
    stat.write(ini);
}

const QString kReply =
    QStringLiteral("FF A0 14 03 07 09 05 1E 0A 14 00 0C 00 5A 00 03 00 3C 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 01 00 05");

void BM_UpdateStat(benchmark::State& state) {
    QTemporaryDir dir;
    fillHistory(dir.path(), int(state.range(0)));
    WindowModel model;
    model.setText(Ctl::posts(0), QStringLiteral("12"));
    Statistics stats(model, dir.path());
    const QString section = kToday.toString(QStringLiteral("dd.MM.yy"));
    for (auto _ : state)
        stats.Update_Stat(section);
    if (model.listCount(Ctl::list2()) != state.range(0))
        state.SkipWithError("day list incomplete");
    state.SetComplexityN(state.range(0));
}

// The two halves of Update_Stat apart: listing LOG into the day list, and the six keys of stat.ini.
void BM_DayListOnly(benchmark::State& state) {
    QTemporaryDir dir;
    fillHistory(dir.path(), int(state.range(0)));
    const QString log = dir.path() + QStringLiteral("/LOG");
    for (auto _ : state)
        benchmark::DoNotOptimize(Statistics::dayList(Statistics::logFileNames(log)));
    state.SetComplexityN(state.range(0));
}

void BM_StatKeysOnly(benchmark::State& state) {
    QTemporaryDir dir;
    fillHistory(dir.path(), int(state.range(0)));
    const QString path = dir.path() + QStringLiteral("/stat.ini");
    const QString section = kToday.toString(QStringLiteral("dd.MM.yy"));
    for (auto _ : state) {
        PutIniValues(path, section,
                     {{"1", "12"}, {"2", "0"}, {"3", "3"}, {"4", "0"}, {"5", "0"}, {"6", "1"}});
    }
    state.SetComplexityN(state.range(0));
}

// One decode run of a whole reply: display, report file, day list and stat.ini, page totals. The
// 0.1 s wait inside the run is the event loop's time, not the run's cost, and is left out.
void BM_DecodeRun(benchmark::State& state) {
    QTemporaryDir dir;
    fillHistory(dir.path(), int(state.range(0)));
    WindowModel model;
    Timers timers;
    Settings settings(dir.path());
    FrameLink frames(model, timers);
    PeriodReport report(model, dir.path(), [] { return QDateTime(kToday, QTime(18, 0)); });
    Statistics stats(model, dir.path());
    DailySchedule schedule(model, frames);
    schedule.setDay(QDateTime(kToday, QTime(18, 0)));
    PostCommands commands(model, timers, settings, frames, report, stats, schedule);
    commands.setWait([](int) {});
    QObject::connect(&model, &WindowModel::comboClick, &commands, &PostCommands::onComboClick);
    model.setText(Ctl::ttDd(24), QStringLiteral("2.5"));
    model.setPanel(4, texts::connected);
    for (auto _ : state) {
        model.setPending(Pending::Poll);
        model.setText(Ctl::text1(), kReply);
        commands.decodeRun();
    }
    if (model.text(Ctl::posts(0)) != QStringLiteral("12") || model.listCount(Ctl::list2()) != state.range(0))
        state.SkipWithError("decode run incomplete");
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_UpdateStat)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_DayListOnly)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_StatKeysOnly)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_DecodeRun)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The timer selectors' choices go to a throw-away per-user store, never the real one.
    QTemporaryDir home;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
