// Start-up and shutdown of the real program: first start, window position restore with the
// off-screen corrections and the whole window back on the screen, and a close request by signal
// that stores position and the operator's values.
#include "terminal_process.h"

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
        QCOMPARE(t.user(QStringLiteral("Tarif")), QStringLiteral("0"));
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
