// Start-up and shutdown of the terminal without its window: what the load leaves in the window's
// values and the stores (selectors, stored choices, captions, ports), and what the close writes.
#include "daily_schedule.h"
#include "mod_ini.h"
#include "serial_manager.h"
#include "settings.h"
#include "terminal.h"
#include "test_placement.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The slave side of a pseudo-terminal: a device that opens as a terminal, so the port probe finds it.
class PtyDevice {
public:
    // The path is set only if the master opens and is granted and unlocked; otherwise it stays
    // empty, which the tests check for.
    PtyDevice() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_path = QString::fromLocal8Bit(::ptsname(m_master));
    }
    // The slave device exists only while the master is open, so the object must outlive the
    // terminal's port probe.
    ~PtyDevice() {
        if (m_master >= 0)
            ::close(m_master);
    }
    QString path() const { return m_path; }

private:
    int m_master = -1;
    QString m_path;
};

// Both ends are included: numbers(1, 10) gives ten strings, "1" to "10".
QStringList numbers(int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QString::number(i);
    return list;
}

} // namespace

// Each test gets a fresh folder from init(), deleted in cleanup(), and a cleared user store.
class TestTerminal : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;

    QString config() const { return m_dir->filePath(QStringLiteral("config.ini")); }
    // A key that is not there reads as "<missing>", so an absent key can be told apart from an
    // empty value.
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

