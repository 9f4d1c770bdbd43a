// The window's blocking FTP client against a real pyftpdlib server on 127.0.0.1: verified uploads, the remote
// size, the remote folder, and every way a server can fail the upload, dead and silent ones included.
#include "ftp_test_server.h"
#include "window_ftp.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Slot init() writes this into panel 1 before each slot, so a panel still equal to it proves the
// FTP code reported nothing.
const QString kMarker = QStringLiteral("panel before");
// Every FTP error in panel 1 starts with this prefix, and the tests append a reply code to it: 530
// for a refused login, 550 for a missing folder.
const QString kErrorPrefix = QStringLiteral("Ошибка FTP: ");
// Short limits so a dead server costs a second or two here; the bound checked is generous.
const FtpTimeouts kShort{1, 1, 1};
// Bound in milliseconds on a login or upload against a dead or stalled server. With the kShort
// limits the real cost stays far below it, so only a hang trips it.
constexpr qint64 kBoundMs = 20000;

// The 256 byte values, then a CR/LF mix, then the 256 values again: 256 + 4 + 256 = 516 bytes. A
// transfer that rewrote line ends or dropped high bytes would change the length or the content.
QByteArray allBytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b += char(i);
    return b + "\r\n\n\r" + b;
}

} // namespace

// Each slot builds its own FTP object, against the shared m_server or a short-lived FtpTestServer
// started with fault flags, and reads the outcome back from panel 1 of the shared m_model.
class TestWindowFtp : public QObject {
    Q_OBJECT

private:
    // Given to every FTP instance, which writes its outcomes to panel 1 here.
    WindowModel m_model;
    QTemporaryDir m_local;
    // Started once for the whole case, so files written by earlier slots stay on it.
    std::unique_ptr<FtpTestServer> m_server;

    // The password defaults to the test server's own, so only the refused-login tests pass
    // another.
    FtpAccount account(int port, const QString& password = QLatin1String(FtpTestServer::kPassword)) const {
        return FtpAccount{QStringLiteral("127.0.0.1"), port, QLatin1String(FtpTestServer::kUser), password};
    }
    // Truncate means a name reused across rows, such as "wash.html", holds only the current row's
    // bytes.
    QString localFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_local.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        return path;
    }

