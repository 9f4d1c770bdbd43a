// Start-up and shutdown of the real program: first start, window position restore with the
// off-screen corrections and the whole window back on the screen, and a close request by signal
// that stores position and the operator's values.
#include "support/sim_process.h"
#include "support/terminal_process.h"

#include <QSysInfo>

namespace {
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartCreatesConfigAndSigtermStoresState() {
        TerminalProcess t;
        t.start();
        QVERIFY(t.waitForStartUp());
        QCOMPARE(t.config(QStringLiteral("SERVER"), QStringLiteral("Name")),
                 QStringLiteral("wash.example.com"));
        QCOMPARE(t.config(QStringLiteral("FORM"), QStringLiteral("Top")), QStringLiteral("<missing>"));
        QVERIFY(t.stopWith(SIGTERM));
        QCOMPARE(t.config(QStringLiteral("FORM"), QStringLiteral("Top")), QStringLiteral("1000"));
        QCOMPARE(t.config(QStringLiteral("FORM"), QStringLiteral("Left")), QStringLiteral("1000"));
        QCOMPARE(t.user(QStringLiteral("Tarif")), QString()); // no tariff was ever set
        QCOMPARE(t.user(QStringLiteral("Names")), QStringLiteral("Россия, Автомойка"));
        // No saved port: the link stayed down and nothing was connected.
        QCOMPARE(t.config(QStringLiteral("com_name"), QStringLiteral("Name")), QStringLiteral("<missing>"));
    }

    void positionRestore_data() {
        // clang-format off
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("expectedLeft");
        QTest::addColumn<QString>("expectedTop");
        // The offscreen screen is 800 x 800 pixels at 96 dpi: 12000 x 12000 twips; the window
        // 8925 x 5070, so a whole window's corner lies within 3075 x 6930.
        QTest::newRow("whole inside stays") << "2400" << "1995" << "2400" << "1995";
        QTest::newRow("right part off comes back whole") << "4500" << "1995" << "3075" << "1995";
        QTest::newRow("minimised") << "-48000" << "-48000" << "1000" << "1000";
        QTest::newRow("right of the screen") << "30000" << "600" << "1000" << "600";
        QTest::newRow("below the screen") << "600" << "12015" << "600" << "1000";
        QTest::newRow("corner just inside comes back whole") << "11985" << "11985" << "3075" << "6930";
        QTest::newRow("not numbers keep the designed place") << "abc" << "" << "45" << "390";
        // clang-format on
    }
    void positionRestore() {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(QString, expectedLeft);
        QFETCH(QString, expectedTop);
        TerminalProcess t;
        t.writeConfig(QStringLiteral("FORM"), QStringLiteral("Left"), left);
        t.writeConfig(QStringLiteral("FORM"), QStringLiteral("Top"), top);
        t.start();
        QVERIFY(t.waitForStartUp());
        QVERIFY(t.stopWith(SIGINT));
        QCOMPARE(t.config(QStringLiteral("FORM"), QStringLiteral("Left")), expectedLeft);
        QCOMPARE(t.config(QStringLiteral("FORM"), QStringLiteral("Top")), expectedTop);
    }

    // A close request that arrives while start-up is still running (it waits a tenth of a second
    // for window events) must neither cut start-up short nor be lost: start-up ends, then the
    // shutdown runs and the program ends.
    void closeRequestDuringStartUp() {
        TerminalProcess t;
        t.start();
        QVERIFY(t.waitForSignalHandler(SIGTERM));
        QVERIFY(t.stopWith(SIGTERM, 15000));
        QVERIFY(QFile::exists(t.todaysReport()));
        QCOMPARE(t.config(QStringLiteral("FORM"), QStringLiteral("Top")), QStringLiteral("1000"));
        QCOMPARE(t.user(QStringLiteral("Names")), QStringLiteral("Россия, Автомойка"));
    }

