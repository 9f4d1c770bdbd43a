// Publishing by hand to Debian's own servers on loopback (as root, like the tests): one upload of the
// three pages (wash2s.html at its size after a year of history) through the upload cycle to ProFTPD
// and vsftpd over FTPS, and to sshd over SFTP: how long it takes, and the longest the window's event
// loop goes without running meanwhile (the session runs on its own thread).
#include "base/settings.h"
#include "bench_brief.h"
#include "publish/ftp_account.h"
#include "publish/upload_cycle.h"
#include "support/certificate.h"
#include "support/ftps_test_servers.h"
#include "support/loop_gap.h"
#include "support/ssh_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

const QStringList kPages{QStringLiteral("wash.html"), QStringLiteral("wash2s.html"),
                         QStringLiteral("mobile.html")};

struct Folder {
    QTemporaryDir folder;
    QTemporaryDir home;
    QTemporaryDir certs;
    QString cert = certs.filePath(QStringLiteral("server.pem"));
    QString key = certs.filePath(QStringLiteral("server.key"));
    Folder() {
        const int sizes[] = {9000, 570000, 3000};
        for (int i = 0; i < 3; ++i) {
            QFile f(folder.filePath(kPages[i]));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(sizes[i], 'x'));
        }
        qputenv("HOME", home.path().toLocal8Bit());
        makeSelfSignedCertificate(cert, key, QStringLiteral("IP:127.0.0.1"), 2, CertificateKey::Rsa);
        QFile::setPermissions(certs.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ExeOther);
    }
    void netrc(const QString& user, const char* password) {
        QFile f(home.filePath(QStringLiteral(".netrc")));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("machine 127.0.0.1 login " + user.toUtf8() + " password " + password + "\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

void uploadOnce(benchmark::State& state, Folder& f, Settings& settings) {
    // One cycle for every upload, as in a run: from the second on the server's needs are known (the
    // page deleted before the rename, over SFTP) and the folder is tidied already.
    UploadCycle cycle(f.folder.path(), [] { return UploadFiles{kPages, {}}; });
    cycle.setSite(QStringLiteral("bench"));
    cycle.setAccount(ftpAccountFor(settings.config()));
    cycle.setFtpOptions(ftpOptionsFor(settings.ftp()));
    for (auto _ : state) {
        QEventLoop loop;
        int sent = -1;
        const QMetaObject::Connection done =
            QObject::connect(&cycle, &UploadCycle::uploadFinished, &loop, [&](const UploadReport& r) {
                sent = r.pagesConfirmed;
                loop.quit();
            });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        const LoopGap gap;
        QElapsedTimer clock;
        clock.start();
        cycle.publishNow();
        loop.exec();
        QObject::disconnect(done);
        state.counters["upload_ms"] = double(clock.nsecsElapsed()) / 1e6;
        state.counters["max_gap_ms"] = gap.maxMs();
        state.counters["pages_sent"] = sent;
    }
}

void BM_UploadFtps(benchmark::State& state) {
    Folder f;
    const auto kind = state.range(0) == 0 ? FtpsTestServer::Kind::Proftpd : FtpsTestServer::Kind::Vsftpd;
    FtpsTestServer server(kind, f.cert, f.key);
    if (!server.whyNot().isEmpty()) {
        skipBenchmark(state, server.whyNot());
        return;
    }
    state.SetLabel(FtpsTestServer::name(kind).toStdString());
    f.netrc(server.user(), FtpsTestServer::kPassword);
    Settings settings(f.folder.path());
    settings.write(Setting::FtpHost, QStringLiteral("127.0.0.1"));
    settings.write(Setting::FtpPort, QString::number(server.port()));
    settings.write(Setting::FtpUser, server.user());
    settings.write(Setting::FtpTls, QStringLiteral("require"));
    settings.write(Setting::FtpCaFile, f.cert);
    uploadOnce(state, f, settings);
}
BENCHMARK(BM_UploadFtps)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(fullOrBrief(3, 1));

void BM_UploadSftp(benchmark::State& state) {
    Folder f;
    SshTestServer server;
    if (!server.whyNot().isEmpty()) {
        skipBenchmark(state, server.whyNot());
        return;
    }
    f.netrc(QLatin1String(SshTestServer::kUser), SshTestServer::kPassword);
    Settings settings(f.folder.path());
    settings.write(Setting::FtpProtocol, QStringLiteral("sftp"));
    settings.write(Setting::FtpHost, QStringLiteral("127.0.0.1"));
    settings.write(Setting::FtpPort, QString::number(server.port()));
    settings.write(Setting::FtpUser, QLatin1String(SshTestServer::kUser));
    settings.write(Setting::FtpHostKey, server.fingerprint());
    uploadOnce(state, f, settings);
}
BENCHMARK(BM_UploadSftp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(fullOrBrief(3, 1));

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