private Q_SLOTS:
    // A failure here stops the whole case, since most slots connect to m_server.
    void initTestCase() {
        m_server = std::make_unique<FtpTestServer>();
        QVERIFY(m_server->isRunning());
    }
    void init() { m_model.setPanel(1, kMarker); }

    // The last two rows cover an empty payload and a remote path with an empty part between
    // slashes.
    void uploadIsVerifiedAndByteIdentical_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("remote");
        QTest::newRow("every byte value, line ends untouched") << allBytes() << "/wash/site1/wash.html";
        QTest::newRow("Windows-1251 page")
            << QByteArray("<html>\xcf\xce\xd1\xd2 1</html>\r\n") << "/wash/site2/deeper/wash2s.html";
        QTest::newRow("empty file") << QByteArray() << "/wash/site1/mobile.html";
        QTest::newRow("empty site identifier") << QByteArray("page") << "/wash//wash.html";
    }
    // Success is a return of 0, sendDone in panel 1, and a byte-for-byte equal file on the server.
    void uploadIsVerifiedAndByteIdentical() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, remote);
        FTP ftp(m_model, account(m_server->port()));
        QVERIFY(ftp.isLoggedIn());
        QCOMPARE(m_model.panel(1), kMarker); // a good login says nothing
        QCOMPARE(ftp.PutRemoteFile(localFile(QStringLiteral("page.html"), bytes), remote), 0L);
        QCOMPARE(m_model.panel(1), texts::sendDone);
        QString onServer = remote;
        // The file is looked for with "//" collapsed, e.g. "/wash//wash.html" becomes
        // "/wash/wash.html".
        onServer.replace(QStringLiteral("//"), QStringLiteral("/"));
        QVERIFY(QFileInfo::exists(m_server->path(onServer)));
        QCOMPARE(m_server->contents(onServer), bytes);
    }

    // Each failure has its own return value: 2 when the stored size differs, 1 when STOR is
    // refused.
    void serverFaults_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<long>("result");
        QTest::addColumn<QString>("panel");
        // The listing works, so the size check leaves the panel as it was: not a success.
        QTest::newRow("stored one byte short") << QStringList{"--truncate", "wash.html"} << 2L << kMarker;
        QTest::newRow("STOR refused") << QStringList{"--deny", "wash.html"} << 1L << texts::fileNotSent;
    }
    void serverFaults() {
        QFETCH(QStringList, serverArgs);
        QFETCH(long, result);
        QFETCH(QString, panel);
        // A separate server per row, started with that row's flags, so m_server never carries a
        // fault.
        FtpTestServer server(serverArgs);
        QVERIFY(server.isRunning());
        FTP ftp(m_model, account(server.port()));
        QVERIFY(ftp.isLoggedIn());
        QCOMPARE(ftp.PutRemoteFile(localFile(QStringLiteral("wash.html"), "0123456789"), "/wash/s/wash.html"),
                 result);
        QCOMPARE(m_model.panel(1), panel);
    }

    // With no local file the upload fails before anything reaches the server, returning 1.
    void missingLocalFileFailsTheUpload() {
        FTP ftp(m_model, account(m_server->port()));
        QCOMPARE(ftp.PutRemoteFile(m_local.filePath(QStringLiteral("absent.html")), "/wash/s/absent.html"),
                 1L);
        QCOMPARE(m_model.panel(1), texts::fileNotSent);
        QVERIFY(!QFileInfo::exists(m_server->path(QStringLiteral("/wash/s/absent.html"))));
    }

    // pyftpdlib answers a wrong password after about 3 s, as real servers do: one case only.
    void refusedLoginLeavesADeadInstance() {
        // After a refused login the instance stays inert. Every later call returns 0 or an empty
        // string and leaves panel 1 at kMarker; a 0 from PutRemoteFile here equals the success
        // value.
        FTP ftp(m_model, account(m_server->port(), QStringLiteral("not-the-password")));
        QVERIFY(!ftp.isLoggedIn());
        const QString error = m_model.panel(1);
        QVERIFY2(error.startsWith(kErrorPrefix + "530"), qPrintable(error));
        QVERIFY(error != texts::sendDone);
        m_model.setPanel(1, kMarker);
        QCOMPARE(ftp.PutRemoteFile(localFile(QStringLiteral("x.html"), "x"), "/wash/s/x.html"), 0L);
        QCOMPARE(ftp.RemoteSizeOf(QStringLiteral("/wash/s/x.html")), 0L);
        QCOMPARE(ftp.GetRemoteDir(), QString());
        ftp.SetRemoteDir(QStringLiteral("/wash"));
        QCOMPARE(m_model.panel(1), kMarker);
        QVERIFY(!QFileInfo::exists(m_server->path(QStringLiteral("/wash/s/x.html"))));
    }

    // The --echo-password server repeats the password in its 530 reply. Panel 1 must show "***"
    // instead, and the guess must not appear in any letter case.
    void passwordNeverShown() {
        FtpTestServer server({QStringLiteral("--echo-password")});
        QVERIFY(server.isRunning());
        const QString guess = QStringLiteral("guess-word-5150");
        FTP ftp(m_model, account(server.port(), guess));
        QVERIFY(!ftp.isLoggedIn());
        const QString error = m_model.panel(1);
        QVERIFY(error.startsWith(kErrorPrefix + "530"));
        QVERIFY2(error.contains(QStringLiteral("***")), "the server's echo of the password was not masked");
        QVERIFY2(!error.contains(guess, Qt::CaseInsensitive), "the password shows in panel 1");
    }

    // Two kinds of dead server: a port nothing listens on, and a peer that accepts but never sends
    // a greeting.
    void deadServerCostsBoundedTime_data() {
        QTest::addColumn<bool>("listening");
        QTest::newRow("closed port") << false;
        QTest::newRow("accepts and never answers") << true;
    }
    void deadServerCostsBoundedTime() {
        QFETCH(bool, listening);
        QTcpServer silent;
        // Listening first gets a free port on localhost; closing it leaves a port with no listener
        // for the "closed port" row.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const int port = silent.serverPort();
        if (!listening)
            silent.close();
        QElapsedTimer clock;
        clock.start();
        FTP ftp(m_model, account(port), kShort);
        QVERIFY(clock.elapsed() < kBoundMs);
        QVERIFY(!ftp.isLoggedIn());
        QVERIFY2(m_model.panel(1).startsWith(kErrorPrefix), qPrintable(m_model.panel(1)));
    }

    // The server goes silent after STOR. The upload must fail with 1 and fileNotSent within
    // kBoundMs, not wait forever.
    void serverSilentAfterStorFailsTheUpload() {
        FtpTestServer server({QStringLiteral("--stall-stor")});
        QVERIFY(server.isRunning());
        FTP ftp(m_model, account(server.port()), kShort);
        QVERIFY(ftp.isLoggedIn());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ftp.PutRemoteFile(localFile(QStringLiteral("wash.html"), "page"), "/wash/s/wash.html"), 1L);
        QVERIFY(clock.elapsed() < kBoundMs);
        QCOMPARE(m_model.panel(1), texts::fileNotSent);
    }

    // An absent file and an empty folder both give 0 and differ only in the panel text.
    void remoteSize_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<long>("size");
        QTest::addColumn<QString>("panel");
        QTest::newRow("a file") << "/sizes/five.txt" << 5L << kMarker;
        QTest::newRow("no such file") << "/sizes/absent.txt" << 0L << "Не найден файл";
        QTest::newRow("empty folder") << "/sizes/empty" << 0L << "Директория пустая";
        // The listing is sorted by name: c.txt comes last, neither the first entry nor the largest.
        QTest::newRow("several entries: the last one listed") << "/sizes/many" << 2L << kMarker;
    }
    void remoteSize() {
        QFETCH(QString, remote);
        QFETCH(long, size);
        QFETCH(QString, panel);
        // The tree is rebuilt for every row; mkpath and WriteOnly overwrite, so repeated runs
        // leave the same files.
        QDir(m_server->root()).mkpath(QStringLiteral("sizes/empty"));
        QFile f(m_server->path(QStringLiteral("/sizes/five.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("12345");
        f.close();
        QDir(m_server->root()).mkpath(QStringLiteral("sizes/many"));
        // Sizes 3, 7 and 2. The expected 2 matches only c.txt, the last by name, ruling out both
        // the first entry (3) and the largest (7).
        for (const auto& [name, bytes] : {std::pair{"a.txt", "abc"}, {"b.txt", "bbbbbbb"}, {"c.txt", "cc"}}) {
            QFile entry(m_server->path(QStringLiteral("/sizes/many/") + QLatin1String(name)));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(bytes);
        }
        FTP ftp(m_model, account(m_server->port()));
        QCOMPARE(ftp.RemoteSizeOf(remote), size);
        QCOMPARE(m_model.panel(1), panel);
    }

    // Starts at "/". A successful SetRemoteDir changes both GetRemoteDir and curRemoteDir, and
    // relative upload names resolve against it.
    void remoteDirectory() {
        QDir(m_server->root()).mkpath(QStringLiteral("wash/dirs"));
        FTP ftp(m_model, account(m_server->port()));
        QCOMPARE(ftp.GetRemoteDir(), QStringLiteral("/"));
        ftp.SetRemoteDir(QStringLiteral("/wash/dirs"));
        QCOMPARE(ftp.GetRemoteDir(), QStringLiteral("/wash/dirs"));
        QCOMPARE(ftp.curRemoteDir(), QStringLiteral("/wash/dirs"));
        // Relative names are taken from the directory set.
        QCOMPARE(ftp.PutRemoteFile(localFile(QStringLiteral("r.html"), "rel"), QStringLiteral("r.html")), 0L);
        QCOMPARE(m_server->contents(QStringLiteral("/wash/dirs/r.html")), QByteArray("rel"));

        // Reset so that the 550 check sees only the failed change below.
        m_model.setPanel(1, kMarker);
        ftp.SetRemoteDir(QStringLiteral("/no/such/folder"));
        QVERIFY2(m_model.panel(1).startsWith(kErrorPrefix + "550"), qPrintable(m_model.panel(1)));
        // A failed change leaves the current directory as it was, so ".." then goes from
        // "/wash/dirs" up to "/wash".
        QCOMPARE(ftp.GetRemoteDir(), QStringLiteral("/wash/dirs"));
        ftp.SetRemoteDir(QStringLiteral(".."));
        QCOMPARE(ftp.GetRemoteDir(), QStringLiteral("/wash"));
    }
};

// Builds main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestWindowFtp)
#include "test_window_ftp.moc"
