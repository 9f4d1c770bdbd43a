// Start-up time and idle memory of the real washterm on the offscreen platform: from process start
// until start-up has written the day's report (its last file step, right before the window is
// shown), and the resident memory of the idle window a second later.
#include "bench_brief.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <csignal>

namespace {

// A copy of the binary in a temporary folder; report() looks for the day's report under LOG in
// that same folder.
struct Folder {
    QTemporaryDir dir;
    QString exe;
    Folder() {
        exe = dir.filePath(QStringLiteral("washterm"));
        // WASHTERM_BIN_DIR comes from the build as a string literal.
        QFile::copy(QStringLiteral(WASHTERM_BIN_DIR "/washterm"), exe);
        QDir(dir.path()).mkpath(QStringLiteral("home/.config"));
    }
    QString report() const {
        return dir.filePath(QStringLiteral("LOG/") +
                            QDate::currentDate().toString(QStringLiteral("dd.MM.yy")) +
                            QStringLiteral(".txt"));
    }
    // Offscreen platform, and HOME and XDG_CONFIG_HOME inside the temporary folder, so the run
    // reads no settings from the real home.
    void start(QProcess& p) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        p.setProcessEnvironment(env);
        p.start(exe, {});
        p.waitForStarted();
    }
};

// Reads VmRSS from /proc/<pid>/status in kB; a line "VmRSS:   51200 kB" gives 51200. Returns -1
// when the file cannot be opened or has no such line.
long rssKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void BM_StartUp(benchmark::State& state) {
    Folder folder;
    long rss = 0;
    for (auto _ : state) {
        // Removed first, so that the wait below sees only the report this start writes.
        QFile::remove(folder.report());
        QProcess p;
        QElapsedTimer t;
        t.start();
        folder.start(p);
        // Polls every 200 µs; a report that never appears caps the iteration at about 10 s.
        while (!QFile::exists(folder.report()) && t.elapsed() < 10000)
            QThread::usleep(200);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // One idle second before the memory is read.
        QThread::msleep(1000);
        rss = rssKiB(p.processId());
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(10000);
    }
    state.counters["idle_rss_MiB"] = double(rss) / 1024.0;
}
// UseManualTime makes the reported time the SetIterationTime figure instead of the loop's wall
// time.
BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(fullOrBrief(5, 1));

} // namespace

BENCHMARK_MAIN();
