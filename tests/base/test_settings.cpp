// The settings table: each key's default (one that follows another key, as the FTP port follows the
// protocol), its check, and the typed groups the program takes; the two stores; a change written or
// made on disk announced for the group it touches.
#include "base/settings.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using Read = std::function<QString(const ConfigValues&)>;
// These registrations let a lambda, a Setting and a SettingsGroup travel as data columns and as
// QVariant arguments of the changed signal.
Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(Setting)
Q_DECLARE_METATYPE(SettingsGroup)

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString configPath() const { return m_dir.filePath(QStringLiteral("config.ini")); }
    // Truncate makes each case start from exactly these bytes; an empty array leaves an empty
    // file.
    void writeConfig(const QByteArray& bytes) {
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private Q_SLOTS:
    // Both stores are emptied, config.ini and the per-user QSettings file, so a value written by
    // one case is not seen in the next.
    void init() {
        QFile::remove(configPath());
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Wash_KML9"),
                  QStringLiteral("Wash_KML9"))
            .clear();
    }

    // config.ini as a hand or the window left it -> what the program takes, and what the window says
    // of the key (empty: nothing wrong). "<folder>" stands for the program folder.
    void defaultsAndChecks_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<Setting>("key");
        QTest::addColumn<Read>("read");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("problem"); // a part of the window's text
        // Each reader turns one field of a typed group into text, so one "taken" column compares
        // numbers, flags and names alike.
        const auto ftpPort =
            Read([](const ConfigValues& c) -> QString { return QString::number(c.ftp().port); });
        const auto ftpTls =
            Read([](const ConfigValues& c) -> QString { return QString::number(int(c.ftp().tls)); });
        const auto ftpProblem = Read([](const ConfigValues& c) -> QString { return c.ftp().problem; });
        const auto mailFrom =
            Read([](const ConfigValues& c) -> QString { return c.mail().fromName + u'|' + c.mail().from; });
        const auto mailProblem = Read([](const ConfigValues& c) -> QString { return c.mail().problem; });
        // The flags are appended to the name, so one string carries the name in force and whether
        // it was missing or refused.
        const auto server = Read([](const ConfigValues& c) -> QString {
            const ServerSettings s = c.server();
            return s.name + (s.nameMissing ? QStringLiteral(" missing") : QString()) +
                   (s.nameRefused ? QStringLiteral(" refused") : QString());
        });
        // A refused site gives an empty site plus " refused".
        const auto site = Read([](const ConfigValues& c) -> QString {
            return c.server().site + (c.server().siteRefused ? QStringLiteral(" refused") : QString());
        });
        // Only fragments of the window's message, matched with contains, so the full wording may
        // change.
        const QString portCheck = QStringLiteral("целое число от 1 до 65535");
        const QString control = QStringLiteral("управляющий символ");
        // clang-format off
        QTest::newRow("nothing: FTP on 21") << QByteArray() << Setting::FtpPort << ftpPort << "21" << "";
        // Under sftp the port follows the protocol: 22 when Port is missing or empty; the protocol
        // value is trimmed and matched without regard to case.
        QTest::newRow("sftp without a Port key: 22") << QByteArray("[FTP]\r\nProtocol=sftp\r\n") << Setting::FtpPort << ftpPort << "22" << "";
        QTest::newRow("sftp, Port empty: 22") << QByteArray("[FTP]\r\nProtocol= SFTP \r\nPort=\r\n") << Setting::FtpPort << ftpPort << "22" << "";
        // An explicit port wins over the protocol's default.
        QTest::newRow("sftp, its own port") << QByteArray("[FTP]\r\nProtocol=sftp\r\nPort=2222\r\n") << Setting::FtpPort << ftpPort << "2222" << "";
        // A port that is no number, or is outside 1 to 65535, falls back to 21 and the key gets a
        // message.
        QTest::newRow("junk port: the default, said") << QByteArray("[FTP]\r\nPort=abc\r\n") << Setting::FtpPort << ftpPort << "21" << portCheck;
        QTest::newRow("port out of range") << QByteArray("[FTP]\r\nPort=70000\r\n") << Setting::FtpPort << ftpPort << "21" << portCheck;
        // TLS: missing gives Try, capitals are accepted, and an unknown word gives Require
        // together with a message.
        QTest::newRow("TLS missing: try") << QByteArray() << Setting::FtpTls << ftpTls << QString::number(int(TlsMode::Try)) << "";
        QTest::newRow("TLS in capitals") << QByteArray("[FTP]\r\nTLS=OFF\r\n") << Setting::FtpTls << ftpTls << QString::number(int(TlsMode::Off)) << "";
        QTest::newRow("TLS typo: require") << QByteArray("[FTP]\r\nTLS=of\r\n") << Setting::FtpTls << ftpTls << QString::number(int(TlsMode::Require)) << "off, try или require";
        QTest::newRow("mail port default") << QByteArray("[MAIL]\r\nHost=smtp.example.org\r\n") << Setting::MailPort << Read([](const ConfigValues& c) -> QString { return QString::number(c.mail().port); }) << "587" << "";
        QTest::newRow("After default") << QByteArray() << Setting::AlertsAfter << Read([](const ConfigValues& c) -> QString { return QString::number(c.alerts().afterMinutes); }) << "5" << "";
        // After=0 is below the minimum of 1, so 5 is taken and the key gets a message.
        QTest::newRow("After 0: the default, said") << QByteArray("[ALERTS]\r\nAfter=0\r\n") << Setting::AlertsAfter << Read([](const ConfigValues& c) -> QString { return QString::number(c.alerts().afterMinutes); }) << "5" << "не меньше 1";
        QTest::newRow("StatisticsEvery default") << QByteArray() << Setting::FtpStatisticsEvery << Read([](const ConfigValues& c) -> QString { return QString::number(c.ftp().statisticsEvery); }) << "10" << "";
        QTest::newRow("StatisticsEvery 1: every upload") << QByteArray("[FTP]\r\nStatisticsEvery=1\r\n") << Setting::FtpStatisticsEvery << Read([](const ConfigValues& c) -> QString { return QString::number(c.ftp().statisticsEvery); }) << "1" << "";
        QTest::newRow("StatisticsEvery 0: the default, said") << QByteArray("[FTP]\r\nStatisticsEvery=0\r\n") << Setting::FtpStatisticsEvery << Read([](const ConfigValues& c) -> QString { return QString::number(c.ftp().statisticsEvery); }) << "10" << "не меньше 1";
        QTest::newRow("Compression default on") << QByteArray() << Setting::FtpCompression << Read([](const ConfigValues& c) -> QString { return c.ftp().compression ? QStringLiteral("on") : QStringLiteral("off"); }) << "on" << "";
        QTest::newRow("Compression OFF") << QByteArray("[FTP]\r\nCompression=OFF\r\n") << Setting::FtpCompression << Read([](const ConfigValues& c) -> QString { return c.ftp().compression ? QStringLiteral("on") : QStringLiteral("off"); }) << "off" << "";
        // Compression takes only on or off: "0" leaves it on with a message, while Summary=0 (next
        // row) is read as off.
        QTest::newRow("Compression junk: on, said") << QByteArray("[FTP]\r\nCompression=0\r\n") << Setting::FtpCompression << Read([](const ConfigValues& c) -> QString { return c.ftp().compression ? QStringLiteral("on") : QStringLiteral("off"); }) << "on" << "on или off";
        QTest::newRow("Summary off") << QByteArray("[ALERTS]\r\nSummary=0\r\n") << Setting::AlertsSummary << Read([](const ConfigValues& c) -> QString { return c.alerts().summary ? QStringLiteral("on") : QStringLiteral("off"); }) << "off" << "";
        // With no Name the default name is taken and flagged missing, without a message.
        QTest::newRow("server name missing") << QByteArray() << Setting::ServerName << server << "wash.example.com missing" << "";
        // A host name may carry ":port".
        QTest::newRow("server name with a port") << QByteArray("[SERVER]\r\nName=pages.example.org:8080\r\n") << Setting::ServerName << server << "pages.example.org:8080" << "";
        // A blank, a quote or angle brackets refuse the name: the default name is taken, flagged
        // refused, and the key gets a message.
        QTest::newRow("server name with script") << QByteArray("[SERVER]\r\nName=wash.example.com onerror=alert(1)\r\n") << Setting::ServerName << server << "wash.example.com refused" << "Имя сервера";
        QTest::newRow("server name with a quote") << QByteArray("[SERVER]\r\nName=a\"b.example.com\r\n") << Setting::ServerName << server << "wash.example.com refused" << "Имя сервера";
        // The refusal also shows in the FTP group's problem text, prefixed with the section and
        // key.
        QTest::newRow("a refused server name stops publishing to it") << QByteArray("[SERVER]\r\nName=<x>\r\n") << Setting::ServerName << ftpProblem << "[SERVER] Name: Имя сервера: латинские буквы, цифры, «-» и «.», без пробелов; можно с «:порт»" << "Имя сервера";
        // Letters, digits, "-", "_" and "." make an accepted site.
        QTest::newRow("site") << QByteArray("[SERVER]\r\nSite=moika-7_a.1\r\n") << Setting::Site << site << "moika-7_a.1" << "";
        // A parent-folder step, alone or inside a path, is refused.
        QTest::newRow("site traversal") << QByteArray("[SERVER]\r\nSite=../x\r\n") << Setting::Site << site << " refused" << "имя папки";
        QTest::newRow("site dot dot") << QByteArray("[SERVER]\r\nSite=..\r\n") << Setting::Site << site << " refused" << "имя папки";
        // Non-ASCII bytes in the site are refused as well.
        QTest::newRow("site Cyrillic") << QByteArray("[SERVER]\r\nSite=\xEC\xEE\xE9\xEA\xE0\r\n") << Setting::Site << site << " refused" << "имя папки";
        // The saved port is upper-cased: com3 becomes COM3.
        QTest::newRow("saved port") << QByteArray("[com_name]\r\nName=com3\r\n") << Setting::SavedPort << Read([](const ConfigValues& c) -> QString { return c.savedPort(); }) << "COM3" << "";
        // Ports past COM20 give an empty port and a message naming the allowed range.
        QTest::newRow("saved port out of the list") << QByteArray("[com_name]\r\nName=COM21\r\n") << Setting::SavedPort << Read([](const ConfigValues& c) -> QString { return c.savedPort(); }) << "" << "COM1 … COM20";
        // A trailing bracket after the key is refused; the next row's bare key gives no problem
        // text.
        QTest::newRow("host key with a bracket") << QByteArray("[FTP]\r\nHostKey=SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU)\r\n") << Setting::FtpHostKey << ftpProblem << "[FTP] HostKey: Ключ вида SHA256: и 43 знака (буквы, цифры, «+», «/»), без скобок и пробелов" << "без скобок";
        QTest::newRow("host key") << QByteArray("[FTP]\r\nHostKey=SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU\r\n") << Setting::FtpHostKey << ftpProblem << "" << "";
        // A lone CR inside a value counts as a control character and is refused, as it is for mail
        // From below.
        QTest::newRow("FTP user with a bare CR") << QByteArray("[FTP]\r\nUser=wash\rQUIT\r\n") << Setting::FtpUser << ftpProblem << "[FTP] User: Недопустимый управляющий символ (перевод строки, табуляция)" << control;
        QTest::newRow("FTP host with a blank") << QByteArray("[FTP]\r\nHost=ftp example.org\r\n") << Setting::FtpHost << ftpProblem << "[FTP] Host: Имя сервера: латинские буквы, цифры, «-» и «.», без пробелов" << "Имя сервера";
        QTest::newRow("mail From with a bare CR") << QByteArray("[MAIL]\r\nHost=smtp.example.org\r\nTo=o@example.org\r\nFrom=a@b.example\rBcc: x@y.example\r\n") << Setting::MailFrom << mailProblem << "[MAIL] From: Недопустимый управляющий символ (перевод строки, табуляция)" << control;
        // An angle bracket in To breaks the comma-separated address form.
        QTest::newRow("mail To with an envelope's end") << QByteArray("[MAIL]\r\nTo=o@example.org>, x@y.example\r\n") << Setting::MailTo << mailProblem << "[MAIL] To: Адреса вида имя@домен через запятую" << "через запятую";
        // A display name before the angle-bracketed address goes to fromName, the address to from.
        QTest::newRow("mail From with a name") << QByteArray("[MAIL]\r\nFrom=\xCC\xEE\xE9\xEA\xE0 <wash@example.org>\r\n") << Setting::MailFrom << mailFrom << "Мойка|wash@example.org" << "";
        // With From empty, User is taken when it is an address; otherwise, as in the next row, the
        // first To recipient.
        QTest::newRow("mail From empty: the user's address") << QByteArray("[MAIL]\r\nUser=owner@example.org\r\nTo=a@example.org\r\n") << Setting::MailFrom << mailFrom << "|owner@example.org" << "";
        QTest::newRow("mail From empty: the first recipient") << QByteArray("[MAIL]\r\nUser=owner\r\nTo=a@example.org, b@example.org\r\n") << Setting::MailFrom << mailFrom << "|a@example.org" << "";
        // Only an https address is accepted for the Telegram API.
        QTest::newRow("Telegram API over http") << QByteArray("[TELEGRAM]\r\nApi=http://api.telegram.org\r\n") << Setting::TelegramApi << Read([](const ConfigValues& c) -> QString { return c.telegram().problem; }) << "[TELEGRAM] Api: Адрес вида https://api.telegram.org" << "https://";
        // The default API address has no trailing slash.
        QTest::newRow("Telegram API default, no trailing slash") << QByteArray("[TELEGRAM]\r\nChat=-100\r\n") << Setting::TelegramApi << Read([](const ConfigValues& c) -> QString { return c.telegram().api; }) << "https://api.telegram.org" << "";
        // A relative CA file name is resolved against the program folder; the absolute one in the
        // next row is cleaned of its ".." step.
        QTest::newRow("CA file beside the program") << QByteArray("[FTP]\r\nCAFile=ftp-server.pem\r\n") << Setting::FtpCaFile << Read([](const ConfigValues& c) -> QString { return c.ftp().caFile; }) << "<folder>/ftp-server.pem" << "";
        QTest::newRow("CA file absolute") << QByteArray("[ALERTS]\r\nCAFile=/etc/washterm/../ca.pem\r\n") << Setting::AlertsCaFile << Read([](const ConfigValues& c) -> QString { return c.alerts().caFile; }) << "/etc/ca.pem" << "";
        // Mapped COM numbers give their device; a present empty mapping gives an empty device.
        QTest::newRow("port map") << QByteArray("[PORTS]\r\nCOM3=/dev/serial/by-id/usb-FTDI-if00-port0\r\nCOM4=\r\n") << Setting::SavedPort << Read([](const ConfigValues& c) -> QString { return c.ports().device(3) + u'|' + c.ports().device(4); }) << "/dev/serial/by-id/usb-FTDI-if00-port0|" << "";
        // An unreadable Left has no value at all, here shown as -1, while Top keeps 250.
        QTest::newRow("window place") << QByteArray("[FORM]\r\nTop=250\r\nLeft=junk\r\n") << Setting::FormTop << Read([](const ConfigValues& c) -> QString { const FormPlace p = c.formPlace(); return QString::number(p.top.value_or(-1)) + u'|' + QString::number(p.left.value_or(-1)); }) << "250|-1" << "";
        // A missing Top gives 1000.
        QTest::newRow("window place missing") << QByteArray() << Setting::FormTop << Read([](const ConfigValues& c) -> QString { return QString::number(c.formPlace().top.value_or(-1)); }) << "1000" << "";
        // clang-format on
    }
    void defaultsAndChecks() {
        QFETCH(QByteArray, ini);
        QFETCH(Setting, key);
        QFETCH(Read, read);
        QFETCH(QString, taken);
        QFETCH(QString, problem);
        writeConfig(ini);
        // Settings is made after the file is written, so it reads this case's bytes.
        const Settings settings(m_dir.path());
        // The placeholder becomes the temporary folder, which serves as the program folder here.
        taken.replace(QStringLiteral("<folder>"), m_dir.path());
        QCOMPARE(read(settings.config()), taken);
        // An empty problem means the key is in order; otherwise the full text goes into the
        // failure message.
        const QString said = settings.config().problem(key);
        if (problem.isEmpty())
            QCOMPARE(said, QString());
        else
            QVERIFY2(said.contains(problem), qPrintable(said));
    }

    // What an empty field of the window stands for.
    void defaultTexts() {
        // A fresh ConfigValues without a file: the port's default text follows the protocol, 21
        // and then 22 after sftp is set.
        ConfigValues c;
        QCOMPARE(c.defaultText(Setting::FtpPort), QStringLiteral("21"));
        c.set(Setting::FtpProtocol, QStringLiteral("sftp"));
        QCOMPARE(c.defaultText(Setting::FtpPort), QStringLiteral("22"));
        QCOMPARE(c.defaultText(Setting::MailPort), QStringLiteral("587"));
        QCOMPARE(c.defaultText(Setting::ServerName), kDefaultServerName);
        QCOMPARE(c.defaultText(Setting::FtpTls), QStringLiteral("try"));
    }

    void configIniAndPerUserStoreKeepTheirOwnKeys() {
        Settings s(m_dir.path());
        // SavedPort goes to config.ini, Tarif and Combo4 to the per-user store.
        s.write(Setting::SavedPort, QStringLiteral("COM12"));
        s.write(Setting::Tarif, QStringLiteral("2,5"));
        s.write(Setting::Combo4, QStringLiteral("3"));
        // A second Settings reads the port back from disk, not from the first object.
        QCOMPARE(Settings(m_dir.path()).savedPort(), QStringLiteral("COM12"));
        QCOMPARE(s.tariffText(), QStringLiteral("2,5"));
        // The position comes back as a number, not as text.
        QCOMPARE(s.periodPosition(), std::optional<double>(3));

        QFile ini(s.configPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // config.ini holds only the port, so per-user values never reach it.
        QCOMPARE(ini.readAll(), QByteArray("[com_name]\r\nName=COM12\r\n"));

        // Per-user values live under the application name, the setting's name as section, key "Value".
        const QString userFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                 QStringLiteral("/Wash_KML9/Wash_KML9.ini");
        // The per-user file is read directly to show its layout.
        QSettings raw(userFile, QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("Tarif/Value")).toString(), QStringLiteral("2,5"));
        QCOMPARE(raw.value(QStringLiteral("Combo4/Value")).toString(), QStringLiteral("3"));
        // place() tells where a key lives: the FTP host in config.ini's FTP section, SetupOffered
        // outside config.ini.
        QCOMPARE(Settings::place(Setting::FtpHost).section, QStringLiteral("FTP"));
        QVERIFY(!Settings::place(Setting::SetupOffered).configIni);
    }

    // A write changes what is in force at once and is announced for its group alone; the file keeps
    // what the program does not know.
    void writeAnnouncesItsGroup() {
        writeConfig("; kept\r\n[OTHER]\r\nKey=value\r\n");
        Settings s(m_dir.path());
        QSignalSpy changed(&s, &Settings::changed);
        // One call writes settings and the port map together; MailHost written empty where it was
        // missing changes nothing, so the Mail group is not announced.
        QVERIFY(
            s.writeConfig({{Setting::FtpProtocol, QStringLiteral("sftp")}, {Setting::MailHost, QString()}},
                          {{3, QStringLiteral("/dev/ttyUSB9")}}));
        // The new protocol is in force at once: the port follows it to 22.
        QCOMPARE(s.ftp().port, 22);
        QCOMPARE(s.ports().device(3), QStringLiteral("/dev/ttyUSB9"));
        QList<SettingsGroup> groups;
        for (const QList<QVariant>& args : std::as_const(changed))
            groups << args[0].value<SettingsGroup>();
        // One announcement per changed group, Ftp then Ports.
        QCOMPARE(groups, QList<SettingsGroup>({SettingsGroup::Ftp, SettingsGroup::Ports}));
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The unknown section and the comment stay at the start of the file.
        QVERIFY(f.readAll().startsWith("; kept\r\n[OTHER]\r\nKey=value\r\n"));
        // Written again as it is: nothing to announce.
        changed.clear();
        s.write(Setting::FtpProtocol, QStringLiteral("sftp"));
        // Writing the value already in force gives no announcement.
        QCOMPARE(changed.count(), 0);
    }

    // config.ini changed by another program (an editor replaces it) is read again and announced,
    // without anyone asking; so is the netrc file.
    void changeOnDiskIsAnnounced() {
        writeConfig("[SERVER]\r\nSite=one\r\n");
        Settings s(m_dir.path());
        const QString netrc = m_dir.filePath(QStringLiteral("netrc"));
        // The netrc file does not exist yet; watching must still catch its creation.
        s.watchSecrets(netrc);
        QSignalSpy changed(&s, &Settings::changed);
        {
            // An editor's save is imitated: a new file is written beside the old one, the old one
            // removed and the new one renamed into its place.
            QFile replacement(configPath() + QStringLiteral(".new"));
            QVERIFY(replacement.open(QIODevice::WriteOnly));
            replacement.write("[SERVER]\r\nSite=two\r\n");
        }
        QFile::remove(configPath());
        QVERIFY(QFile::rename(configPath() + QStringLiteral(".new"), configPath()));
        // QTRY_COMPARE runs the event loop until the watcher has read the file again or the
        // timeout runs out.
        QTRY_COMPARE(s.server().site, QStringLiteral("two"));
        // The replacement is announced once, for the Server group only.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<SettingsGroup>(), SettingsGroup::Server);

        QFile secrets(netrc);
        QVERIFY(secrets.open(QIODevice::WriteOnly));
        secrets.write("machine h login u password p\n");
        secrets.close();
        // At least two, since the creation of netrc may be announced more than once; the last one
        // must be for Secrets.
        QTRY_VERIFY(changed.count() >= 2);
        QCOMPARE(changed.last()[0].value<SettingsGroup>(), SettingsGroup::Secrets);
    }
};

// Runs under a QCoreApplication; its event loop delivers the watcher's notices.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
