// FtpSession by hand: one run of three typical pages against a local pyftpdlib server beside one
// `curl -T` of the same pages, and the longest the event loop goes without running while a session
// talks to a dead or a slow server (the gap between the ticks of a 10 ms timer).
#include "bench_brief.h"
#include "publish/ftp_session.h"
#include "support/ftp_test_server.h"
#include "support/loop_gap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

const char* const kPages[] = {"wash.html", "wash2s.html", "mobile.html"};
const int kSizes[] = {9000, 14000, 3000}; // a typical installation's pages

struct Pages {
    QTemporaryDir folder;
    QTemporaryDir home;
    Pages() {
        for (int i = 0; i < 3; ++i) {
            QFile f(folder.filePath(QLatin1String(kPages[i])));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(kSizes[i], 'x'));
        }
        QFile netrc(home.filePath(QStringLiteral(".netrc")));
        if (netrc.open(QIODevice::WriteOnly))
            netrc.write(QByteArray("machine 127.0.0.1 login ") + FtpTestServer::kUser + " password " +
                        FtpTestServer::kPassword + "\n");
        netrc.close();
        netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QList<FtpFile> files(const QString& site) const {
        QList<FtpFile> out;
        for (const char* name : kPages)
            out << FtpFile{folder.filePath(QLatin1String(name)),
                           QStringLiteral("/wash/") + site + u'/' + QLatin1String(name)};
        return out;
    }
};

Pages* g_pages = nullptr;

FtpAccount account(int port) {
    return FtpAccount{QStringLiteral("127.0.0.1"), port, QLatin1String(FtpTestServer::kUser),
                      QLatin1String(FtpTestServer::kPassword)};
}

// Each run's own time, so the median and the worst stand beside the mean.
void report(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}

