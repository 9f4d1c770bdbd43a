// Bytes the uploads send in a day: the terminal's core with a year of history publishes once a minute
// to a pyftpdlib server on 127.0.0.1 while a car arrives every few minutes. "before" sends every file
// at every cycle (a cycle that remembers nothing); "after" is the core's own cycle, which leaves out
// the files whose bytes the server already confirmed. The same pages go to two folders of the server.
#include "bench_brief.h"
#include "publish/ftp_account.h"
#include "support/core_rig.h"
#include "support/ftp_test_server.h"
#include "support/test_home.h"
#include "web/wash_feed.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// `days` daily report files and as many stat.ini sections, the rig's day the last.
void fillHistory(CoreRig& rig, int days) {
    const QDate today = rig.now.date();
    QDir().mkpath(rig.file(QStringLiteral("LOG")));
    QByteArray ini;
    for (int i = days - 1; i >= 1; --i) {
        const QString day = today.addDays(-i).toString(QStringLiteral("dd.MM.yy"));
        QFile report(rig.file(QStringLiteral("LOG/") + day + QStringLiteral(".txt")));
        if (report.open(QIODevice::WriteOnly))
            report.write(QByteArray(1000, 'x'));
        ini += '[' + day.toLatin1() + "]\r\n";
        for (int p = 1; p <= 6; ++p)
            ini += QByteArray::number(p) + '=' + QByteArray::number((i * 7 + p) % 300) + "\r\n";
    }
    QFile stat(rig.file(QStringLiteral("stat.ini")));
    if (stat.open(QIODevice::WriteOnly))
        stat.write(ini);
}

// Publishes once and waits for the report.
UploadReport publishOnce(UploadCycle& cycle) {
    UploadReport report;
    QEventLoop loop;
    const auto c = QObject::connect(&cycle, &UploadCycle::uploadFinished, &loop, [&](const UploadReport& r) {
        report = r;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    cycle.publishNow();
    if (cycle.isUploading())
        loop.exec();
    QObject::disconnect(c);
    return report;
}

// Arguments: the minutes simulated (one cycle each), and the minutes between two cars (a busy wash, a
// quiet one). The figures are scaled to a day of cycles.
void BM_BytesPerDay(benchmark::State& state) {
    const int minutes = int(state.range(0));
    const int carEvery = int(state.range(1));
    const TestHome home;
    FtpTestServer server;
    if (!server.isRunning()) {
        state.SkipWithError("no FTP server");
        return;
    }
    home.writeNetrc(QByteArray("machine 127.0.0.1 login ") + FtpTestServer::kUser + " password " +
                    FtpTestServer::kPassword + "\n");

    for (auto _ : state) {
        CoreRig rig;
        rig.now = QDateTime(QDate(2020, 3, 7), QTime(8, 0, 0));
        rig.setConfig(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        rig.setConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(server.port()));
        rig.setConfig(QStringLiteral("FTP"), QStringLiteral("User"), QLatin1String(FtpTestServer::kUser));
        fillHistory(rig, 365);
        Core& core = *rig.core;
        core.stats.refreshDayList();
        const FtpOptions options{FtpTls::Off, {}, {}};
        core.upload.setFtpOptions(options);
        core.state.setSite(QStringLiteral("after"), QStringLiteral("127.0.0.1"));

        ControllerReply reply;
        reply.year = 20;
        reply.month = 3;
        reply.day = 7;
        qint64 before = 0;
        qint64 after = 0;
        std::map<QString, qint64> largest;
        for (int m = 0; m < minutes; ++m) {
            rig.now = rig.now.addSecs(60);
            if (m % carEvery == 0) {
                ++reply.cars[std::size_t(m % 6)];
                reply.minutes[std::size_t(m % 6)] += 7;
            }
            core.state.takeReply(reply, rig.now);
            core.records.recordAnswer(reply, rig.now, rig.now);
            core.state.setPageTotals(core.state.totalCars(), core.state.totalMinutes());

            after += publishOnce(core.upload).bytesSent;
            UploadCycle fresh(core.folder, [&core] { return core.publication.buildPages(); });
            fresh.setFtpOptions(options);
            fresh.setAccount(ftpAccountFor(core.settings.config()));
            fresh.setSite(QStringLiteral("before"));
            before += publishOnce(fresh).bytesSent;
            for (const QString& name : pages::files + QStringList{feed::file})
                largest[name] = std::max(largest[name], QFileInfo(rig.file(name)).size());
        }
        const double perDay = double(kMinutesPerDay) / minutes;
        state.counters["bytes_per_day_before"] = double(before) * perDay;
        state.counters["bytes_per_day_after"] = double(after) * perDay;
        state.counters["after_per_before"] = before > 0 ? double(after) / double(before) : 0;
        for (const auto& [name, bytes] : largest)
            state.counters[name.toStdString()] = double(bytes);
    }
}
BENCHMARK(BM_BytesPerDay)
    ->Args({fullOrBrief(60, 3), 6})
    ->Args({fullOrBrief(60, 3), 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
