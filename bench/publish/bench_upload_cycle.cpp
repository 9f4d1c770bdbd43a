// The upload cycle by hand: the longest the window's event loop goes without running (the gap between
// the ticks of a 10 ms timer) while the cycle publishes to a dead server and to a server that answers
// every command late. The session runs on its own thread; the window's loop must stay free.
#include "base/settings.h"
#include "bench_brief.h"
#include "publish/ftp_account.h"
#include "publish/upload_cycle.h"
#include "support/ftp_test_server.h"
#include "support/loop_gap.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

// The three page names: each is written as a 9000-byte file in the folder, and every cycle is
// given them as its files to upload.
const QStringList kPages{QStringLiteral("a.html"), QStringLiteral("b.html"), QStringLiteral("c.html")};

struct Folder {
    QTemporaryDir folder;
    QTemporaryDir home;
    Folder() {
        for (const QString& name : kPages) {
            QFile f(folder.filePath(name));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(9000, 'x'));
        }
        qputenv("HOME", home.path().toLocal8Bit());
        QFile netrc(home.filePath(QStringLiteral(".netrc")));
        if (netrc.open(QIODevice::WriteOnly))
            netrc.write(QByteArray("machine 127.0.0.1 login ") + FtpTestServer::kUser + " password " +
                        FtpTestServer::kPassword + "\n");
        netrc.close();
        netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

// Each iteration runs one publish inside a local event loop. The loop ends on uploadFinished or
// after limitMs, whichever comes first. LoopGap records the longest stall of the loop meanwhile,
// and the finished counter tells which of the two ended it.
void stallDuringCycle(benchmark::State& state, const QStringList& serverArgs, int limitMs) {
    Folder f;
    FtpTestServer server(serverArgs);
    // A server that failed to start skips the case with an error instead of timing a cycle against
    // nothing.
    if (!server.isRunning()) {
        state.SkipWithError("no FTP server");
        return;
    }
    // Only host, port and user are written; the shown code puts the password in the .netrc alone.
    Settings settings(f.folder.path());
    settings.write(Setting::FtpHost, QStringLiteral("127.0.0.1"));
    settings.write(Setting::FtpPort, QString::number(server.port()));
    settings.write(Setting::FtpUser, QLatin1String(FtpTestServer::kUser));
    for (auto _ : state) {
        // A fresh cycle per iteration; its file source returns the three pages and an empty second
        // list.
        UploadCycle cycle(f.folder.path(), [] { return UploadFiles{kPages, {}}; });
        cycle.setSite(QStringLiteral("stall"));
        cycle.setAccount(ftpAccountFor(settings.config()));
        cycle.setFtpOptions(FtpOptions{FtpTls::Off, {}, {}});
        QEventLoop loop;
        QObject::connect(&cycle, &UploadCycle::uploadFinished, &loop, &QEventLoop::quit);
        // The time limit is the guard for a cycle that never reports finishing, as against the
        // dead server.
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        // Made just before publishNow, so the call that starts the cycle falls inside the measured
        // loop.
        const LoopGap gap;
        cycle.publishNow();
        loop.exec();
        state.counters["max_gap_ms"] = gap.maxMs();
        // 0 means the limit ended the loop while the cycle was still uploading; 1 means
        // uploadFinished came first.
        state.counters["finished"] = cycle.isUploading() ? 0 : 1;
    }
}

void BM_CycleStallDeadServer(benchmark::State& state) {
    stallDuringCycle(state, {QStringLiteral("--dead")}, fullOrBrief(5000, 500));
}
BENCHMARK(BM_CycleStallDeadServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_CycleStallSlowServer(benchmark::State& state) {
    // The second server argument is this case's state.range(0), taken from the Arg values 1 and 10
    // below.
    stallDuringCycle(state, {QStringLiteral("--slow"), QString::number(state.range(0))},
                     fullOrBrief(40000, 1500));
}
BENCHMARK(BM_CycleStallSlowServer)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // QEventLoop and QTimer in the cases need an application object to exist.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