// Runs the session to its end (or until limitMs) while a 10 ms timer ticks; the largest gap between
// two ticks is the longest the event loop was kept from running.
struct Watched {
    double maxGapMs = 0;
    double runMs = 0;
    double abortMs = -1;
    int failures = 0;
    QString problem;
    bool finished = false;
};
Watched watchRun(FtpSession& session, const QList<FtpFile>& files, int limitMs) {
    Watched w;
    QEventLoop loop;
    QObject::connect(&session, &FtpSession::fileFinished, [&](const FtpFileResult& r) {
        if (r.failure != FtpFailure::None) {
            ++w.failures;
            w.problem = ftpFailureName(r.failure) + QStringLiteral(": ") + r.detail;
        }
    });
    QObject::connect(&session, &FtpSession::finished, &loop, [&] {
        w.finished = true;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    const LoopGap gap;
    limit.start(limitMs);
    session.start(files);
    loop.exec();
    w.runMs = double(clock.nsecsElapsed()) / 1e6;
    w.maxGapMs = gap.maxMs();
    if (session.isRunning()) {
        QElapsedTimer abortClock;
        abortClock.start();
        session.abort();
        w.abortMs = double(abortClock.nsecsElapsed()) / 1e6;
    }
    return w;
}

void BM_FtpSession(benchmark::State& state) {
    FtpTestServer server;
    if (!server.isRunning()) {
        state.SkipWithError("no FTP server");
        return;
    }
    std::vector<double> ms;
    double maxGap = 0;
    for (auto _ : state) {
        FtpSession session(account(server.port()), FtpOptions{FtpTls::Off, {}, {}});
        const Watched w = watchRun(session, g_pages->files(QStringLiteral("bench")), 30000);
        ms.push_back(w.runMs);
        maxGap = std::max(maxGap, w.maxGapMs);
        if (!w.finished || w.failures) {
            state.SkipWithError(qPrintable(QStringLiteral("upload not confirmed: ") + w.problem));
            break;
        }
    }
    state.counters["max_gap_ms"] = maxGap;
    report(state, std::move(ms));
}
BENCHMARK(BM_FtpSession)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(fullOrBrief(3.0, 0.01));

void BM_CurlT(benchmark::State& state) {
    FtpTestServer server;
    if (!server.isRunning()) {
        state.SkipWithError("no FTP server");
        return;
    }
    QStringList args{QStringLiteral("-s"),
                     QStringLiteral("--ftp-create-dirs"),
                     QStringLiteral("--netrc-file"),
                     g_pages->home.filePath(QStringLiteral(".netrc")),
                     QStringLiteral("-T"),
                     QStringLiteral("{wash.html,wash2s.html,mobile.html}"),
                     QStringLiteral("ftp://127.0.0.1:%1/wash/curl/").arg(server.port())};
    if (state.range(0) == 0)
        args.prepend(QStringLiteral("--disable-epsv"));
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess curl;
        curl.setWorkingDirectory(g_pages->folder.path());
        curl.start(QStringLiteral("curl"), args);
        if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
            state.SkipWithError("curl failed");
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, std::move(ms));
}
// Argument 1: curl's default EPSV; 0: classic PASV.
BENCHMARK(BM_CurlT)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(fullOrBrief(3.0, 0.01));

// A run that tidies the folder, against a server whose listing holds the argument's number of stale
// temporary names (none: a clean folder): what the tidying costs when a server lists thousands.
void BM_TidyHostileListing(benchmark::State& state) {
    QTemporaryDir dir;
    const QString listing = dir.filePath(QStringLiteral("listing"));
    QFile f(listing);
    if (!f.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no listing file");
        return;
    }
    for (int i = 0; i < int(state.range(0)); ++i)
        f.write("-rw-r--r--   1 washer   washer          9 Jan 01  2020 .wash.html.tmp-" +
                QByteArray::number(0x10000000 + i, 16) + "\r\n");
    f.close();
    FtpTestServer server({QStringLiteral("--extra-listing"), listing});
    if (!server.isRunning()) {
        state.SkipWithError("no FTP server");
        return;
    }
    QDir().mkpath(server.path(QStringLiteral("/wash/tidy")));
    FtpOptions options{FtpTls::Off, {}, {}};
    options.tidy = true;
    std::vector<double> ms;
    for (auto _ : state) {
        FtpSession session(account(server.port()), options);
        const Watched w = watchRun(session, g_pages->files(QStringLiteral("tidy")), 30000);
        ms.push_back(w.runMs);
        if (!w.finished || w.failures) {
            state.SkipWithError(qPrintable(QStringLiteral("upload not confirmed: ") + w.problem));
            break;
        }
    }
    const QStringList log = server.commandLog();
    state.counters["deletions_per_run"] =
        double(log.filter(QStringLiteral(" DELE ")).size()) / double(ms.size());
    report(state, std::move(ms));
}
BENCHMARK(BM_TidyHostileListing)
    ->Arg(0)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(fullOrBrief(3.0, 0.01));

// A server that accepts and never sends a byte, with production limits (15 s): watched for 3 s,
// then aborted.
void BM_StallDeadServer(benchmark::State& state) {
    FtpTestServer server({QStringLiteral("--dead")});
    if (!server.isRunning()) {
        state.SkipWithError("no dead server");
        return;
    }
    for (auto _ : state) {
        FtpSession session(account(server.port()), FtpOptions{FtpTls::Off, {}, {}});
        const Watched w = watchRun(session, g_pages->files(QStringLiteral("dead")), fullOrBrief(3000, 300));
        state.counters["max_gap_ms"] = w.maxGapMs;
        state.counters["abort_ms"] = w.abortMs;
    }
}
BENCHMARK(BM_StallDeadServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A server that holds back everything it says on the control connection by the argument's
// milliseconds (the greeting, every reply, the end-of-transfer reply), for a whole run of three
// pages, or for at most 40 s and then aborted.
void BM_StallSlowServer(benchmark::State& state) {
    const double delay = double(state.range(0)) / 1000.0;
    FtpTestServer server({QStringLiteral("--slow"), QString::number(delay)});
    if (!server.isRunning()) {
        state.SkipWithError("no slow server");
        return;
    }
    for (auto _ : state) {
        FtpSession session(account(server.port()), FtpOptions{FtpTls::Off, {}, {}});
        const Watched w = watchRun(session, g_pages->files(QStringLiteral("slow")), fullOrBrief(40000, 1500));
        state.counters["max_gap_ms"] = w.maxGapMs;
        state.counters["run_ms"] = w.runMs;
        state.counters["abort_ms"] = w.abortMs;
        state.counters["failed_files"] = w.failures;
    }
}
BENCHMARK(BM_StallSlowServer)
    ->Arg(250)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Pages pages;
    g_pages = &pages;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
