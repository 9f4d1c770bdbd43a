// The road of one timed poll with the real program: washterm in a program folder of its own, the
// simulator on a pseudo-terminal, and a real FTP server. Start-up connects to the saved port and
// polls; the reply is decoded into the report and stat.ini; five ticks later the pages reach the
// server byte for byte; a close by signal stores the position and publishes once more with the
// converter shown as disconnected.
#include "base/cp1251.h"
#include "support/ftp_test_server.h"
#include "support/sim_process.h"
#include "support/terminal_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

class TestRoad : public QObject {
    Q_OBJECT

    static QByteArray fileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void onePollFromTickToServer() {
        TerminalProcess t;
        FtpTestServer ftp;
        QVERIFY(ftp.isRunning());
        SimProcess sim;
        const QString link = t.file(QStringLiteral("ttyROAD"));
        QVERIFY(sim.start(link, {QStringLiteral("--cars"), QStringLiteral("12,3,0,0,0,65535"),
                                 QStringLiteral("--minutes"), QStringLiteral("90,15,0,0,0,1"),
                                 QStringLiteral("--reset"), QStringLiteral("20-03-07T09:05:30"),
                                 QStringLiteral("--timers"), QStringLiteral("10,20")}));

        t.writeConfig(QStringLiteral("SERVER"), QStringLiteral("Name"), QStringLiteral("127.0.0.1"));
        t.writeConfig(QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("road"));
        t.writeConfig(QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM7"));
        t.writeConfig(QStringLiteral("PORTS"), QStringLiteral("COM7"), link);
        t.writeConfig(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        t.writeConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(ftp.port()));
        t.writeConfig(QStringLiteral("FTP"), QStringLiteral("User"), QLatin1String(FtpTestServer::kUser));
        QFile netrc(t.file(QStringLiteral("home/.netrc")));
        QVERIFY(netrc.open(QIODevice::WriteOnly));
        netrc.write(QByteArray("machine 127.0.0.1 login ") + FtpTestServer::kUser + " password " +
                    FtpTestServer::kPassword + "\n");
        netrc.close();
        netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        t.start();
        // Start-up connects to the saved port and polls at once.
        QVERIFY(sim.waitFor(QStringLiteral("RX FF A0 C1"), 0, 15000) >= 0);

        // The decoded reply lands in the report and in stat.ini.
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yy"));
        QTRY_VERIFY_WITH_TIMEOUT(
            cp1251::decode(fileBytes(t.todaysReport())).contains(QStringLiteral("Количество авто: 65535")),
            10000);
        const QString report = cp1251::decode(fileBytes(t.todaysReport()));
        QVERIFY(report.contains(QStringLiteral("Дата и время обнуления: 07.03.20   09:05:30")));
        QVERIFY(report.contains(QStringLiteral("Конвертер подключен")));
        QVERIFY(report.contains(QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  106   (1ч. 46м.)")));
        QTRY_COMPARE_WITH_TIMEOUT(
            GetIniValue(t.file(QStringLiteral("stat.ini")), today, QStringLiteral("1"), {}),
            QStringLiteral("12"), 5000);
        QCOMPARE(GetIniValue(t.file(QStringLiteral("stat.ini")), today, QStringLiteral("6"), {}),
                 QStringLiteral("65535"));

        // Five ticks after the connect the three pages reach the server as built.
        const QStringList pages{QStringLiteral("wash.html"), QStringLiteral("wash2s.html"),
                                QStringLiteral("mobile.html")};
        for (const QString& page : pages) {
            const QString remote = QStringLiteral("/wash/road/") + page;
            QTRY_VERIFY_WITH_TIMEOUT(!ftp.contents(remote).isEmpty(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(ftp.contents(remote), fileBytes(t.file(page)), 5000);
        }
        const QByteArray connected = cp1251::encode(u"Конвертер подключен");
        QVERIFY(ftp.contents(QStringLiteral("/wash/road/wash.html")).contains(connected));
        QVERIFY(ftp.contents(QStringLiteral("/wash/road/wash.html")).contains(">12</td>"));
        // The feed went up beside the pages.
        QTRY_VERIFY_WITH_TIMEOUT(!ftp.contents(QStringLiteral("/wash/road/wash.json")).isEmpty(), 5000);
        const QJsonObject feed =
            QJsonDocument::fromJson(ftp.contents(QStringLiteral("/wash/road/wash.json"))).object();
        QCOMPARE(feed.value(QStringLiteral("site")).toString(), QStringLiteral("road"));
        QCOMPARE(feed.value(QStringLiteral("link")).toString(), QStringLiteral("connected"));
        QCOMPARE(feed.value(QStringLiteral("posts"))
                     .toArray()
                     .at(5)
                     .toObject()
                     .value(QStringLiteral("cars"))
                     .toInt(),
                 65535);

        // The close publishes once more, showing the converter as disconnected.
        QVERIFY(t.stopWith(SIGTERM));
        const QByteArray shown = ftp.contents(QStringLiteral("/wash/road/wash.html"));
        QVERIFY(shown.contains(cp1251::encode(u"Конвертер отключен")));
        QVERIFY(!shown.contains(connected));
        // The port is closed: the page claims no controller either.
        QVERIFY(shown.contains(cp1251::encode(u">Контроллер не обнаружен<")));
        QCOMPARE(shown, fileBytes(t.file(QStringLiteral("wash.html"))));
        QCOMPARE(t.config(QStringLiteral("FORM"), QStringLiteral("Top")).isEmpty(), false);
        // The saved port stays for the next start.
        QCOMPARE(t.config(QStringLiteral("com_name"), QStringLiteral("Name")), QStringLiteral("COM7"));
    }

    // A wash that does not publish, or whose site is mistyped, still counts: the poll runs on its
    // period and the day's report follows the controller; nothing is uploaded.
    void pollsOnItsPeriodWithoutAValidSite_data() {
        QTest::addColumn<QString>("site");
        // clang-format off
        QTest::newRow("no site") << QString();
        QTest::newRow("invalid site") << QStringLiteral("../other");
        // clang-format on
    }
    void pollsOnItsPeriodWithoutAValidSite() {
        QFETCH(QString, site);
        TerminalProcess t;
        SimProcess sim;
        const QString link = t.file(QStringLiteral("ttyROAD"));
        QVERIFY(sim.start(link, {QStringLiteral("--cars"), QStringLiteral("12,0,0,0,0,0")}));
        t.writeConfig(QStringLiteral("SERVER"), QStringLiteral("Site"), site);
        t.writeConfig(QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM7"));
        t.writeConfig(QStringLiteral("PORTS"), QStringLiteral("COM7"), link);
        // The shortest period the cycle keeps: ten seconds.
        QSettings(t.userStore(), QSettings::IniFormat)
            .setValue(QStringLiteral("Combo4/Value"), QStringLiteral("-0.9"));
        t.start();
        QVERIFY(sim.waitFor(QStringLiteral("RX FF A0 C1"), 0, 15000) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            cp1251::decode(fileBytes(t.todaysReport())).contains(QStringLiteral("Количество авто: 12")),
            10000);
        const int from = sim.lineCount();
        sim.send(QStringLiteral("set cars 1 13"));
        QVERIFY(sim.waitFor(QStringLiteral("RX FF A0 C1"), from, 20000) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            cp1251::decode(fileBytes(t.todaysReport())).contains(QStringLiteral("Количество авто: 13")),
            10000);
        QVERIFY(t.stopWith(SIGTERM));
        QCOMPARE(t.journalCount("upload-failed"), 0);
        QVERIFY(!fileBytes(t.file(QStringLiteral("ErrorLog.txt"))).contains("upoads"));
    }

    // A server that accepts and never answers: a close request still ends the program, within the
    // last publish's deadline.
    void closeWithADeadServerEnds() {
        TerminalProcess t;
        FtpTestServer ftp({QStringLiteral("--dead")});
        QVERIFY(ftp.isRunning());
        t.writeConfig(QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("dead"));
        t.writeConfig(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        t.writeConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(ftp.port()));
        t.start();
        QVERIFY(t.waitForStartUp());
        QVERIFY(t.stopWith(SIGTERM, 14000));
        QCOMPARE(t.journalCount("stop"), 1);
    }
};

QTEST_GUILESS_MAIN(TestRoad)
#include "test_road.moc"