private Q_SLOTS:
    void init() {
        m_dir = new QTemporaryDir;
        userStore().clear();
    }
    // The store is cleared after each test too, so nothing is left for other tests or runs.
    void cleanup() {
        delete m_dir;
        userStore().clear();
    }

    void firstStart() {
        noDefaultPorts();
        Terminal t(m_dir->path());
        TestPlacement place;
        t.load(place);
        WindowModel& m = t.model();

        QCOMPARE(place.m_pos, QPoint(1000, 1000));
        QCOMPARE(place.m_size, QSize(8925, 5070));
        QCOMPARE(ini(QStringLiteral("SERVER"), QStringLiteral("Name")), kDefaultServerName);
        // With no site set, the site part of the page address is empty, which gives the double
        // slash; storedValuesRestore shows the site filled in.
        QCOMPARE(m.text(Ctl::label2()), QStringLiteral("http://wash.example.com/wash/dezidazo.apk"));
        QCOMPARE(m.text(Ctl::lblName()), QStringLiteral("wash.example.com/wash//wash.html"));
        QVERIFY(m.visible(Ctl::lblName()));
        QCOMPARE(m.text(Ctl::text2()), QString());
        QVERIFY(!m.enabled(Ctl::text2()));

        QCOMPARE(m.items(Ctl::combo(2)), numbers(0, 250));
        QCOMPARE(m.items(Ctl::combo(3)), numbers(0, 250));
        QCOMPARE(m.items(Ctl::combo(4)), numbers(1, 10));
        // Nothing stored counts as the first entry, selected as by the operator: the handlers store
        // the position again and the timer selections enable the save button.
        QCOMPARE(m.text(Ctl::combo(2)), QStringLiteral("0"));
        QCOMPARE(m.text(Ctl::combo(3)), QStringLiteral("0"));
        QCOMPARE(m.text(Ctl::combo(4)), QStringLiteral("1"));
        // The store keeps the list position, not the text: Combo4 shows "1" but stores "0", its
        // index in the 1..10 list.
        QCOMPARE(user(QStringLiteral("Combo2")), QStringLiteral("0"));
        QCOMPARE(user(QStringLiteral("Combo4")), QStringLiteral("0"));
        QVERIFY(m.enabled(Ctl::command(4)));

        // With no device present, the port list is empty and nothing is selected.
        QCOMPARE(m.listCount(Ctl::combo(5)), 0);
        QCOMPARE(m.listIndex(Ctl::combo(5)), -1);
        QCOMPARE(m.text(Ctl::ttDd(24)), QStringLiteral("0"));
        QCOMPARE(m.text(Ctl::ttDd(19)), QStringLiteral("23:59:30"));
        QCOMPARE(m.text(Ctl::txtNameAdres()), QStringLiteral("Россия, Автомойка"));
        QCOMPARE(m.text(Ctl::labS(7)), QString());
        QCOMPARE(m.panel(4), texts::disconnected);
        // After load, Timer7 runs and Timer1 does not.
        QVERIFY(t.timers().isActive(Timers::Timer7));
        QVERIFY(!t.timers().isActive(Timers::Timer1));
    }

    // "Отчёт в файл" writes the period report and nothing else: stat.ini keeps its counts.
    void reportButtonWritesTheReportAlone() {
        noDefaultPorts();
        Terminal t(m_dir->path());
        TestPlacement place;
        t.load(place);
        const QString stat = m_dir->filePath(QStringLiteral("stat.ini"));
        const QString day = t.schedule().statSection();
        // The day's count in stat.ini starts at 0.
        QCOMPARE(GetIniValue(stat, day, QStringLiteral("1"), {}), QStringLiteral("0"));
        // The car count is written straight into the window, so the report must take its number
        // from there.
        t.model().setText(Ctl::posts(0), QStringLiteral("41"));
        t.commandClicked(5);
        QVERIFY(t.model().text(Ctl::text3()).contains(QStringLiteral("Количество авто: 41")));
        QFile report(m_dir->filePath(QStringLiteral("LOG/") + t.schedule().reportFileName()));
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll().contains("41"));
        // The report button leaves stat.ini untouched.
        QCOMPARE(GetIniValue(stat, day, QStringLiteral("1"), {}), QStringLiteral("0"));
    }

    void storedValuesRestore() {
        noDefaultPorts();
        PutIniValue(config(), QStringLiteral("SERVER"), QStringLiteral("Name"),
                    QStringLiteral("moika.example"));
        PutIniValue(config(), QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("north-1"));
        QSettings store = userStore();
        // Positions: index 20 of 0..250 shows "20", and index 9 of 1..10 shows "10", as checked
        // below.
        store.setValue(QStringLiteral("Combo2/Value"), QStringLiteral("20"));
        store.setValue(QStringLiteral("Combo3/Value"), QStringLiteral("abc"));
        store.setValue(QStringLiteral("Combo4/Value"), QStringLiteral("9"));
        store.setValue(QStringLiteral("Tarif/Value"), QStringLiteral("12,5"));
        store.setValue(QStringLiteral("Names/Value"), QStringLiteral("Казань, мойка"));
        store.sync();

        Terminal t(m_dir->path());
        TestPlacement place;
        t.load(place);
        WindowModel& m = t.model();
        QCOMPARE(m.text(Ctl::combo(2)), QStringLiteral("20"));
        // Not a number: that list's selection stays as it was, with nothing selected.
        QCOMPARE(m.listIndex(Ctl::combo(3)), -1);
        QCOMPARE(user(QStringLiteral("Combo3")), QStringLiteral("abc"));
        QCOMPARE(m.text(Ctl::combo(4)), QStringLiteral("10"));
        // The tariff comes back exactly as stored, comma included.
        QCOMPARE(m.text(Ctl::ttDd(24)), QStringLiteral("12,5"));
        QCOMPARE(m.text(Ctl::txtNameAdres()), QStringLiteral("Казань, мойка"));
        QCOMPARE(m.text(Ctl::text2()), QStringLiteral("north-1"));
        // The page address is built from the server name, "wash", the site and "wash.html".
        QCOMPARE(m.text(Ctl::lblName()), QStringLiteral("moika.example/wash/north-1/wash.html"));
        QCOMPARE(m.text(Ctl::label2()), QStringLiteral("http://moika.example/wash/dezidazo.apk"));
        QCOMPARE(ini(QStringLiteral("SERVER"), QStringLiteral("Name")), QStringLiteral("moika.example"));
    }

    void positions_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("inside") << "4500"
                                << "1995" << QPoint(4500, 1995);
        // Each coordinate is checked on its own: -48000 is off-screen for both, so both fall back
        // to 1000.
        QTest::newRow("minimised") << "-48000"
                                   << "-48000" << QPoint(1000, 1000);
        // Only left is out of bounds, so only left is replaced; top keeps 600.
        QTest::newRow("left beyond a 19200 wide screen") << "30000"
                                                         << "600" << QPoint(1000, 600);
        // 19200 and 10800 are kept, so the bounds themselves count as inside.
        QTest::newRow("corner just inside") << "19200"
                                            << "10800" << QPoint(19200, 10800);
        // These values leave the placement at 45,390, the position it already held, rather than
        // setting the 1000 fallback used for off-screen values.
        QTest::newRow("present but empty: ignored") << ""
                                                    << "" << QPoint(45, 390);
        QTest::newRow("not numbers: ignored") << "abc"
                                              << "12px" << QPoint(45, 390);
        QTest::newRow("nan and inf: ignored") << "nan"
                                              << "inf" << QPoint(45, 390);
        // 1e12 and -1e12 are numbers, but outside the range of a whole number, so they are
        // ignored.
        QTest::newRow("beyond a whole number: ignored") << "1e12"
                                                        << "-1e12" << QPoint(45, 390);
    }
    void positions() {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(QPoint, place);
        noDefaultPorts();
        PutIniValue(config(), QStringLiteral("FORM"), QStringLiteral("Left"), left);
        PutIniValue(config(), QStringLiteral("FORM"), QStringLiteral("Top"), top);
        Terminal t(m_dir->path());
        TestPlacement window;
        t.load(window);
        QCOMPARE(window.m_pos, place);
    }

    // The saved port is not among the present ones: no connect, the highest present port is shown.
    void savedPortAbsent() {
        noDefaultPorts();
        // COM3 and COM7 are real pseudo-terminals, while the saved port COM5 maps to an absent
        // path.
        PtyDevice com3, com7;
        QVERIFY(!com3.path().isEmpty() && !com7.path().isEmpty());
        PutIniValue(config(), QStringLiteral("PORTS"), QStringLiteral("COM3"), com3.path());
        PutIniValue(config(), QStringLiteral("PORTS"), QStringLiteral("COM7"), com7.path());
        PutIniValue(config(), QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM5"));
        Terminal t(m_dir->path());
        TestPlacement place;
        t.load(place);
        WindowModel& m = t.model();
        QCOMPARE(m.items(Ctl::combo(5)), (QStringList{QStringLiteral("COM3"), QStringLiteral("COM7")}));
        // When the saved port is absent, the highest present port, COM7 at index 1, is selected,
        // yet comName still names COM5.
        QCOMPARE(m.listIndex(Ctl::combo(5)), 1);
        QCOMPARE(m.text(Ctl::combo(5)), QStringLiteral("COM7"));
        QCOMPARE(m.text(Ctl::comName()), QStringLiteral("COM5"));
        QVERIFY(!t.serial().savedPortPresent());
        QVERIFY(!t.serial().isOpen());
        QCOMPARE(m.panel(4), texts::disconnected);
    }

    // The close stores position, tariff and name line; without a site identifier nothing is
    // published; the saved port stays for the next start.
    void shutdownStoresTheOperatorsValues() {
        noDefaultPorts();
        PutIniValue(config(), QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM2"));
        Terminal t(m_dir->path());
        TestPlacement place;
        t.load(place);
        // The position is changed after load, so the stored values must come from the close, not
        // from the start.
        place.m_pos = QPoint(2345, 678);
        t.model().setTextTyped(Ctl::ttDd(24), QStringLiteral("7.5"));
        t.model().setTextTyped(Ctl::txtNameAdres(), QStringLiteral("Тула, мойка"));
        // A connected look is set up so the close is seen to reset the status and caption.
        t.model().setPanel(4, texts::connected);
        t.model().setText(Ctl::butSam(2), texts::disconnectCaption);
        t.queryUnload(place);

        QCOMPARE(ini(QStringLiteral("FORM"), QStringLiteral("Left")), QStringLiteral("2345"));
        QCOMPARE(ini(QStringLiteral("FORM"), QStringLiteral("Top")), QStringLiteral("678"));
        QCOMPARE(user(QStringLiteral("Tarif")), QStringLiteral("7.5"));
        QCOMPARE(user(QStringLiteral("Names")), QStringLiteral("Тула, мойка"));
        QCOMPARE(ini(QStringLiteral("com_name"), QStringLiteral("Name")), QStringLiteral("COM2"));
        QCOMPARE(t.model().panel(4), texts::disconnected);
        QCOMPARE(t.model().text(Ctl::butSam(2)), texts::connectCaption);
        // No site was set, so no wash.html is written.
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("wash.html"))));
        for (auto id : {Timers::Timer1, Timers::Timer2, Timers::Timer3, Timers::Timer6, Timers::Timer7,
                        Timers::TmrRxLED})
            QVERIFY(!t.timers().isActive(id));
    }
};

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
