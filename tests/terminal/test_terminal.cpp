// Start-up and shutdown of the terminal without its window: what the load leaves in the state and the
// stores (selectors, stored choices, site, ports, the day's files), and what the close writes.
#include "base/mod_ini.h"
#include "support/pty_pair.h"
#include "support/test_placement.h"
#include "terminal/terminal.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestTerminal : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;

    QString config() const { return m_dir->filePath(QStringLiteral("config.ini")); }
    QString ini(const QString& section, const QString& key) const {
        return GetIniValue(config(), section, key, QStringLiteral("<missing>"));
    }
    static QSettings userStore() {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Wash_KML9"),
                         QStringLiteral("Wash_KML9"));
    }
    static QString user(const QString& section) {
        return userStore().value(section + QStringLiteral("/Value"), QStringLiteral("<missing>")).toString();
    }
    // No port of the default map counts here: every name points at a device that is not there.
    void noDefaultPorts() {
        for (int n = 1; n <= 20; ++n)
            PutIniValue(config(), QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n),
                        m_dir->filePath(QStringLiteral("absent%1").arg(n)));
    }
    // Runs start-up to its end (it pauses once on its way).
    static void load(Terminal& t, TestPlacement& place) {
        QSignalSpy started(&t, &Terminal::started);
        t.load(place);
        QVERIFY(!t.isStarted()); // the pause is a timer, not a wait
        QVERIFY(started.wait(3000));
    }

