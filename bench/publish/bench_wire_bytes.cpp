// What the wire carries as the years go by: the terminal's core with 1, 3 and 10 years of made-up
// history publishes once a minute to a pyftpdlib server on 127.0.0.1 while a car arrives every six
// minutes, with the settings' defaults. After the two uploads that start a run (everything once, then
// the statistics page without the archived years), every file the server's folder holds with new bytes
// after a cycle was sent in that cycle; the figures are scaled to a day of cycles.
//
// Per protocol: FTP and FTPS carry the files' bytes as they are (FTPS adds only TLS framing; neither can
// compress here), SFTP without compression the same; SFTP with compression is estimated as the sum of
// each sent file deflated by zlib at level 6 (qCompress without its 4-byte length): OpenSSH compresses
// the stream with zlib, whose dictionary also spans files, so the real figure is at most about this.
// mobile.html's size is what a phone loads at every reload.
#include "bench_brief.h"
#include "support/core_rig.h"
#include "support/ftp_test_server.h"
#include "support/test_home.h"
#include "web/pages.h"
#include "web/wash_feed.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// `days` daily report files and stat.ini sections, the rig's day the last; a day's counts depend on its
// date only, so that the same days read the same at any length of history.
void fillHistory(CoreRig& rig, int days) {
    const QDate today = rig.now.date();
    QDir().mkpath(rig.file(QStringLiteral("LOG")));
    QByteArray ini;
    for (int i = days - 1; i >= 1; --i) {
        const QDate date = today.addDays(-i);
        const QString day = date.toString(QStringLiteral("dd.MM.yy"));
        QFile report(rig.file(QStringLiteral("LOG/") + day + QStringLiteral(".txt")));
        if (report.open(QIODevice::WriteOnly))
            report.write(QByteArray(1000, 'x'));
        ini += '[' + day.toLatin1() + "]\r\n";
        for (int p = 1; p <= 6; ++p)
            ini +=
                QByteArray::number(p) + '=' + QByteArray::number((date.toJulianDay() * 7 + p) % 300) + "\r\n";
    }
    QFile stat(rig.file(QStringLiteral("stat.ini")));
    if (stat.open(QIODevice::WriteOnly))
        stat.write(ini);
}

UploadReport uploadOnce(UploadCycle& cycle) {
    UploadReport report;
    QEventLoop loop;
    const auto c = QObject::connect(&cycle, &UploadCycle::uploadFinished, &loop, [&](const UploadReport& r) {
        report = r;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // The cycle's own upload, on the fifth tick after the poll, as the timer runs it.
    cycle.setTicksSincePoll(UploadCycle::kUploadTick - 1);
    cycle.tick();
    if (cycle.isUploading())
        loop.exec();
    QObject::disconnect(c);
    return report;
}

// The files of a server folder by name, with their digests.
std::map<QString, QByteArray> folderDigests(const QString& folder) {
    std::map<QString, QByteArray> digests;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly))
            digests[info.fileName()] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return digests;
}

qint64 deflatedSize(const QByteArray& bytes) {
    return qCompress(bytes, 6).size() - 4;
}

// Arguments: years of history, the month of the day simulated (June: the middle of a year; December:
// its end, when the statistics page is at its largest), minutes simulated (one cycle each).
void BM_WireBytesPerDay(benchmark::State& state) {
    const int years = int(state.range(0));
    const int month = int(state.range(1));
    const int minutes = int(state.range(2));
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
        const QDate day(2030, month, month == 12 ? 30 : 15);
        rig.now = QDateTime(day, QTime(8, 0, 0));
        rig.setConfig(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        rig.setConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(server.port()));
        rig.setConfig(QStringLiteral("FTP"), QStringLiteral("User"), QLatin1String(FtpTestServer::kUser));
        rig.setConfig(QStringLiteral("FTP"), QStringLiteral("TLS"), QStringLiteral("off"));
        fillHistory(rig, years * 365 + years / 4);
        Core& core = *rig.core;
        core.stats.refreshDayList();
        const QString site = QStringLiteral("y%1-m%2").arg(years).arg(month);
        core.state.setSite(site, QStringLiteral("127.0.0.1"));
        const QString folder = server.path(QStringLiteral("/wash/") + site);

        ControllerReply reply;
        reply.year = 30;
        reply.month = month;
        reply.day = day.day();
        core.state.takeReply(reply, rig.now);
        core.records.recordAnswer(reply, rig.now, rig.now);
        // A run's start: the first upload sends everything, the archive pages among them; the next
        // sends the statistics page without the archived years. Neither repeats in the run.
        qint64 firstUploads = uploadOnce(core.upload).bytesSent;
        rig.now = rig.now.addSecs(60);
        firstUploads += uploadOnce(core.upload).bytesSent;
        std::map<QString, QByteArray> held = folderDigests(folder);

        qint64 sent = 0, deflated = 0, reported = 0;
        std::map<QString, qint64> largest;
        std::map<QString, int> sends;
        for (int m = 0; m < minutes; ++m) {
            rig.now = rig.now.addSecs(60);
            if (m % 6 == 0) {
                ++reply.cars[std::size_t(m % 6)];
                reply.minutes[std::size_t(m % 6)] += 7;
            }
            core.state.takeReply(reply, rig.now);
            core.records.recordAnswer(reply, rig.now, rig.now);
            core.state.setPageTotals(core.state.totalCars(), core.state.totalMinutes());
            reported += uploadOnce(core.upload).bytesSent;
            const std::map<QString, QByteArray> now = folderDigests(folder);
            for (const auto& [name, digest] : now) {
                QFile f(folder + u'/' + name);
                const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                largest[name] = std::max(largest[name], qint64(bytes.size()));
                if (held[name] == digest)
                    continue;
                ++sends[name];
                sent += bytes.size();
                deflated += deflatedSize(bytes);
            }
            held = now;
        }
        const double perDay = double(kMinutesPerDay) / minutes;
        state.counters["first_uploads"] = double(firstUploads);
        state.counters["ftp_per_day"] = double(sent) * perDay;
        state.counters["sftp_per_day"] = double(sent) * perDay;
        state.counters["sftp_z_per_day"] = double(deflated) * perDay;
        state.counters["reported_per_day"] = double(reported) * perDay;
        for (const QString& name : {pages::mobileFile, feed::file, pages::statisticsFile})
            state.counters[name.toStdString()] = double(largest[name]);
        state.counters["wash2s_sends_per_hour"] = double(sends[pages::statisticsFile]) * 60.0 / minutes;
    }
}
// The brief run (`./wash bench`) takes one short case: a ten-year history takes a while to make up.
void wireCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"years", "month", "minutes"});
    if (benchBrief()) {
        b->Args({1, 6, 2});
        return;
    }
    for (const auto& [years, month] : {std::pair{1, 6}, {3, 6}, {10, 6}, {1, 12}, {10, 12}})
        b->Args({years, month, 60});
}
BENCHMARK(BM_WireBytesPerDay)->Apply(wireCases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
