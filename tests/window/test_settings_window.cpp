// The settings window over the real main window and terminal: each field writes its key, the file
// keeps its encoding, line ends and foreign keys, secrets go to the netrc only, an invalid site is
// refused as it is typed, the check against a real FTP server says what happened, a save takes
// effect at once, and a first start opens the window once.
#include "alerts/alert_center.h"
#include "base/cp1251.h"
#include "link/port_map.h"
#include "publish/server_certificate.h"
#include "support/alert_test_servers.h"
#include "support/certificate.h"
#include "support/ftp_test_server.h"
#include "support/pty_pair.h"
#include "support/ssh_test_server.h"
#include "support/window_rig.h"
#include "window/platform_start.h"
#include "window/settings_window.h"
#include "window/status_texts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

class TestSettingsWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<WindowRig> m_rig;
    std::unique_ptr<SettingsLauncher> m_launcher;
    QTemporaryDir m_certs;
    QString m_cert;
    QString m_key;

    QString configPath() const { return m_rig->configPath(); }
    QString netrcFile() const { return m_home->filePath(QStringLiteral(".netrc")); }
    QString ini(const QString& section, const QString& key) const {
        return GetIniValue(configPath(), section, key, QStringLiteral("<none>"));
    }

    // The rig started, then the settings window opened as its button opens it.
    SettingsWindow* open(QList<SerialDevice> devices = {}) {
        if (!m_rig->start())
            return nullptr;
        m_launcher = std::make_unique<SettingsLauncher>(*m_rig->terminal, *m_rig->form);
        m_launcher->setDeviceLister([devices] { return devices; });
        QTest::mouseClick(m_rig->find<QPushButton>(QStringLiteral("settingsButton")), Qt::LeftButton);
        return m_launcher->window();
    }
    template <typename T = QWidget> T* field(const QString& name) const {
        return m_launcher->window()->findChild<T*>(name);
    }
    // Typed as the operator types: the old text selected and replaced.
    void type(const QString& name, const QString& text) {
        auto* edit = field<QLineEdit>(name);
        QVERIFY2(edit, qPrintable(name));
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        // Key by key, as a keyboard with the Russian layout too would send them.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QApplication::sendEvent(edit, &release);
        }
        QCOMPARE(edit->text(), text);
    }
    void choose(const QString& name, const QString& value) {
        auto* box = field<QComboBox>(name);
        QVERIFY2(box, qPrintable(name));
        const int index = box->findData(value);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
    }
    void clickSave() {
        auto* save = field<QPushButton>(QStringLiteral("saveButton"));
        QVERIFY(save->isEnabled());
        QSignalSpy saved(m_launcher->window(), &SettingsWindow::saved);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
    }
    // The window open on the publishing page, the account the test's sshd (no password yet).
    bool openOnSftp(const SshTestServer& sshd) {
        if (!open())
            return false;
        field<QTabWidget>(QStringLiteral("tabs"))->setCurrentIndex(1);
        choose(QStringLiteral("ftpProtocol"), QStringLiteral("sftp"));
        type(QStringLiteral("ftpHost"), QStringLiteral("127.0.0.1"));
        type(QStringLiteral("ftpPort"), QString::number(sshd.port()));
        type(QStringLiteral("ftpUser"), QLatin1String(SshTestServer::kUser));
        return !QTest::currentTestFailed();
    }
    QString text(const QString& labelName) const { return field<QLabel>(labelName)->text(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_certs.isValid());
        m_cert = m_certs.filePath(QStringLiteral("server.pem"));
        m_key = m_certs.filePath(QStringLiteral("server.key"));
        QVERIFY(makeSelfSignedCertificate(m_cert, m_key));
    }
    void init() {
        // The netrc is the user's: each test has a home of its own.
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("HOME", m_home->path().toLocal8Bit());
        m_rig = std::make_unique<WindowRig>();
    }
    void cleanup() {
        m_launcher.reset();
        m_rig.reset();
        m_home.reset();
    }

    void fieldWritesItsKey_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input"); // a text typed, an entry's value chosen, or "0"/"1" ticked
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        // clang-format off
        QTest::newRow("site") << "site" << "wash-77" << "SERVER" << "Site";
        QTest::newRow("server name") << "serverName" << "pages.example.org" << "SERVER" << "Name";
        QTest::newRow("protocol") << "ftpProtocol" << "sftp" << "FTP" << "Protocol";
        QTest::newRow("ftp host") << "ftpHost" << "ftp.example.org" << "FTP" << "Host";
        QTest::newRow("ftp port") << "ftpPort" << "2121" << "FTP" << "Port";
        QTest::newRow("ftp user") << "ftpUser" << "washer" << "FTP" << "User";
        QTest::newRow("ftp tls") << "ftpTls" << "require" << "FTP" << "TLS";
        QTest::newRow("ca file") << "ftpCaFile" << "/etc/ssl/wash.pem" << "FTP" << "CAFile";
        QTest::newRow("sftp key") << "ftpKeyFile" << "/home/owner/.ssh/id_ed25519" << "FTP" << "KeyFile";
        QTest::newRow("sftp host key") << "ftpHostKey" << "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU" << "FTP" << "HostKey";
        QTest::newRow("sftp compression") << "ftpCompression" << "off" << "FTP" << "Compression";
        QTest::newRow("statistics every") << "ftpStatisticsEvery" << "30" << "FTP" << "StatisticsEvery";
        QTest::newRow("after") << "alertsAfter" << "7" << "ALERTS" << "After";
        QTest::newRow("summary") << "alertsSummary" << "0" << "ALERTS" << "Summary";
        QTest::newRow("mail host") << "mailHost" << "smtp.example.org" << "MAIL" << "Host";
        QTest::newRow("mail port") << "mailPort" << "465" << "MAIL" << "Port";
        QTest::newRow("mail tls") << "mailTls" << "off" << "MAIL" << "TLS";
        QTest::newRow("mail user") << "mailUser" << "owner@example.org" << "MAIL" << "User";
        QTest::newRow("mail from") << "mailFrom" << "Мойка <wash@example.org>" << "MAIL" << "From";
        QTest::newRow("mail to") << "mailTo" << "a@example.org, b@example.org" << "MAIL" << "To";
        QTest::newRow("telegram chat") << "telegramChat" << "-1001234567" << "TELEGRAM" << "Chat";
        QTest::newRow("telegram api") << "telegramApi" << "https://tg.example.org" << "TELEGRAM" << "Api";
        // clang-format on
    }
    void fieldWritesItsKey() {
        QFETCH(QString, name);
        QFETCH(QString, input);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QVERIFY(open());
        QWidget* w = field(name);
        QVERIFY2(w, qPrintable(name));
        if (auto* box = qobject_cast<QCheckBox*>(w))
            box->setChecked(input == u"1" || input == u"on");
        else if (qobject_cast<QComboBox*>(w))
            choose(name, input);
        else
            type(name, input);
        clickSave();
        QCOMPARE(ini(section, key), input);
        // Nothing else was written: the site stays, and no other key of the table appears.
        if (name != u"site")
            QCOMPARE(ini(QStringLiteral("SERVER"), QStringLiteral("Site")), QStringLiteral("moscow-01"));
        if (name != u"mailHost")
            QCOMPARE(ini(QStringLiteral("MAIL"), QStringLiteral("Host")), QStringLiteral("<none>"));
        // Whatever the key, the running terminal takes it at once.
        QCOMPARE(text(QStringLiteral("saveResult")), QStringLiteral("Сохранено. Изменения действуют сразу."));
    }

    // Saving keeps what the window does not know, and the file's encoding and line ends.
    void fileKeepsItsForm() {
        const QByteArray foreign = cp1251::encode(QStringLiteral("[ЧУЖОЕ]\r\n; записано другой программой\r\n"
                                                                 "Ключ=Значение\r\n"));
        {
            QFile f(configPath());
            QVERIFY(f.open(QIODevice::Append));
            f.write(foreign);
        }
        m_rig->ini(QStringLiteral("SERVER"), QStringLiteral("Unknown"), QStringLiteral("оставить"));
        QVERIFY(open());
        type(QStringLiteral("mailFrom"), QStringLiteral("Автомойка <wash@example.org>"));
        type(QStringLiteral("serverName"), QStringLiteral("pages.example.org"));
        clickSave();
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.contains(foreign));
        QVERIFY(bytes.contains(cp1251::encode(QStringLiteral("Unknown=оставить\r\n"))));
        QVERIFY(bytes.contains(cp1251::encode(QStringLiteral("From=Автомойка <wash@example.org>\r\n"))));
        QVERIFY(bytes.contains("Name=pages.example.org\r\n"));
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QVERIFY(!bytes.contains(QStringLiteral("Автомойка").toUtf8()));
    }

    // A secret goes into its host's netrc entry: other entries stay byte for byte, the file is
    // owner-only, and the window never shows it back.
    void secretGoesToNetrc_data() {
        QTest::addColumn<QString>("hostField");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("userField");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("secretField");
        QTest::addColumn<QByteArray>("entry");
        // clang-format off
        QTest::newRow("ftp password") << "ftpHost" << "ftp.example.org" << "ftpUser" << "washer" << "ftpPassword" << QByteArray("machine ftp.example.org login washer password \"s3cret pass\"");
        QTest::newRow("mail password") << "mailHost" << "smtp.example.org" << "mailUser" << "owner@example.org" << "mailPassword" << QByteArray("machine smtp.example.org login owner@example.org password \"s3cret pass\"");
        QTest::newRow("bot token") << "telegramApi" << "https://tg.example.org" << "" << "" << "telegramToken" << QByteArray("machine tg.example.org password \"s3cret pass\"");
        // clang-format on
    }
    void secretGoesToNetrc() {
        QFETCH(QString, hostField);
        QFETCH(QString, host);
        QFETCH(QString, userField);
        QFETCH(QString, user);
        QFETCH(QString, secretField);
        QFETCH(QByteArray, entry);
        const QByteArray others(
            "# the owner's own\nmachine other.example.net\n    login me\n    password \"x y\"\n\n"
            "machine mirror.example.net login me password z");
        {
            QFile f(netrcFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(others);
            f.close();
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        const QString secret = QStringLiteral("s3cret pass");
        QVERIFY(open());
        type(hostField, host);
        if (!userField.isEmpty())
            type(userField, user);
        const QString stateName = secretField + QStringLiteral("State");
        QVERIFY(text(stateName).endsWith(QStringLiteral(": не задан")));
        type(secretField, secret);
        QVERIFY(text(stateName).contains(QStringLiteral("будет задан при сохранении")));
        clickSave();

        QFile f(netrcFile());
        QCOMPARE(f.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), others + '\n' + entry + '\n');
        // Shown as set, never as itself, and not kept in config.ini.
        QVERIFY(field<QLineEdit>(secretField)->text().isEmpty());
        QVERIFY(text(stateName).endsWith(QStringLiteral(": задан")));
        for (const QLabel* label : m_launcher->window()->findChildren<QLabel*>())
            QVERIFY(!label->text().contains(secret));
        QFile config(configPath());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(!config.readAll().contains("s3cret"));
    }

    // The identifier becomes a folder name on the server: a wrong one is said as it is typed and
    // cannot be saved.
    void invalidSiteRefusedAtOnce_data() {
        QTest::addColumn<QString>("site");
        // clang-format off
        QTest::newRow("blank inside") << "moscow 01";
        QTest::newRow("parent folder") << "..";
        QTest::newRow("slash") << "moscow/01";
        QTest::newRow("cyrillic") << "мойка-1";
        // clang-format on
    }
    void invalidSiteRefusedAtOnce() {
        QFETCH(QString, site);
        QVERIFY(open());
        auto* problem = field<QLabel>(QStringLiteral("siteProblem"));
        auto* save = field<QPushButton>(QStringLiteral("saveButton"));
        QVERIFY(problem->isHidden());
        type(QStringLiteral("site"), site);
        QVERIFY(!problem->isHidden());
        QVERIFY(problem->text().contains(QStringLiteral("латинские буквы")));
        QVERIFY(!save->isEnabled());
        m_launcher->window()->save(); // even when asked for, nothing is written
        QCOMPARE(ini(QStringLiteral("SERVER"), QStringLiteral("Site")), QStringLiteral("moscow-01"));
        type(QStringLiteral("site"), QStringLiteral("moscow-02"));
        QVERIFY(problem->isHidden());
        QVERIFY(save->isEnabled());
    }

    // The check logs in with what the window holds (the typed password, not yet saved) and lists
    // the site's folder, and says what happened.
    void check_data() {
        QTest::addColumn<QString>("server"); // plain, tls or none
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("tls");
        QTest::addColumn<bool>("trust");  // the server's certificate as CAFile
        QTest::addColumn<bool>("folder"); // the site's folder is on the server
        QTest::addColumn<QString>("expected");
        const QString right = QLatin1String(FtpTestServer::kPassword);
        // clang-format off
        QTest::newRow("connected") << "plain" << right << "try" << false << true << "вход выполнен, папка /wash/moscow-01 прочитана; соединение не зашифровано";
        QTest::newRow("connected and verified") << "tls" << right << "require" << true << true << "вход выполнен, папка /wash/moscow-01 прочитана; соединение зашифровано (TLS), сертификат сервера проверен";
        QTest::newRow("folder not there yet") << "plain" << right << "off" << false << false << "выполнен; папки /wash/moscow-01 на сервере ещё нет";
        QTest::newRow("password refused") << "plain" << "wrong-password" << "try" << false << true << "отклонил имя пользователя или пароль";
        QTest::newRow("certificate not trusted") << "tls" << right << "try" << false << true << "не подтверждён известным системе центром (например, самоподписанный): ";
        QTest::newRow("unreachable") << "none" << right << "try" << false << true << "недоступен: ";
        // clang-format on
    }
    void check() {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, tls);
        QFETCH(bool, trust);
        QFETCH(bool, folder);
        QFETCH(QString, expected);
        QStringList args{QStringLiteral("--quick-refusal")};
        if (server == u"tls")
            args << QStringLiteral("--tls") << m_cert << m_key;
        std::unique_ptr<FtpTestServer> ftp;
        int port = 1; // nothing listens there
        if (server != u"none") {
            ftp = std::make_unique<FtpTestServer>(args);
            QVERIFY(ftp->isRunning());
            port = ftp->port();
            if (folder)
                QVERIFY(QDir(ftp->root()).mkpath(QStringLiteral("wash/moscow-01")));
        }
        QVERIFY(open());
        type(QStringLiteral("ftpHost"), QStringLiteral("127.0.0.1"));
        type(QStringLiteral("ftpPort"), QString::number(port));
        type(QStringLiteral("ftpUser"), QLatin1String(FtpTestServer::kUser));
        type(QStringLiteral("ftpPassword"), password);
        choose(QStringLiteral("ftpTls"), tls);
        if (trust)
            type(QStringLiteral("ftpCaFile"), m_cert);
        QSignalSpy checked(m_launcher->window(), &SettingsWindow::checked);
        QTest::mouseClick(field<QPushButton>(QStringLiteral("checkButton")), Qt::LeftButton);
        // The window's thread goes on while the check runs.
        QVERIFY(checked.wait(30000));
        const QString said = text(QStringLiteral("checkResult"));
        QVERIFY2(said.contains(expected), qPrintable(said));
        QVERIFY(!said.contains(password));
        QVERIFY(field<QPushButton>(QStringLiteral("checkButton"))->isEnabled());
        // A check writes nothing.
        QCOMPARE(ini(QStringLiteral("FTP"), QStringLiteral("Host")), QStringLiteral("<none>"));
        QVERIFY(!QFile::exists(netrcFile()));
    }

    // The site, the server name and the port map are in force as soon as they are saved.
    void takesEffectWithoutRestart() {
        PtyPair pty(PtyPair::Port::Closed);
        QVERIFY(pty.ok());
        QVERIFY(open({SerialDevice{pty.slavePath(), pty.slavePath(), true}}));
        QCOMPARE(m_rig->state().ports(), QStringList());
        // The converter: row 0, the device present; COM7 was another (absent) device's.
        auto* com = field<QComboBox>(QStringLiteral("portCom_0"));
        QVERIFY(com);
        com->setCurrentIndex(com->findData(7));
        QCOMPARE(field<QComboBox>(QStringLiteral("portCom_7"))->currentData().toInt(), 0);
        type(QStringLiteral("site"), QStringLiteral("kazan-3"));
        type(QStringLiteral("serverName"), QStringLiteral("pages.example.org"));
        clickSave();
        QCOMPARE(ini(QStringLiteral("PORTS"), QStringLiteral("COM7")), pty.slavePath());
        QCOMPARE(m_rig->state().ports(), QStringList{QStringLiteral("COM7")});
        QCOMPARE(m_rig->state().site(), QStringLiteral("kazan-3"));
        QCOMPARE(m_rig->state().serverName(), QStringLiteral("pages.example.org"));
        QTRY_COMPARE(m_rig->model->text(Ctl::text2()), QStringLiteral("kazan-3"));
        QCOMPARE(text(QStringLiteral("saveResult")), QStringLiteral("Сохранено. Изменения действуют сразу."));
    }

    // A device this user may not open yet is listed, marked, with the way to the right beside it.
    void closedDeviceMarked() {
        QVERIFY(open({SerialDevice{QStringLiteral("/dev/serial/by-id/usb-FTDI_converter-if00-port0"),
                                   QStringLiteral("/dev/ttyUSB0"), false}}));
        auto* table = field<QTableWidget>(QStringLiteral("portTable"));
        QVERIFY(table);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("/dev/serial/by-id/usb-FTDI_converter-if00-port0 "
                                                           "(/dev/ttyUSB0) — нет доступа"));
        QVERIFY(text(QStringLiteral("portsNote")).contains(QStringLiteral("sudo adduser $USER dialout")));
    }

    // The test button sends the alerts' test message over the running terminal's alerts, to the mail
    // server as the window holds it (not yet saved), and says what the server answered.
    void testMessageGoesToTheTypedMailServer() {
        AlertTestServer smtp(QStringLiteral("smtp"), {});
        QVERIFY(smtp.isRunning());
        QVERIFY(m_rig->start());
        m_launcher = std::make_unique<SettingsLauncher>(*m_rig->terminal, *m_rig->form);
        m_launcher->setDeviceLister([] { return QList<SerialDevice>(); });
        QTest::mouseClick(m_rig->find<QPushButton>(QStringLiteral("settingsButton")), Qt::LeftButton);
        QVERIFY(m_launcher->window());
        type(QStringLiteral("mailHost"), QStringLiteral("127.0.0.1"));
        type(QStringLiteral("mailPort"), QString::number(smtp.port()));
        choose(QStringLiteral("mailTls"), QStringLiteral("off"));
        type(QStringLiteral("mailFrom"), QStringLiteral("wash@example.org"));
        type(QStringLiteral("mailTo"), QStringLiteral("owner@example.org"));
        auto* button = field<QPushButton>(QStringLiteral("testMessageButton"));
        QVERIFY(button->isEnabled());
        QSignalSpy answered(m_launcher->window(), &SettingsWindow::testMessageAnswered);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(answered.wait(30000));
        const QString answer = text(QStringLiteral("testMessageResult"));
        QVERIFY2(answer.startsWith(QStringLiteral("Почта: доставлено (250")), qPrintable(answer));
        QTRY_COMPARE(smtp.records().size(), 1);
        QCOMPARE(ini(QStringLiteral("MAIL"), QStringLiteral("Host")),
                 QStringLiteral("<none>")); // nothing saved
    }

    // The test button is usable as soon as a channel is set in the window, before any save; with
    // none it is grey and says what to fill in.
    void testButtonUsableWhenAChannelIsSet_data() {
        QTest::addColumn<QStringList>("typed"); // field, text, field, text, ...
        QTest::addColumn<bool>("enabled");
        // clang-format off
        QTest::newRow("nothing set") << QStringList{} << false;
        QTest::newRow("mail server and recipient") << QStringList{"mailHost", "smtp.example.org", "mailTo", "owner@example.org"} << true;
        QTest::newRow("mail server without recipient") << QStringList{"mailHost", "smtp.example.org"} << false;
        QTest::newRow("Telegram chat") << QStringList{"telegramChat", "-1001234"} << true;
        // clang-format on
    }
    void testButtonUsableWhenAChannelIsSet() {
        QFETCH(QStringList, typed);
        QFETCH(bool, enabled);
        QVERIFY(open());
        auto* button = field<QPushButton>(QStringLiteral("testMessageButton"));
        QVERIFY(!button->isEnabled());
        QVERIFY(!button->toolTip().isEmpty());
        for (qsizetype i = 0; i + 1 < typed.size(); i += 2)
            type(typed[i], typed[i + 1]);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->toolTip().isEmpty(), enabled);
        // Saved and opened again: usable from the start.
        if (enabled) {
            clickSave();
            m_launcher->window()->close();
            QTRY_VERIFY(!m_launcher->window());
            QTest::mouseClick(m_rig->find<QPushButton>(QStringLiteral("settingsButton")), Qt::LeftButton);
            QVERIFY(field<QPushButton>(QStringLiteral("testMessageButton"))->isEnabled());
        }
    }

    // "Закрыть" with changes not saved asks: save and close, drop them and close, or stay.
    void closeAsksAboutUnsavedChanges_data() {
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("answer"); // the question's button
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("site"); // in config.ini afterwards
        // clang-format off
        QTest::newRow("nothing changed") << false << "" << true << "moscow-01";
        QTest::newRow("save") << true << "saveAndClose" << true << "kazan-9";
        QTest::newRow("drop") << true << "dropAndClose" << true << "moscow-01";
        QTest::newRow("stay") << true << "stay" << false << "moscow-01";
        // clang-format on
    }
    void closeAsksAboutUnsavedChanges() {
        QFETCH(bool, change);
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QVERIFY(open());
        QPointer<SettingsWindow> window = m_launcher->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (change)
            type(QStringLiteral("site"), QStringLiteral("kazan-9"));
        QTest::mouseClick(field<QPushButton>(QStringLiteral("closeButton")), Qt::LeftButton);
        auto* question =
            window ? window->findChild<QMessageBox*>(QStringLiteral("unsavedQuestion")) : nullptr;
        QCOMPARE(question != nullptr, change);
        if (question) {
            QVERIFY(question->isVisible());
            QVERIFY(window->isVisible()); // nothing decided before the answer
            QTest::mouseClick(question->findChild<QPushButton*>(answer), Qt::LeftButton);
        }
        QTRY_COMPARE(!window || !window->isVisible(), closed);
        QTEST(ini(QStringLiteral("SERVER"), QStringLiteral("Site")), "site");
    }

    // Fields that the chosen protocol does not use are out of the way.
    void fieldsFollowTheProtocol_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // clang-format off
        QTest::newRow("FTP") << "ftp" << QStringList{"ftpTls", "ftpCaFile"} << QStringList{"ftpKeyFile", "ftpHostKey"};
        QTest::newRow("SFTP") << "sftp" << QStringList{"ftpKeyFile", "ftpHostKey"} << QStringList{"ftpTls", "ftpCaFile"};
        // clang-format on
    }
    void fieldsFollowTheProtocol() {
        QFETCH(QString, protocol);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QVERIFY(open());
        choose(QStringLiteral("ftpProtocol"),
               protocol == u"ftp" ? QStringLiteral("sftp") : QStringLiteral("ftp"));
        choose(QStringLiteral("ftpProtocol"), protocol);
        // Shown on its page: nothing between the field and the page hidden.
        const auto shownOnPage = [](QWidget* w) {
            for (; w && !w->parentWidget()->inherits("QStackedWidget"); w = w->parentWidget())
                if (w->isHidden())
                    return false;
            return w != nullptr;
        };
        for (const QString& name : shown)
            QVERIFY2(shownOnPage(field(name)), qPrintable(name));
        for (const QString& name : hidden)
            QVERIFY2(!shownOnPage(field(name)), qPrintable(name));
    }

    // Long texts wrap: the window keeps its width whatever is typed and whatever the notes say.
    void keepsItsWidth() {
        QVERIFY(open());
        SettingsWindow* window = m_launcher->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const int width = window->width();
        type(QStringLiteral("site"), QStringLiteral("не латиница и пробелы и ещё много всего в придачу"));
        field<QTabWidget>(QStringLiteral("tabs"))->setCurrentIndex(1);
        type(QStringLiteral("ftpHost"),
             QStringLiteral("a-very-long-host-name.").repeated(6) + QStringLiteral("example.org"));
        type(QStringLiteral("ftpPort"), QStringLiteral("99999999"));
        type(QStringLiteral("ftpUser"), QStringLiteral("a-user-name-that-goes-on-and-on-and-on-for-a-while"));
        type(QStringLiteral("ftpCaFile"),
             QStringLiteral("relative/path/that/is/refused/for/being/relative.pem"));
        QTest::mouseClick(field<QPushButton>(QStringLiteral("checkButton")), Qt::LeftButton);
        QTest::qWait(50); // the layouts' posted requests
        QCOMPARE(window->width(), width);
    }

    // A check's result is for the values it ran with: changing one of them clears it, changing
    // anything else leaves it.
    void checkResultClearedWhenItsFieldChanges_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("cleared");
        // clang-format off
        QTest::newRow("server") << "ftpHost" << "127.0.0.2" << true;
        QTest::newRow("port") << "ftpPort" << "2" << true;
        QTest::newRow("user") << "ftpUser" << "other" << true;
        QTest::newRow("password") << "ftpPassword" << "another-pw" << true;
        QTest::newRow("site") << "site" << "kazan-3" << true;
        QTest::newRow("mail server") << "mailHost" << "smtp.example.org" << false;
        QTest::newRow("object's web server") << "serverName" << "pages.example.org" << false;
        // clang-format on
    }
    void checkResultClearedWhenItsFieldChanges() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, cleared);
        QVERIFY(open());
        type(QStringLiteral("ftpHost"), QStringLiteral("127.0.0.1"));
        type(QStringLiteral("ftpPort"), QStringLiteral("1")); // nothing listens there
        type(QStringLiteral("ftpUser"), QStringLiteral("washer"));
        type(QStringLiteral("ftpPassword"), QStringLiteral("pw"));
        QSignalSpy checked(m_launcher->window(), &SettingsWindow::checked);
        QTest::mouseClick(field<QPushButton>(QStringLiteral("checkButton")), Qt::LeftButton);
        QVERIFY(checked.wait(30000));
        const QString said = text(QStringLiteral("checkResult"));
        QVERIFY2(said.contains(QStringLiteral("недоступен")), qPrintable(said));
        type(name, value);
        QCOMPARE(text(QStringLiteral("checkResult")), cleared ? QString() : said);
    }

    // "Удалить пароль" removes the netrc entry of the host and user as the window has them, and no
    // other byte of the file.
    void removePasswordRemovesThatEntryOnly() {
        const QByteArray others = "machine ftp.example.org login someone-else password keep-1\n"
                                  "machine smtp.example.org login wash password keep-2\n";
        QFile netrc(netrcFile());
        QVERIFY(netrc.open(QIODevice::WriteOnly));
        netrc.write("machine ftp.example.org login washer password gone-3\n" + others);
        netrc.close();
        QVERIFY(netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(open());
        auto* remove = field<QPushButton>(QStringLiteral("ftpPasswordRemove"));
        type(QStringLiteral("ftpHost"), QStringLiteral("ftp.example.org"));
        type(QStringLiteral("ftpUser"), QStringLiteral("nobody-here"));
        QVERIFY(!remove->isEnabled()); // no entry for this user
        type(QStringLiteral("ftpUser"), QStringLiteral("washer"));
        QVERIFY(remove->isEnabled());
        QVERIFY(text(QStringLiteral("ftpPasswordState")).endsWith(QStringLiteral(": задан")));
        QCOMPARE(field<QLineEdit>(QStringLiteral("ftpPassword"))->placeholderText(),
                 QStringLiteral("не менять"));
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(netrc.open(QIODevice::ReadOnly));
        QCOMPARE(netrc.readAll(), others);
        netrc.close();
        QCOMPARE(netrc.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(!remove->isEnabled());
        QVERIFY(text(QStringLiteral("ftpPasswordState")).endsWith(QStringLiteral(": не задан")));
        QCOMPARE(field<QLineEdit>(QStringLiteral("ftpPassword"))->placeholderText(), QString());
    }

    // A button that goes grey under the keyboard ("Сохранить", "Удалить пароль") hands it to
    // "Закрыть", not to a field whose text the next key would replace; "Сохранено" lasts until the
    // next change.
    void aButtonGoingGreyLeavesTheFieldsAlone() {
        QFile netrc(netrcFile());
        QVERIFY(netrc.open(QIODevice::WriteOnly));
        netrc.write("machine ftp.example.org login washer password gone-3\n");
        netrc.close();
        QVERIFY(netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(open());
        field<QTabWidget>(QStringLiteral("tabs"))->setCurrentIndex(1);
        type(QStringLiteral("ftpHost"), QStringLiteral("ftp.example.org"));
        type(QStringLiteral("ftpUser"), QStringLiteral("washer"));
        QApplication::setActiveWindow(m_launcher->window()); // the offscreen platform leaves the form active
        auto* close = field<QPushButton>(QStringLiteral("closeButton"));
        for (const QString& name : {QStringLiteral("ftpPasswordRemove"), QStringLiteral("saveButton")}) {
            auto* button = field<QPushButton>(name);
            QVERIFY2(button->isEnabled(), qPrintable(name));
            button->setFocus(Qt::TabFocusReason);
            QVERIFY(button->hasFocus());
            QTest::keyClick(button, Qt::Key_Space);
            QVERIFY2(!button->isEnabled(), qPrintable(name));
            QCOMPARE(QApplication::focusWidget(), close);
        }
        QCOMPARE(text(QStringLiteral("saveResult")), QStringLiteral("Сохранено. Изменения действуют сразу."));
        type(QStringLiteral("ftpUser"), QStringLiteral("washer2"));
        QCOMPARE(text(QStringLiteral("saveResult")), QString());
    }

    // The Объект page shows where the pages are, as a link, once the server and the site are set.
    void objectPageLinksThePages() {
        QVERIFY(open());
        type(QStringLiteral("serverName"), QStringLiteral("pages.example.org"));
        type(QStringLiteral("site"), QStringLiteral("kazan-3"));
        auto* note = field<QLabel>(QStringLiteral("objectNote"));
        QVERIFY2(note->text().contains(
                     QStringLiteral("<a href=\"http://pages.example.org/wash/kazan-3/wash.html\">")),
                 qPrintable(note->text()));
        QVERIFY(note->openExternalLinks());
        type(QStringLiteral("site"), QStringLiteral("не так"));
        QVERIFY(!note->text().contains(QStringLiteral("<a ")));
    }

    // Qt's own dialogs and buttons speak Russian, as the window does.
    void qtSpeaksRussian() {
        QVERIFY2(loadQtTranslations(), "qtbase_ru.qm is missing (qt6-translations-l10n)");
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
    }

    // A check that meets a certificate the system does not trust shows it: who it is for, who made
    // it, its dates and fingerprint; "Доверять этому сертификату" keeps it as the CA file and the
    // check runs again and passes. An expired certificate or another host's is shown with why, and
    // cannot be trusted. Nothing is written to config.ini until the save.
    void certificateTrustedInOneClick_data() {
        QTest::addColumn<QString>("cert"); // server, expired, other
        QTest::addColumn<QString>("why");  // empty: it may be trusted
        // clang-format off
        QTest::newRow("self-signed") << "server" << "";
        QTest::newRow("expired") << "expired" << "срок его действия истёк";
        QTest::newRow("another host's") << "other" << "он выдан для other.example";
        // clang-format on
    }
    void certificateTrustedInOneClick() {
        QFETCH(QString, cert);
        QFETCH(QString, why);
        QString pem = m_cert, key = m_key;
        if (cert == u"expired") {
            pem = m_certs.filePath(QStringLiteral("expired.pem"));
            key = m_certs.filePath(QStringLiteral("expired.key"));
            QVERIFY(QFileInfo::exists(pem) || makeExpiredCertificate(m_certs.path(), pem, key));
        } else if (cert == u"other") {
            pem = m_certs.filePath(QStringLiteral("other.pem"));
            key = m_certs.filePath(QStringLiteral("other.key"));
            QVERIFY(QFileInfo::exists(pem) ||
                    makeSelfSignedCertificate(pem, key, QStringLiteral("DNS:other.example")));
        }
        FtpTestServer ftp({QStringLiteral("--tls"), pem, key});
        QVERIFY(ftp.isRunning());
        QVERIFY(QDir(ftp.root()).mkpath(QStringLiteral("wash/moscow-01")));
        QVERIFY(open());
        type(QStringLiteral("ftpHost"), QStringLiteral("127.0.0.1"));
        type(QStringLiteral("ftpPort"), QString::number(ftp.port()));
        type(QStringLiteral("ftpUser"), QLatin1String(FtpTestServer::kUser));
        type(QStringLiteral("ftpPassword"), QLatin1String(FtpTestServer::kPassword));
        choose(QStringLiteral("ftpTls"), QStringLiteral("require"));
        SettingsWindow* window = m_launcher->window();
        field<QTabWidget>(QStringLiteral("tabs"))->setCurrentIndex(1);
        QSignalSpy checked(window, &SettingsWindow::checked);
        QSignalSpy shown(window, &SettingsWindow::certificateShown);
        QTest::mouseClick(field<QPushButton>(QStringLiteral("checkButton")), Qt::LeftButton);
        QVERIFY(checked.wait(30000));
        QVERIFY(shown.wait(30000));
        const QString details = text(QStringLiteral("trustDetails"));
        // The window grew for the details, but never past the screen: the page scrolls instead.
        QTest::qWait(50); // the layouts' posted requests
        QVERIFY2(window->frameGeometry().height() <= window->screen()->availableGeometry().height(),
                 qPrintable(QStringLiteral("%1 px high").arg(window->frameGeometry().height())));
        for (const char* part :
             {"Кому выдан: ", "Кем выдан: ", "(самоподписанный)", "Действует: с ", "Отпечаток SHA-256: "})
            QVERIFY2(details.contains(QString::fromUtf8(part)), qPrintable(details));
        auto* trust = field<QPushButton>(QStringLiteral("trustButton"));
        QCOMPARE(!trust->isHidden(), why.isEmpty());
        if (!why.isEmpty()) {
            QVERIFY2(details.contains(why), qPrintable(details));
            // The check's sentence refuses it too, rather than offering a button that is not there.
            const QString result = text(QStringLiteral("checkResult"));
            QVERIFY2(!result.contains(QStringLiteral("Доверять")) &&
                         result.contains(cert == u"expired" ? QStringLiteral("истёк")
                                                            : QStringLiteral("выдан на другое имя")),
                     qPrintable(result));
            return;
        }
        QCOMPARE(trust->text(), QStringLiteral("Доверять этому сертификату"));
        QTest::mouseClick(trust, Qt::LeftButton);
        QVERIFY(checked.wait(30000));
        QVERIFY2(text(QStringLiteral("checkResult")).contains(QStringLiteral("сертификат сервера проверен")),
                 qPrintable(text(QStringLiteral("checkResult"))));
        const QString kept = field<QLineEdit>(QStringLiteral("ftpCaFile"))->text();
        QVERIFY(kept.startsWith(trustedCertificatesFolder()));
        QFile keptFile(kept), shownFile(pem);
        QVERIFY(keptFile.open(QIODevice::ReadOnly) && shownFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll().trimmed(), shownFile.readAll().trimmed());
        QCOMPARE(ini(QStringLiteral("FTP"), QStringLiteral("CAFile")), QStringLiteral("<none>"));
        clickSave();
        QCOMPARE(ini(QStringLiteral("FTP"), QStringLiteral("CAFile")), kept);
    }

    // "Создать ключ" makes an Ed25519 pair in the user's data folder, the private half for its owner
    // alone and set as the key file, the public line shown and copied; a second key never replaces
    // the first. Choosing a key opens in ~/.ssh with hidden files shown.
    void keyMadeInTheWindow() {
        QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral(".ssh")));
        QVERIFY(open());
        choose(QStringLiteral("ftpProtocol"), QStringLiteral("sftp"));
        SettingsWindow* window = m_launcher->window();
        QSignalSpy made(window, &SettingsWindow::keyMade);
        QStringList keys;
        for (int n = 0; n < 2; ++n) {
            QTest::mouseClick(field<QPushButton>(QStringLiteral("makeKey")), Qt::LeftButton);
            QVERIFY(made.wait(30000));
            const QString key = field<QLineEdit>(QStringLiteral("ftpKeyFile"))->text();
            QVERIFY2(QFileInfo(key).isFile(), qPrintable(text(QStringLiteral("keyNote"))));
            QVERIFY(key.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                   QStringLiteral("/washterm/keys/")));
            QCOMPARE(QFile::permissions(key) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QString line = field<QLineEdit>(QStringLiteral("publicKey"))->text();
            QVERIFY2(line.startsWith(QStringLiteral("ssh-ed25519 ")), qPrintable(line));
            QTest::mouseClick(field<QPushButton>(QStringLiteral("copyPublicKey")), Qt::LeftButton);
            QCOMPARE(QGuiApplication::clipboard()->text(), line);
            keys << key;
        }
        QVERIFY(keys[0] != keys[1] && QFileInfo::exists(keys[0]));
        QCOMPARE(ini(QStringLiteral("FTP"), QStringLiteral("KeyFile")), QStringLiteral("<none>"));
        clickSave();
        QCOMPARE(ini(QStringLiteral("FTP"), QStringLiteral("KeyFile")), keys[1]);

        type(QStringLiteral("ftpKeyFile"), QString());
        QTest::mouseClick(field<QPushButton>(QStringLiteral("ftpKeyFileBrowse")), Qt::LeftButton);
        auto* dialog = field<QFileDialog>(QStringLiteral("ftpKeyFileDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(),
                 QDir(m_home->filePath(QStringLiteral(".ssh"))).absolutePath());
        QVERIFY(dialog->filter() & QDir::Hidden);
        dialog->reject();
    }

    // An unknown SFTP host key is shown with its type and fingerprint; "Доверять этому ключу" puts it
    // into the server key field and the check passes. Another key for the server is shown beside the
    // one known, with a warning and no button.
    void hostKeyTrustedInOneClick() {
        SshTestServer sshd;
        if (!sshd.whyNot().isEmpty())
            QSKIP(qPrintable(sshd.whyNot()));
        QVERIFY(openOnSftp(sshd));
        type(QStringLiteral("ftpPassword"), QLatin1String(SshTestServer::kPassword));
        SettingsWindow* window = m_launcher->window();
        QSignalSpy checked(window, &SettingsWindow::checked);
        QTest::mouseClick(field<QPushButton>(QStringLiteral("checkButton")), Qt::LeftButton);
        QVERIFY(checked.wait(30000));
        const QString details = text(QStringLiteral("trustDetails"));
        QVERIFY2(details.contains(QStringLiteral("Ключ, который предъявил сервер: ssh-")) &&
                     details.contains(sshd.fingerprint()),
                 qPrintable(details));
        auto* trust = field<QPushButton>(QStringLiteral("trustButton"));
        QVERIFY(!trust->isHidden());
        QCOMPARE(trust->text(), QStringLiteral("Доверять этому ключу"));
        QTest::mouseClick(trust, Qt::LeftButton);
        QVERIFY(checked.wait(30000));
        QCOMPARE(field<QLineEdit>(QStringLiteral("ftpHostKey"))->text(), sshd.fingerprint());
        QVERIFY2(
            text(QStringLiteral("checkResult")).contains(QStringLiteral("соединение зашифровано (SSH)")) ||
                text(QStringLiteral("checkResult")).contains(QStringLiteral("на сервере ещё нет")),
            qPrintable(text(QStringLiteral("checkResult"))));

        const QString other = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
        type(QStringLiteral("ftpHostKey"), other);
        QTest::mouseClick(field<QPushButton>(QStringLiteral("checkButton")), Qt::LeftButton);
        QVERIFY(checked.wait(30000));
        const QString changed = text(QStringLiteral("trustDetails"));
        QVERIFY2(changed.contains(QStringLiteral("Прежний ключ сервера: ") + other) &&
                     changed.contains(sshd.fingerprint()),
                 qPrintable(changed));
        QVERIFY(trust->isHidden());
    }

    // A key made in the window, its public line put where the server takes it, logs in with no
    // password anywhere.
    void keyMadeInTheWindowLogsIn() {
        SshTestServer sshd;
        if (!sshd.whyNot().isEmpty())
            QSKIP(qPrintable(sshd.whyNot()));
        QVERIFY(openOnSftp(sshd));
        type(QStringLiteral("ftpHostKey"), sshd.fingerprint());
        SettingsWindow* window = m_launcher->window();
        QSignalSpy made(window, &SettingsWindow::keyMade);
        QTest::mouseClick(field<QPushButton>(QStringLiteral("makeKey")), Qt::LeftButton);
        QVERIFY(made.wait(30000));
        QVERIFY(sshd.authorize(field<QLineEdit>(QStringLiteral("publicKey"))->text().toUtf8()));
        QSignalSpy checked(window, &SettingsWindow::checked);
        QTest::mouseClick(field<QPushButton>(QStringLiteral("checkButton")), Qt::LeftButton);
        QVERIFY(checked.wait(30000));
        // Logged in (the site's folder is made at the first upload, so a check may find none yet).
        const QString result = text(QStringLiteral("checkResult"));
        QVERIFY2(result.contains(QStringLiteral("соединение зашифровано (SSH)")) ||
                     result.contains(QStringLiteral("на сервере ещё нет")),
                 qPrintable(result));
        QVERIFY2(sshd.log().contains("Accepted publickey for washsftp"), sshd.log().right(600).constData());
    }

    // With no site and no saved port, the status line says what is missing and the window opens by
    // itself, once for this user.
    void firstStartOpensOnce() {
        m_rig->ini(QStringLiteral("SERVER"), QStringLiteral("Site"), QString());
        QVERIFY(m_rig->start());
        QCOMPARE(m_rig->model->panel(1), texts::setupNeeded);
        m_launcher = std::make_unique<SettingsLauncher>(*m_rig->terminal, *m_rig->form);
        m_launcher->setDeviceLister([] { return QList<SerialDevice>(); });
        QSignalSpy opened(m_launcher.get(), &SettingsLauncher::opened);
        m_launcher->offerAtFirstStart();
        QCOMPARE(opened.count(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(m_launcher->window()));
        m_launcher->window()->close();
        QTRY_VERIFY(!m_launcher->window());
        m_launcher->offerAtFirstStart();
        QCOMPARE(opened.count(), 1);
        QVERIFY(m_rig->terminal->settings().setupOffered());

        // Filled in from the main window's button: the status line has its say back.
        QTest::mouseClick(m_rig->find<QPushButton>(QStringLiteral("settingsButton")), Qt::LeftButton);
        QCOMPARE(opened.count(), 2);
        type(QStringLiteral("site"), QStringLiteral("moscow-05"));
        clickSave();
        QCOMPARE(m_rig->model->panel(1), texts::waiting);
    }

    void setUpStartOpensNothing() {
        QVERIFY(m_rig->start());
        QVERIFY(m_rig->model->panel(1) != texts::setupNeeded);
        m_launcher = std::make_unique<SettingsLauncher>(*m_rig->terminal, *m_rig->form);
        QSignalSpy opened(m_launcher.get(), &SettingsLauncher::opened);
        m_launcher->offerAtFirstStart();
        QCOMPARE(opened.count(), 0);
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
