// Cost of the statistics update and of one whole decode run as the LOG folder and stat.ini grow
// over the years: one file and one section per day.
#include "base/mod_ini.h"
#include "bench_brief.h"
#include "posts/statistics.h"
#include "support/pty_pair.h"
#include "terminal/core.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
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

const QByteArray kReply = QByteArray::fromHex("FFA014030709051E0A14000C005A0003003C0000000000000000"
                                              "0000000000010005");

void BM_UpdateStat(benchmark::State& state) {
    QTemporaryDir dir;
    fillHistory(dir.path(), int(state.range(0)));
    Statistics stats(dir.path());
    const QString section = kToday.toString(QStringLiteral("dd.MM.yy"));
    for (auto _ : state)
        stats.update(section, {12, 0, 3, 0, 0, 1});
    if (stats.dayList().size() != state.range(0))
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

// One decode run of a whole reply: the counters, the day's figures, the report file, the day list
// and stat.ini, the page totals. The timers around the run are the event loop's time, left out.
void BM_DecodeRun(benchmark::State& state) {
    QTemporaryDir dir;
    fillHistory(dir.path(), int(state.range(0)));
    Core core(dir.path(), [] { return QDateTime(kToday, QTime(18, 0)); });
    core.state.setTariffText(QStringLiteral("2.5"));
    const auto decodeOnce = [&core] {
        core.channel.setPending(PendingCommand::Poll);
        core.commands.onAnswered(PendingCommand::Poll, kReply);
        core.commands.decodeRun();
        core.commands.settle();
    };
    // The first answer of a run is a claim until the next one, polled over a live link, confirms it:
    // the run measured is one of an answer taken.
    core.state.setLink(LinkState::Connected);
    decodeOnce();
    for (auto _ : state)
        decodeOnce();
    if (core.state.cars()[0] != 12 || core.stats.dayList().size() != state.range(0))
        state.SkipWithError("decode run incomplete");
    state.SetComplexityN(state.range(0));
}

// From the answer's last byte on the line to the day's report on disk, over a pseudo-terminal: the
// quiet time of the hand-off (100 ms) and the decode's 10 ms, plus the work.
void BM_AnswerToReport(benchmark::State& state) {
    QTemporaryDir dir;
    fillHistory(dir.path(), 365);
    Core core(dir.path(), [] { return QDateTime(kToday, QTime(18, 0)); });
    PtyPair pty(PtyPair::Port::Closed);
    PutIniValue(dir.filePath(QStringLiteral("config.ini")), QStringLiteral("PORTS"), QStringLiteral("COM1"),
                pty.slavePath());
    core.settings.reload();
    if (core.link.connectTo(QStringLiteral("COM1")) != ConnectRefusal::None) {
        state.SkipWithError("no pty");
        return;
    }
    pty.read(3);
    // The first answer of a run is confirmed by a second poll; from then on the same answer follows
    // the last one and is taken at once.
    {
        QSignalSpy decoded(&core.commands, &ControllerCommands::replyDecoded);
        pty.reply(kReply);
        pty.read(3);
        pty.reply(kReply);
        if (!decoded.wait(3000)) {
            state.SkipWithError("first answer not taken");
            return;
        }
        QSignalSpy settled(&core.commands, &ControllerCommands::decodeRunSettled);
        settled.wait(1000);
    }
    QElapsedTimer clock;
    qint64 reportAt = -1;
    QObject::connect(&core.report, &PeriodReport::written, [&] { reportAt = clock.elapsed(); });
    for (auto _ : state) {
        core.commands.poll();
        pty.read(3);
        reportAt = -1;
        pty.reply(kReply);
        clock.start();
        QSignalSpy decoded(&core.commands, &ControllerCommands::replyDecoded);
        decoded.wait(3000);
        state.SetIterationTime(double(reportAt) / 1000.0);
        QSignalSpy settled(&core.commands, &ControllerCommands::decodeRunSettled);
        settled.wait(1000);
    }
}

BENCHMARK(BM_UpdateStat)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_DayListOnly)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_StatKeysOnly)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_DecodeRun)->Arg(365)->Arg(3650)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_AnswerToReport)->UseManualTime()->Iterations(fullOrBrief(20, 2))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Nothing of the benchmarks reaches the real per-user store.
    QTemporaryDir home;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