private Q_SLOTS:
    void init() {
        m_dir = new QTemporaryDir;
        userStore().clear();
    }
    void cleanup() {
        delete m_dir;
        userStore().clear();
    }

    void firstStart() {
        noDefaultPorts();
        Terminal t(m_dir->path());
        TestPlacement place;
        load(t, place);
        const WashState& s = t.state();
        QCOMPARE(place.m_pos, QPoint(1000, 1000));
        QCOMPARE(place.m_size, QSize(8925, 5070));
        QCOMPARE(ini(QStringLiteral("SERVER"), QStringLiteral("Name")), kDefaultServerName);
        QCOMPARE(s.serverName(), kDefaultServerName);
        QCOMPARE(s.site(), QString());
        QVERIFY(!s.siteRefused());
        // Nothing stored counts as the first entries, chosen as by the operator: the positions are
        // stored again and the save button is on until the first answer.
        QCOMPARE(s.entryTimer(), std::optional<int>(0));
        QCOMPARE(s.exitTimer(), std::optional<int>(0));
        QCOMPARE(s.periodSeconds(), 60);
        QVERIFY(s.timersChanged());
        QCOMPARE(user(QStringLiteral("Combo2")), QStringLiteral("0"));
        QCOMPARE(user(QStringLiteral("Combo4")), QStringLiteral("0"));
        QVERIFY(s.ports().isEmpty());
        QCOMPARE(s.portChoice(), QString());
        QCOMPARE(s.tariffText(), QString()); // no tariff until one is typed
        QCOMPARE(s.tariff(), std::nullopt);
        QCOMPARE(s.objectName(), QStringLiteral("Россия, Автомойка"));
        QCOMPARE(s.link(), LinkState::Disconnected);
        QVERIFY(t.core().schedule.isRunning());
        QVERIFY(!t.core().upload.isRunning());
        // A day without a report gets one, so that it is on the day list.
        QCOMPARE(t.core().stats.dayList().size(), 1);
    }

    void storedValuesRestore() {
        noDefaultPorts();
        PutIniValue(config(), QStringLiteral("SERVER"), QStringLiteral("Name"),
                    QStringLiteral("moika.example"));
        PutIniValue(config(), QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("north-1"));
        QSettings store = userStore();
        store.setValue(QStringLiteral("Combo2/Value"), QStringLiteral("20"));
        store.setValue(QStringLiteral("Combo3/Value"), QStringLiteral("abc"));
        store.setValue(QStringLiteral("Combo4/Value"), QStringLiteral("9"));
        store.setValue(QStringLiteral("Tarif/Value"), QStringLiteral("12,5"));
        store.setValue(QStringLiteral("Names/Value"), QStringLiteral("Казань, мойка"));
        store.sync();

        Terminal t(m_dir->path());
        TestPlacement place;
        load(t, place);
        const WashState& s = t.state();
        QCOMPARE(s.entryTimer(), std::optional<int>(20));
        // Not a number: nothing in force for that timer, and the store keeps what it had.
        QCOMPARE(s.exitTimer(), std::nullopt);
        QCOMPARE(user(QStringLiteral("Combo3")), QStringLiteral("abc"));
        QCOMPARE(s.periodSeconds(), 600);
        QCOMPARE(s.tariff(), std::optional<double>(12.5));
        QCOMPARE(s.objectName(), QStringLiteral("Казань, мойка"));
        QCOMPARE(s.site(), QStringLiteral("north-1"));
        QCOMPARE(s.serverName(), QStringLiteral("moika.example"));
    }

    // Values typed beyond the lists are kept for the next start as typed.
    void typedChoicesComeBack() {
        noDefaultPorts();
        {
            Terminal t(m_dir->path());
            TestPlacement place;
            load(t, place);
            t.chooseEntryTimer(77);
            t.chooseExitTimer(253);
            t.choosePeriod(300);
        }
        Terminal again(m_dir->path());
        TestPlacement place;
        load(again, place);
        QCOMPARE(again.state().entryTimer(), std::optional<int>(77));
        QCOMPARE(again.state().exitTimer(), std::optional<int>(253));
        QCOMPARE(again.state().periodSeconds(), 300 * 60);
    }

    void refusedSiteIsKnownAsRefused() {
        noDefaultPorts();
        PutIniValue(config(), QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("../etc"));
        Terminal t(m_dir->path());
        TestPlacement place;
        load(t, place);
        QCOMPARE(t.state().site(), QString());
        QVERIFY(t.state().siteRefused());
    }

    void positions_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QPoint>("place");
        // clang-format off
        QTest::newRow("inside") << "4500" << "1995" << QPoint(4500, 1995);
        QTest::newRow("minimised") << "-48000" << "-48000" << QPoint(1000, 1000);
        QTest::newRow("left beyond a 19200 wide screen") << "30000" << "600" << QPoint(1000, 600);
        // A corner inside with most of the window outside: back just far enough to be whole above
        // the task bar (the window is 8925 x 5070, the screen 19200 x 10800 less 600 of task bar).
        QTest::newRow("corner just inside: comes back whole") << "19200" << "10800" << QPoint(10275, 5130);
        QTest::newRow("half off the right edge") << "14700" << "2000" << QPoint(10275, 2000);
        QTest::newRow("bottom under the task bar") << "2000" << "6000" << QPoint(2000, 5130);
        QTest::newRow("whole at the far corner: stays") << "10275" << "5130" << QPoint(10275, 5130);
        QTest::newRow("present but empty: ignored") << "" << "" << QPoint(45, 390);
        QTest::newRow("not numbers: ignored") << "abc" << "12px" << QPoint(45, 390);
        QTest::newRow("nan and inf: ignored") << "nan" << "inf" << QPoint(45, 390);
        QTest::newRow("beyond a whole number: ignored") << "1e12" << "-1e12" << QPoint(45, 390);
        // clang-format on
    }
    void positions() {
        QFETCH(QString, left);
        QFETCH(QString, top);
        noDefaultPorts();
        PutIniValue(config(), QStringLiteral("FORM"), QStringLiteral("Left"), left);
        PutIniValue(config(), QStringLiteral("FORM"), QStringLiteral("Top"), top);
        Terminal t(m_dir->path());
        TestPlacement window;
        load(t, window);
        QTEST(window.m_pos, "place");
    }

    // A desktop whose screen does not start at 0, 0 (a second screen, a panel on the left) and a
    // screen smaller than the window: the corner goes to the screen's free area's corner.
    void wholeOnTheAvailableArea_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("place");
        // clang-format off
        QTest::newRow("panel on the left") << QRect(900, 0, 18300, 10800) << QPoint(400, 700) << QPoint(900, 700);
        QTest::newRow("screen lower than the window") << QRect(0, 0, 19200, 4000) << QPoint(3000, 2000) << QPoint(3000, 0);
        // clang-format on
    }
    void wholeOnTheAvailableArea() {
        QFETCH(QRect, available);
        QFETCH(QPoint, stored);
        noDefaultPorts();
        PutIniValue(config(), QStringLiteral("FORM"), QStringLiteral("Left"), QString::number(stored.x()));
        PutIniValue(config(), QStringLiteral("FORM"), QStringLiteral("Top"), QString::number(stored.y()));
        Terminal t(m_dir->path());
        TestPlacement window;
        window.m_available = available;
        load(t, window);
        QTEST(window.m_pos, "place");
    }

    // The saved port is not among the present ones: no connect, the highest present port is shown,
    // and the link waits for the saved port to appear.
    void savedPortAbsent() {
        noDefaultPorts();
        PtyPair com3(PtyPair::Port::Closed), com7(PtyPair::Port::Closed);
        QVERIFY(com3.ok() && com7.ok());
        PutIniValue(config(), QStringLiteral("PORTS"), QStringLiteral("COM3"), com3.slavePath());
        PutIniValue(config(), QStringLiteral("PORTS"), QStringLiteral("COM7"), com7.slavePath());
        PutIniValue(config(), QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM5"));
        Terminal t(m_dir->path());
        TestPlacement place;
        load(t, place);
        QCOMPARE(t.state().ports(), (QStringList{QStringLiteral("COM3"), QStringLiteral("COM7")}));
        QCOMPARE(t.state().portChoice(), QStringLiteral("COM7"));
        QCOMPARE(t.core().link.savedPort(), QStringLiteral("COM5"));
        QVERIFY(!t.core().link.isOpen());
        QCOMPARE(t.state().link(), LinkState::Connecting);
        QVERIFY(t.core().link.isWatching());
    }

    // The saved port is present: connected at once, the first poll on the line.
    void savedPortPresentConnects() {
        noDefaultPorts();
        PtyPair com4(PtyPair::Port::Closed);
        PutIniValue(config(), QStringLiteral("PORTS"), QStringLiteral("COM4"), com4.slavePath());
        PutIniValue(config(), QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM4"));
        PutIniValue(config(), QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("north-1"));
        Terminal t(m_dir->path());
        TestPlacement place;
        load(t, place);
        QCOMPARE(t.state().link(), LinkState::Connected);
        QCOMPARE(hexOf(com4.read(3)), QStringLiteral("FF A0 C1"));
        QVERIFY(t.core().upload.isRunning());
    }

    // The close stores position, tariff and name line; without a site identifier nothing is
    // published; the saved port stays for the next start.
    void shutdownStoresTheOperatorsValues() {
        noDefaultPorts();
        PutIniValue(config(), QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM2"));
        Terminal t(m_dir->path());
        TestPlacement place;
        load(t, place);
        place.m_pos = QPoint(2345, 678);
        t.typeTariff(QStringLiteral("7.5"));
        t.typeTariff(QStringLiteral("7.5x")); // refused: the last accepted one is kept
        t.typeObjectName(QStringLiteral("Тула, мойка"));
        QSignalSpy finished(&t, &Terminal::finished);
        t.queryUnload(place);
        QCOMPARE(finished.size(), 1); // nothing to publish: done at once

        QCOMPARE(ini(QStringLiteral("FORM"), QStringLiteral("Left")), QStringLiteral("2345"));
        QCOMPARE(ini(QStringLiteral("FORM"), QStringLiteral("Top")), QStringLiteral("678"));
        QCOMPARE(user(QStringLiteral("Tarif")), QStringLiteral("7.5"));
        QCOMPARE(user(QStringLiteral("Names")), QStringLiteral("Тула, мойка"));
        QCOMPARE(ini(QStringLiteral("com_name"), QStringLiteral("Name")), QStringLiteral("COM2"));
        QCOMPARE(t.state().link(), LinkState::Disconnected);
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("wash.html"))));
        QVERIFY(!t.core().schedule.isRunning());
        QVERIFY(!t.core().upload.isRunning());
        QVERIFY(!t.core().link.isWatching());
    }
};

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