    // A controller that does not answer (switched off, a second program on the line): the day's
    // stored figures stay as they were through the whole run, byte for byte.
    void silentControllerLeavesTheDayAlone() {
        TerminalProcess t;
        SimProcess sim;
        const QString link = t.file(QStringLiteral("ttySILENT"));
        QVERIFY(sim.start(link, {QStringLiteral("--silent")}));
        t.writeConfig(QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM3"));
        t.writeConfig(QStringLiteral("PORTS"), QStringLiteral("COM3"), link);
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yy"));
        const QByteArray stat = "[" + today.toLatin1() + "]\r\n1=83\r\n2=4\r\n3=0\r\n4=0\r\n5=7\r\n6=1\r\n";
        {
            QFile f(t.file(QStringLiteral("stat.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(stat);
        }
        QDir(t.folder()).mkpath(QStringLiteral("LOG"));
        const QByteArray report = "the day's report as the last decoded poll left it\r\n";
        {
            QFile f(t.todaysReport());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(report);
        }
        t.start();
        QVERIFY(t.waitForStartUp());
        // The connect's poll and its one re-poll, both unanswered.
        QVERIFY(sim.waitFor(QStringLiteral("RX FF A0 C1")) >= 0);
        const int first = sim.waitFor(QStringLiteral("RX FF A0 C1"));
        QVERIFY(sim.waitFor(QStringLiteral("RX FF A0 C1"), first + 1) >= 0);
        QVERIFY(t.stopWith(SIGTERM));
        QCOMPARE(fileBytes(t.file(QStringLiteral("stat.ini"))), stat);
        QCOMPARE(fileBytes(t.todaysReport()), report);
    }

    // A second copy on the same program folder says so and leaves: no file touched, no port opened.
    void secondCopyDoesNotRun() {
        TerminalProcess t;
        SimProcess sim;
        const QString link = t.file(QStringLiteral("ttyTWICE"));
        QVERIFY(sim.start(link));
        t.writeConfig(QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM3"));
        t.writeConfig(QStringLiteral("PORTS"), QStringLiteral("COM3"), link);
        t.start();
        QVERIFY(t.waitForStartUp());
        // The first copy's poll answered and recorded.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(t.file(QStringLiteral("stat.ini"))), 5000);
        const QStringList kept{t.configIni(), t.file(QStringLiteral("stat.ini")), t.todaysReport(),
                               t.journal()};
        QList<QByteArray> before;
        for (const QString& f : kept)
            before << fileBytes(f);
        const int frames = sim.count(QStringLiteral("RX"));

        QProcess second;
        t.startIn(second);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(second.readAllStandardError().contains("washterm:"), "no word on standard error");
        for (int i = 0; i < kept.size(); ++i)
            QVERIFY2(fileBytes(kept[i]) == before[i], qPrintable(kept[i]));
        QCOMPARE(sim.count(QStringLiteral("RX")), frames);
        QVERIFY(t.stopWith(SIGTERM));
    }

    // A lock file that no running terminal holds never keeps the terminal from starting, whatever it
    // says; being there at all tells that the run before did not end cleanly, and the owner hears so.
    void aLeftLockNeverBlocksAStart_data() {
        QTest::addColumn<QByteArray>("lock");
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"), {});
        QVERIFY(ended.waitForFinished(10000));
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        const QByteArray alive = QByteArray::number(QCoreApplication::applicationPid());
        // clang-format off
        QTest::newRow("empty, as a power cut at start-up leaves it") << QByteArray();
        QTest::newRow("NUL bytes") << QByteArray(64, '\0');
        QTest::newRow("garbled") << QByteArray("\xff\xfe not a lock \r\n\x01");
        QTest::newRow("a dead process on this host") << QByteArray::number(ended.processId()) + "\nwashterm\n" + host + "\n";
        QTest::newRow("a live process on another host") << alive + "\nwashterm\n" + host + "-elsewhere\n";
        // clang-format on
    }
    void aLeftLockNeverBlocksAStart() {
        QFETCH(QByteArray, lock);
        TerminalProcess t;
        // A mail server nobody listens on: the alert stays in the outbox, where it can be read.
        t.writeConfig(QStringLiteral("MAIL"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        t.writeConfig(QStringLiteral("MAIL"), QStringLiteral("Port"), QStringLiteral("1"));
        t.writeConfig(QStringLiteral("MAIL"), QStringLiteral("TLS"), QStringLiteral("off"));
        t.writeConfig(QStringLiteral("MAIL"), QStringLiteral("To"), QStringLiteral("owner@wash.example"));
        const QString lockFile = t.file(QStringLiteral("washterm.lock"));
        {
            QFile f(lockFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(lock), lock.size());
        }
        t.start();
        QVERIFY2(t.waitForStartUp(), "the terminal did not start");
        const QDir outbox(t.file(QStringLiteral("alerts/outbox/mail")));
        const auto toldUnclean = [&] {
            for (const QString& name : outbox.entryList({QStringLiteral("*.msg")}, QDir::Files))
                if (QString::fromUtf8(fileBytes(outbox.filePath(name)))
                        .contains(QStringLiteral("Терминал запущен после аварийного завершения")))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(toldUnclean(), 10000);
        // While it runs, the folder is its own, and the file says who holds it.
        QVERIFY(
            fileBytes(lockFile).startsWith(QByteArray(QByteArray::number(t.process().processId()) + "\n")));
        QProcess second;
        t.startIn(second);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 1);
        // A clean end leaves no lock behind.
        QVERIFY(t.stopWith(SIGTERM));
        QVERIFY(!QFile::exists(lockFile));
    }

    // A lock that cannot be taken at all (a folder where the lock file would be) does not stop the
    // wash either: the terminal runs without it and records why.
    void anUnusableLockIsRecordedNotObeyed() {
        TerminalProcess t;
        QVERIFY(QDir(t.folder()).mkpath(QStringLiteral("washterm.lock")));
        t.start();
        QVERIFY2(t.waitForStartUp(), "the terminal did not start");
        QVERIFY(t.stopWith(SIGTERM));
        QVERIFY(fileBytes(t.file(QStringLiteral("ErrorLog.txt"))).contains("\"SingleInstance\""));
        QCOMPARE(t.journalCount("error"), 1);
    }

    void sighupClosesLikeTheWindow() {
        TerminalProcess t;
        t.start();
        QVERIFY(t.waitForStartUp());
        QVERIFY(t.stopWith(SIGHUP));
        QCOMPARE(t.config(QStringLiteral("FORM"), QStringLiteral("Top")), QStringLiteral("1000"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
