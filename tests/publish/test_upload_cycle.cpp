// The upload cycle through the terminal's core against a real pyftpdlib server on 127.0.0.1: the
// countdown and the poll, the pages and wash.json on the fifth tick over one session, the outcomes
// of a run, the refusals that keep the password and the server's folders safe, a cycle that never
// starts twice, the window that goes on while a server says nothing, and the bounded last publish.
#include "support/core_rig.h"
#include "support/ftp_test_server.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString kSite = QStringLiteral("site1");
const QStringList kFiles{"wash.html", "wash2s.html", "mobile.html", "wash.json"};

using K = StatusNote::Kind;

} // namespace

class TestUploadCycle : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<CoreRig> m_rig;
    QList<StatusNote> m_notes;
    int m_polls = 0;

    Core& core() { return *m_rig->core; }
    UploadCycle& cycle() { return m_rig->core->upload; }

    void useServer(int port, const QByteArray& password = FtpTestServer::kPassword,
                   QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(port));
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("User"), QLatin1String(FtpTestServer::kUser));
        QFile netrc(m_home->filePath(QStringLiteral(".netrc")));
        QVERIFY(netrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        netrc.write("machine 127.0.0.1 login " + QByteArray(FtpTestServer::kUser) + " password " + password +
                    "\n");
        netrc.close();
        QVERIFY(netrc.setPermissions(perms));
        FtpOptions options;
        options.tls = FtpTls::Off;
        options.timeouts = FtpTimeouts{2, 2, 2, 0};
        cycle().setFtpOptions(options);
    }
    QByteArray local(const QString& name) const {
        QFile f(m_rig->file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Waits for the upload that runs to end.
    bool uploaded() {
        QSignalSpy finished(&cycle(), &UploadCycle::uploadFinished);
        return !cycle().isUploading() || finished.wait(20000);
    }
    QList<StatusNote> notesSince(qsizetype from) const { return m_notes.mid(from); }
    static StatusNote note(K kind, int count = 0) { return StatusNote{kind, count, QString()}; }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toLocal8Bit());
        m_rig = std::make_unique<CoreRig>();
        core().state.setSite(kSite, QStringLiteral("127.0.0.1"));
        m_notes.clear();
        m_polls = 0;
        connect(&core().state, &WashState::changed, this, [this](WashState::Aspect a) {
            if (a == WashState::Aspect::Status)
                m_notes << core().state.status();
        });
        connect(&cycle(), &UploadCycle::pollDue, this, [this] { ++m_polls; });
    }
    void cleanup() { m_rig.reset(); }

    // Four ticks after the poll nothing; on the fifth the pages and the feed go up, one file after
    // another over one login, each stored under a temporary name and renamed over the old one; three
    // ticks later the status goes back to waiting.
    void timedCycleSendsEverythingOverOneSession() {
        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port());
        for (int t = 1; t <= 4; ++t)
            cycle().tick();
        QVERIFY(!cycle().isUploading());
        QCOMPARE(core().state.countdown(), 57);
        cycle().tick();
        QVERIFY(cycle().isUploading());
        QVERIFY(uploaded());
        QCOMPARE(cycle().sentFiles(), 4);
        QCOMPARE(m_notes,
                 (QList<StatusNote>{note(K::SendingFile), note(K::FilesSent, 1), note(K::SendingFile),
                                    note(K::FilesSent, 2), note(K::SendingFile), note(K::FilesSent, 3),
                                    note(K::SendingFile), note(K::FilesSent, 4)}));
        for (const QString& name : kFiles)
            QCOMPARE(server.contents(QStringLiteral("/wash/") + kSite + u'/' + name), local(name));
        const QStringList log = server.commandLog();
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^\\d+ USER "))).size(), 1);
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^\\d+ RNTO /wash/site1/wash.html$"))).size(),
                 1);
        QVERIFY(log.filter(QRegularExpression(QStringLiteral("^\\d+ STOR (.*/)?wash\\.html$"))).isEmpty());
        cycle().tick();
        cycle().tick();
        QCOMPARE(core().state.status(), note(K::FilesSent, 4));
        cycle().tick();
        QCOMPARE(core().state.status().kind, K::Waiting);
        QCOMPARE(cycle().seconds(), 8);
        QCOMPARE(m_polls, 0);
    }

    void pollAndCountdown_data() {
        QTest::addColumn<int>("periodSeconds");
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("polls");
        QTest::addColumn<int>("countdown");
        QTest::addColumn<int>("after");
        QTest::newRow("fresh start") << 60 << 0 << 0 << 60 << 1;
        QTest::newRow("last tick before the poll") << 60 << 59 << 0 << 1 << 60;
        QTest::newRow("period ran out") << 60 << 60 << 1 << 60 << 1;
        QTest::newRow("ten minutes") << 600 << 0 << 0 << 600 << 1;
        QTest::newRow("period shortened below the count") << 120 << 150 << 1 << 120 << 1;
        QTest::newRow("too short to reach the upload: 10 s") << 6 << 10 << 1 << 10 << 1;
    }
    void pollAndCountdown() {
        QFETCH(int, periodSeconds);
        QFETCH(int, counted);
        core().state.setSite(QString(), QStringLiteral("127.0.0.1")); // no upload on these ticks
        core().state.setPeriodSeconds(periodSeconds);
        cycle().setSeconds(counted);
        cycle().tick();
        QTEST(m_polls, "polls");
        QTEST(core().state.countdown(), "countdown");
        QTEST(cycle().seconds(), "after");
    }

    // Per file outcomes: a short or refused file counts out, the next one still goes; only a last
    // file that fails makes the whole upload a failure.
    void outcomes_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<StatusNote>("last");
        QTest::addColumn<int>("sent");
        const QByteArray good = FtpTestServer::kPassword;
        QTest::newRow("first page short on the server")
            << QStringList{"--truncate", "wash.html"} << good << note(K::FilesSent, 3) << 3;
        QTest::newRow("second page refused")
            << QStringList{"--deny", "wash2s.html"} << good << note(K::FilesSent, 3) << 3;
        QTest::newRow("last file refused")
            << QStringList{"--deny", "wash.json"} << good << note(K::UploadFailed) << 3;
        QTest::newRow("login refused")
            << QStringList{"--quick-refusal"} << QByteArray("wrong") << note(K::UploadFailed) << 0;
    }
    void outcomes() {
        QFETCH(QStringList, serverArgs);
        QFETCH(QByteArray, password);
        FtpTestServer server(serverArgs);
        QVERIFY(server.isRunning());
        useServer(server.port(), password);
        cycle().publishNow();
        QVERIFY(uploaded());
        QTEST(core().state.status(), "last");
        QTEST(cycle().sentFiles(), "sent");
    }

    // Nothing goes out without a valid site identifier or a safe password, by any path.
    void refusalsSendNothing_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("netrcPerms");
        QTest::addColumn<K>("kind");
        const int priv = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QTest::newRow("site identifier refused at start-up") << "" << true << priv << K::SiteInvalid;
        QTest::newRow("no site identifier: not into the shared folder")
            << "" << false << priv << K::SiteInvalid;
        QTest::newRow("netrc readable by others")
            << kSite << false << (priv | int(QFileDevice::ReadOther)) << K::NetrcExposed;
    }
    void refusalsSendNothing() {
        QFETCH(QString, site);
        QFETCH(bool, refused);
        QFETCH(int, netrcPerms);
        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port(), FtpTestServer::kPassword, QFileDevice::Permissions(netrcPerms));
        core().state.setSite(site, QStringLiteral("127.0.0.1"), refused);
        QSignalSpy refusedSpy(&cycle(), &UploadCycle::uploadRefused);
        cycle().publishNow();
        QCOMPARE(refusedSpy.size(), 1);
        QTEST(core().state.status().kind, "kind");
        QVERIFY(!cycle().isUploading());
        QVERIFY(QDir(server.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void passwordNeverInStatus() {
        FtpTestServer server({QStringLiteral("--echo-password")});
        QVERIFY(server.isRunning());
        const QByteArray offered = "offered-secret-8086";
        useServer(server.port(), offered);
        cycle().publishNow();
        QVERIFY(uploaded());
        QCOMPARE(core().state.status().kind, K::UploadFailed);
        for (const StatusNote& n : std::as_const(m_notes))
            QVERIFY2(!n.detail.contains(QLatin1String(offered), Qt::CaseInsensitive), "the password shows");
    }

    // A server that accepts and never answers: the upload runs on, the next due tick does not start a
    // second one but says the last is still under way, and the night's frames still go out on time.
    void deadServerHoldsNothingUp() {
        FtpTestServer server({QStringLiteral("--dead")});
        QVERIFY(server.isRunning());
        useServer(server.port());
        PtyPair pty(PtyPair::Port::Closed);
        QCOMPARE(hexOf(m_rig->connectTo(pty)), QStringLiteral("FF A0 C1"));
        cycle().publishNow();
        QVERIFY(cycle().isUploading());
        cycle().setSeconds(4);
        cycle().tick();
        QCOMPARE(core().state.status().kind, K::UploadBusy);
        m_rig->tick(QDateTime(QDate(2020, 3, 7), QTime(23, 58, 59)));
        m_rig->tick(QDateTime(QDate(2020, 3, 7), QTime(23, 59, 0)));
        QCOMPARE(hexOf(pty.read(8)), QStringLiteral("FF A0 C4 14 03 07 17 3B"));
        QVERIFY(cycle().isUploading());
        QVERIFY(uploaded()); // the server's limits end it
        QCOMPARE(core().state.status().kind, K::UploadFailed);
    }

    // The last publish at the close has a deadline: done comes by then whatever the server does.
    void shutdownPublishIsBounded() {
        FtpTestServer server({QStringLiteral("--dead")});
        QVERIFY(server.isRunning());
        useServer(server.port());
        bool done = false;
        cycle().publishForShutdown(300, [&] { done = true; });
        QVERIFY(cycle().isUploading());
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    }
};

QTEST_GUILESS_MAIN(TestUploadCycle)
#include "test_upload_cycle.moc"
