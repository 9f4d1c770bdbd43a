// One whole upload (upoads: three pages, three logins) against a local pyftpdlib server, beside
// one run of curl -T sending the same three pages over one connection to the same server.
#include "ftp_test_server.h"
#include "upload_cycle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Everything both benchmarks share, built once in main: the FTP server, a temporary home with the
// login, and the program folder with its pages and settings. Members are constructed in the order
// listed, so the server's port is known before the settings are written and the cycle is made last
// from the model, timers and settings before it.
struct Setup {
    FtpTestServer server;
    QTemporaryDir home;
    QTemporaryDir folder;
    WindowModel model;
    Timers timers;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<UploadCycle> cycle;

    Setup() {
        // HOME points at the temporary home, so the .netrc written next lies in the home this
        // process sees.
        qputenv("HOME", home.path().toLocal8Bit());
        QFile netrc(home.filePath(QStringLiteral(".netrc")));
        if (netrc.open(QIODevice::WriteOnly))
            netrc.write(QByteArray("machine 127.0.0.1 login ") + FtpTestServer::kUser + " password " +
                        FtpTestServer::kPassword + "\n");
        netrc.close();
        netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Page sizes of a typical installation.
        const std::pair<const char*, int> pages[] = {
            {"wash.html", 9000}, {"wash2s.html", 14000}, {"mobile.html", 3000}};
        for (const auto& [name, size] : pages) {
            QFile f(folder.filePath(QLatin1String(name)));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(size, 'x'));
        }
        // The settings are made only after the pages exist, in the same folder the cycle publishes
        // from.
        settings = std::make_unique<Settings>(folder.path());
        settings->write(Setting::FtpHost, QStringLiteral("127.0.0.1"));
        settings->write(Setting::FtpPort, QString::number(server.port()));
        settings->write(Setting::FtpUser, QLatin1String(FtpTestServer::kUser));
        model.setText(Ctl::text2(), QStringLiteral("bench"));
        // The cycle comes last because it is handed the model, the timers and the settings already
        // filled in.
        cycle = std::make_unique<UploadCycle>(model, timers, *settings, nullptr, nullptr, folder.path());
    }
};

// Set by main only once the server runs.
Setup* g_setup = nullptr;

// Each run's own time, so the median and the worst stand beside the mean: curl 7.88's command line
// here sometimes stalls a whole second before a data connection, which swamps its mean.
void report(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty())
        return;
    // A sorted copy gives the median: five runs give ms[2], the middle one; four give ms[2], the
    // upper of the two middle ones.
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}

void BM_Upoads(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The clock stops when upoads returns, so the upload is timed only as far as that call
        // carries it.
        g_setup->cycle->upoads();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Panel 1 must read the done text followed by " 3" for three pages confirmed. Otherwise
        // the run is marked as an error, which also ends the loop at its next turn.
        if (g_setup->model.panel(1) != texts::sendDone + QStringLiteral(" 3"))
            state.SkipWithError("upload not confirmed");
    }
    report(state, std::move(ms));
}
BENCHMARK(BM_Upoads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_CurlT(benchmark::State& state) {
    QStringList args{QStringLiteral("-s"),
                     QStringLiteral("--ftp-create-dirs"),
                     QStringLiteral("--netrc-file"),
                     g_setup->home.filePath(QStringLiteral(".netrc")),
                     QStringLiteral("-T"),
                     QStringLiteral("{wash.html,wash2s.html,mobile.html}"),
                     QStringLiteral("ftp://127.0.0.1:%1/wash/curl/").arg(g_setup->server.port())};
    // Argument 0 adds --disable-epsv, so curl falls back to PASV.
    if (state.range(0) == 0)
        args.prepend(QStringLiteral("--disable-epsv"));
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // A new curl process on every run, so its start-up counts in the time.
        QProcess curl;
        curl.setWorkingDirectory(g_setup->folder.path());
        curl.start(QStringLiteral("curl"), args);
        // A run that fails or passes 30 s is still timed and kept in the figures.
        if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
            state.SkipWithError("curl failed");
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, std::move(ms));
}
// Argument 1: curl's default EPSV; 0: classic PASV.
BENCHMARK(BM_CurlT)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup setup;
    // If the server did not start, the program exits with 1 before any benchmark runs.
    if (!setup.server.isRunning())
        return 1;
    g_setup = &setup;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
