// The upload cycle against a real pyftpdlib server on 127.0.0.1: Timer1's countdown and poll, the
// build and upload on the fifth tick, panel 1 through whole cycles, and the refusals that keep the
// password and the server's folders safe.
#include "ftp_account.h"
#include "ftp_test_server.h"
#include "upload_cycle.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSite = QStringLiteral("site1");
const char* const kPages[] = {"wash.html", "wash2s.html", "mobile.html"};

QString done(int n) {
    return texts::sendDone + u' ' + QString::number(n);
}

} // namespace

class TestUploadCycle : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<WindowModel> m_model;
    std::unique_ptr<Timers> m_timers;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<UploadCycle> m_cycle;
    QStringList m_panel1;
    int m_polls = 0;
    int m_builds = 0;

    void useServer(int port, const QByteArray& password = FtpTestServer::kPassword,
                   QFileDevice::Permissions netrcPerms = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
        m_settings->write(Setting::FtpHost, QStringLiteral("127.0.0.1"));
        m_settings->write(Setting::FtpPort, QString::number(port));
        m_settings->write(Setting::FtpUser, QLatin1String(FtpTestServer::kUser));
        QFile netrc(m_home->filePath(QStringLiteral(".netrc")));
        QVERIFY(netrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        netrc.write("machine 127.0.0.1\n  login " + QByteArray(FtpTestServer::kUser) + "\n  password " +
                    password + "\n");
        netrc.close();
        QVERIFY(netrc.setPermissions(netrcPerms));
    }
    QByteArray localPage(const char* name) const {
        QFile f(m_folder->filePath(QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // formates stand-in: three pages that differ from build to build.
    void writePages() {
        ++m_builds;
        for (const char* name : kPages) {
            QFile f(m_folder->filePath(QLatin1String(name)));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(QByteArray("<html>\xcf\xce\xd1\xd2 ") + name + ' ' + QByteArray::number(m_builds) +
                        "\r\n");
        }
    }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_folder->isValid());
        qputenv("HOME", m_home->path().toLocal8Bit());
        m_model = std::make_unique<WindowModel>();
        m_timers = std::make_unique<Timers>();
        m_settings = std::make_unique<Settings>(m_folder->path());
        m_polls = 0;
        m_builds = 0;
        m_panel1.clear();
        connect(m_model.get(), &WindowModel::changed, this, [this](Ctl c) {
            if (c == Ctl::panel(1))
                m_panel1 << m_model->panel(1);
        });
        m_cycle = std::make_unique<UploadCycle>(
            *m_model, *m_timers, *m_settings, [this] { ++m_polls; }, [this] { writePages(); },
            m_folder->path());
        m_cycle->setFtpTimeouts(FtpTimeouts{2, 2, 2});
        m_model->setText(Ctl::combo(4), QStringLiteral("1"));
        m_model->setText(Ctl::text2(), kSite);
    }
    void cleanup() {
        m_cycle.reset();
        m_settings.reset();
        m_timers.reset();
        m_model.reset();
        m_folder.reset();
        m_home.reset();
    }

    void timedCycleSendsThreePages() {
        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port());
        for (int t = 1; t <= 4; ++t)
            m_cycle->tick();
        QCOMPARE(m_builds, 0);
        QCOMPARE(m_model->text(Ctl::labS(23)), QStringLiteral("57"));
        m_cycle->tick();
        QCOMPARE(m_builds, 1);
        QCOMPARE(m_polls, 0);
        const QStringList expected{texts::sendingFile, texts::sendDone, done(1),
                                   texts::sendingFile, texts::sendDone, done(2),
                                   texts::sendingFile, texts::sendDone, done(3)};
        QCOMPARE(m_panel1, expected);
        for (const char* name : kPages) {
            const QString remote = QStringLiteral("/wash/") + kSite + u'/' + QLatin1String(name);
            QCOMPARE(server.contents(remote), localPage(name));
        }
        m_cycle->tick();
        m_cycle->tick();
        QCOMPARE(m_model->panel(1), done(3));
        m_cycle->tick();
        QCOMPARE(m_model->panel(1), texts::waiting);
        QCOMPARE(m_cycle->seconds(), 8);
    }

    void pollAndCountdown_data() {
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("polls");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<int>("after");
        QTest::newRow("fresh start") << "1" << 0 << 0 << "60" << 1;
        QTest::newRow("last tick before the poll") << "1" << 59 << 0 << "1" << 60;
        QTest::newRow("period ran out") << "1" << 60 << 1 << "60" << 1;
        QTest::newRow("ten minutes") << "10" << 0 << 0 << "600" << 1;
        QTest::newRow("period shortened below the count") << "2" << 150 << 1 << "120" << 1;
        QTest::newRow("text that is no number counts 1 minute") << "abc" << 60 << 1 << "60" << 1;
        QTest::newRow("zero counts 1 minute") << "0" << 0 << 0 << "60" << 1;
        QTest::newRow("negative counts 1 minute") << "-3" << 0 << 0 << "60" << 1;
        QTest::newRow("empty counts 1 minute") << "" << 0 << 0 << "60" << 1;
    }
    void pollAndCountdown() {
        QFETCH(QString, period);
        QFETCH(int, counted);
        QFETCH(int, polls);
        QFETCH(QString, countdown);
        QFETCH(int, after);
        m_model->setText(Ctl::text2(), QString()); // no upload on these ticks
        m_model->setText(Ctl::combo(4), period);
        m_cycle->setSeconds(counted);
        m_cycle->tick();
        QCOMPARE(m_polls, polls);
        QCOMPARE(m_model->text(Ctl::labS(23)), countdown);
        QCOMPARE(m_cycle->seconds(), after);
    }

    void uploadFollowsTheFifthTickAfterAReset() {
        m_model->setText(Ctl::text2(), QString());
        for (int t = 1; t <= 5; ++t)
            m_cycle->tick(); // empty site identifier: nothing is built on the fifth tick
        QCOMPARE(m_builds, 0);
        m_model->setText(Ctl::text2(), kSite);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        useServer(closed.serverPort());
        closed.close();
        m_cycle->resetSeconds();
        for (int t = 1; t <= 4; ++t)
            m_cycle->tick();
        QCOMPARE(m_builds, 0);
        m_cycle->tick();
        QCOMPARE(m_builds, 1);
        // Unreachable: each page gets its own login attempt, none is confirmed.
        QCOMPARE(m_cycle->sentFiles(), 0);
        QCOMPARE(m_model->panel(1), texts::sendFailed);
    }

    void outcomes_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("sent");
        const QByteArray good = FtpTestServer::kPassword;
        QTest::newRow("first page short on the server")
            << QStringList{"--truncate", "wash.html"} << good << done(2) << 2;
        QTest::newRow("second page refused") << QStringList{"--deny", "wash2s.html"} << good << done(2) << 2;
        QTest::newRow("third page refused")
            << QStringList{"--deny", "mobile.html"} << good << texts::sendFailed << 2;
        QTest::newRow("login refused")
            << QStringList{"--quick-refusal"} << QByteArray("wrong") << texts::sendFailed << 0;
    }
    void outcomes() {
        QFETCH(QStringList, serverArgs);
        QFETCH(QByteArray, password);
        QFETCH(QString, panel);
        QFETCH(int, sent);
        FtpTestServer server(serverArgs);
        QVERIFY(server.isRunning());
        useServer(server.port(), password);
        m_cycle->sendsFtpClick();
        QCOMPARE(m_builds, 1);
        QCOMPARE(m_model->panel(1), panel);
        QCOMPARE(m_cycle->sentFiles(), sent);
    }

    void buttonSendsWithEmptySiteIdentifier() {
        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port());
        m_model->setText(Ctl::text2(), QString());
        m_cycle->sendsFtpClick();
        QCOMPARE(m_model->panel(1), done(3));
        // "/wash//wash.html": the server folds the empty folder name.
        for (const char* name : kPages)
            QCOMPARE(server.contents(QStringLiteral("/wash/") + QLatin1String(name)), localPage(name));
    }

    void refusalsSendNothing_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<int>("netrcPerms");
        QTest::addColumn<QString>("panel");
        const int priv = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QTest::newRow("site identifier climbing out") << "../other" << priv << texts::badSite;
        QTest::newRow("site identifier with a slash") << "a/b" << priv << texts::badSite;
        QTest::newRow("netrc readable by others")
            << kSite << (priv | int(QFileDevice::ReadOther)) << texts::netrcExposed;
    }
    void refusalsSendNothing() {
        QFETCH(QString, site);
        QFETCH(int, netrcPerms);
        QFETCH(QString, panel);
        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port(), FtpTestServer::kPassword, QFileDevice::Permissions(netrcPerms));
        m_model->setText(Ctl::text2(), site);
        m_cycle->sendsFtpClick();
        QCOMPARE(m_model->panel(1), panel);
        QVERIFY(QDir(server.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void passwordNeverInPanel() {
        FtpTestServer server({QStringLiteral("--echo-password")});
        QVERIFY(server.isRunning());
        const QByteArray offered = "offered-secret-8086";
        useServer(server.port(), offered);
        m_cycle->sendsFtpClick();
        QCOMPARE(m_model->panel(1), texts::sendFailed);
        QVERIFY(m_panel1.size() > 3);
        for (const QString& text : std::as_const(m_panel1))
            QVERIFY2(!text.contains(QLatin1String(offered), Qt::CaseInsensitive),
                     "the password shows in panel 1");
    }
};

QTEST_GUILESS_MAIN(TestUploadCycle)
#include "test_upload_cycle.moc"
