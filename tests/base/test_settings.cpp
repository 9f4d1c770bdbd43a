// The settings table: defaults, the two stores, and the site identifier rule.
#include "base/settings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init() {
        QFile::remove(m_dir.filePath(QStringLiteral("config.ini")));
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Wash_KML9"),
                  QStringLiteral("Wash_KML9"))
            .clear();
    }

    void defaultsWhenNothingIsStored() {
        Settings s(m_dir.path());
        QCOMPARE(s.read(Setting::FormTop), QStringLiteral("1000"));
        QCOMPARE(s.read(Setting::SavedPort), QString());
        QCOMPARE(s.read(Setting::Tarif), QStringLiteral("0"));
        QCOMPARE(s.read(Setting::Names), QStringLiteral("Россия, Автомойка"));
        QCOMPARE(s.read(Setting::FtpPort), QStringLiteral("21"));
        QVERIFY(!QFile::exists(s.configPath()));
    }

    void configIniAndPerUserStoreKeepTheirOwnKeys() {
        Settings s(m_dir.path());
        s.write(Setting::SavedPort, QStringLiteral("COM12"));
        s.write(Setting::Tarif, QStringLiteral("2,5"));
        s.write(Setting::Combo4, QStringLiteral("3"));
        QCOMPARE(Settings(m_dir.path()).read(Setting::SavedPort), QStringLiteral("COM12"));

        QFile ini(s.configPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), QByteArray("[com_name]\r\nName=COM12\r\n"));

        // Per-user values live under the application name, the setting's name as section, key "Value".
        const QString userFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                 QStringLiteral("/Wash_KML9/Wash_KML9.ini");
        QSettings raw(userFile, QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("Tarif/Value")).toString(), QStringLiteral("2,5"));
        QCOMPARE(raw.value(QStringLiteral("Combo4/Value")).toString(), QStringLiteral("3"));
    }

    // A copy with values of its own reads them and writes nothing: the stores stay as they were.
    void withValues() {
        Settings s(m_dir.path());
        s.write(Setting::FtpHost, QStringLiteral("ftp.example.org"));
        s.write(Setting::FtpUser, QStringLiteral("washer"));
        const Settings draft = s.withValues({{Setting::FtpHost, QStringLiteral("127.0.0.1")}});
        QCOMPARE(draft.read(Setting::FtpHost), QStringLiteral("127.0.0.1"));
        QCOMPARE(draft.read(Setting::FtpUser), QStringLiteral("washer"));
        QCOMPARE(s.read(Setting::FtpHost), QStringLiteral("ftp.example.org"));
        QCOMPARE(Settings::place(Setting::FtpHost).section, QStringLiteral("FTP"));
        QCOMPARE(Settings::place(Setting::FtpHost).key, QStringLiteral("Host"));
        QVERIFY(!Settings::place(Setting::SetupOffered).configIni);
    }

    void portOverride() {
        Settings s(m_dir.path());
        QFile ini(s.configPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[PORTS]\r\nCOM3=/dev/serial/by-id/usb-FTDI-if00-port0\r\n");
        ini.close();
        QCOMPARE(s.portOverride(3), QStringLiteral("/dev/serial/by-id/usb-FTDI-if00-port0"));
        QCOMPARE(s.portOverride(4), QString());
    }

    void site_data() {
        // clang-format off
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "moika-7_a.1" << "moika-7_a.1";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("dot") << "." << "";
        QTest::newRow("dot dot") << ".." << "";
        QTest::newRow("slash") << "a/b" << "";
        QTest::newRow("traversal") << "../x" << "";
        QTest::newRow("blank") << "a b" << "";
        QTest::newRow("cyrillic") << "мойка" << "";
        // clang-format on
    }
    void site() {
        QFETCH(QString, site);
        QFETCH(QString, shown);
        Settings s(m_dir.path());
        s.write(Setting::Site, site);
        bool refused = false;
        QCOMPARE(s.validSite(&refused), shown);
        QCOMPARE(refused, site != shown);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
