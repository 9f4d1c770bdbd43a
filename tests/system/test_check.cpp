// `washterm --check`, the real executable without a display, against a real pyftpdlib server: the
// saved account's check in the owner's words, status 0 only when it passed, and nothing written: no
// file in the program folder but config.ini, the netrc as it was.
#include "base/mod_ini.h"
#include "support/certificate.h"
#include "support/ftp_test_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Each row runs a copy of the real executable from a temporary folder shared by every row, against
// one plain and one TLS FTP server that live for the whole test case. Between rows, init() clears
// only the home folder and config.ini.
class TestCheck : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<FtpTestServer> m_server;
    // Started with the certificate and key made in initTestCase, so the TLS row sees a server
    // whose certificate nothing trusts.
    std::unique_ptr<FtpTestServer> m_tlsServer; // with a self-signed certificate

    // The executable is copied into m_dir, so m_dir is the program folder the run would write
    // into.
    QString exe() const { return m_dir.filePath(QStringLiteral("washterm")); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString configIni() const { return m_dir.filePath(QStringLiteral("config.ini")); }
    QString netrc() const { return home() + QStringLiteral("/.netrc"); }

    // The snapshot is recursive and includes hidden entries, so it also covers the home folder,
    // the netrc and the certificates. Sorting makes two snapshots equal whenever they hold the
    // same paths, whatever order the iterator visits them in.
    QStringList folderEntries() const {
        QStringList found;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(m_dir.path()).relativeFilePath(it.next());
        found.sort();
        return found;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(WASHTERM_BIN_DIR "/washterm"), exe()));
        m_server = std::make_unique<FtpTestServer>(QStringList{QStringLiteral("--quick-refusal")});
        QVERIFY(m_server->isRunning());
        // The "passes" row sets Site to site1 and expects /wash/site1 to be read, so that folder
        // must already exist on the server.
        QVERIFY(QDir(m_server->root()).mkpath(QStringLiteral("wash/site1")));
        const QString cert = m_dir.filePath(QStringLiteral("certs/server.pem"));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("certs")));
        QVERIFY(makeSelfSignedCertificate(cert, m_dir.filePath(QStringLiteral("certs/server.key"))));
        m_tlsServer = std::make_unique<FtpTestServer>(
            QStringList{QStringLiteral("--tls"), cert, m_dir.filePath(QStringLiteral("certs/server.key"))});
        QVERIFY(m_tlsServer->isRunning());
    }
    // Removing home and config.ini before each row means a row never inherits a netrc or FTP
    // settings from the row before it.
    void init() {
        QDir(home()).removeRecursively();
        QFile::remove(configIni());
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("home")));
    }

    void check_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("password"); // in the netrc; empty: no netrc
        // The port column is encoded: 0 means the plain server's port, -1 means the TLS server's
        // port, and any positive value is written as-is. The "nothing listening" row uses this to
        // point at port 1.
        QTest::addColumn<int>("port");         // 0: the server's, -1: the TLS server's
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        const QString right = QLatin1String(FtpTestServer::kPassword);
        const QStringList check{QStringLiteral("--check")};
        // clang-format off
        QTest::newRow("passes") << check << right << 0 << 0 << "вход выполнен, папка /wash/site1 прочитана; соединение не зашифровано";
        QTest::newRow("password refused") << check << "wrong-pw-81" << 0 << 1 << "отклонил имя пользователя или пароль: 530";
        QTest::newRow("no password") << check << "" << 0 << 1 << "Нет пароля для 127.0.0.1: введите его в поле «Пароль» на странице «Публикация»";
        QTest::newRow("nothing listening") << check << right << 1 << 1 << "Сервер 127.0.0.1:1 недоступен";
        QTest::newRow("self-signed certificate") << check << right << -1 << 1 << "Отпечаток SHA-256: ";
        QTest::newRow("test message, no channel") << (check + QStringList{QStringLiteral("--send-test")}) << right << 0 << 1 << "Оповещения: Не задан ни один канал";
        // clang-format on
    }
    void check() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, password);
        QFETCH(int, port);
        PutIniValue(configIni(), QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("site1"));
        PutIniValue(configIni(), QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        // Example: port 1 writes "1", port -1 writes the TLS server's port, and port 0 writes the
        // plain server's port.
        PutIniValue(configIni(), QStringLiteral("FTP"), QStringLiteral("Port"),
                    QString::number(port > 0   ? port
                                    : port < 0 ? m_tlsServer->port()
                                               : m_server->port()));
        PutIniValue(configIni(), QStringLiteral("FTP"), QStringLiteral("User"),
                    QLatin1String(FtpTestServer::kUser));
        // Only the row aimed at the TLS server asks for TLS; every other row turns it off.
        PutIniValue(configIni(), QStringLiteral("FTP"), QStringLiteral("TLS"),
                    port < 0 ? QStringLiteral("require") : QStringLiteral("off"));
        QByteArray netrcBytes;
        // An empty password means no netrc is written, which gives the "no password" row its
        // message.
        if (!password.isEmpty()) {
            QFile f(netrc());
            QVERIFY(f.open(QIODevice::WriteOnly));
            netrcBytes = "machine 127.0.0.1 login " + QByteArray(FtpTestServer::kUser) + " password " +
                         password.toUtf8() + "\n";
            f.write(netrcBytes);
            f.close();
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        // The snapshot is taken after config.ini and the netrc are written, so the later
        // comparison catches only what the run itself adds or removes.
        const QStringList before = folderEntries();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Display variables are removed so that --check is proven to run without a window system.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        // Pointing HOME and the XDG folders into m_dir means the netrc is read from there. It also
        // means any per-user file the run writes lands where folderEntries() sees it.
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(exe(), arguments);
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QFETCH(QString, said);
        // The expected text is matched as a substring. On failure, stdout and stderr are both
        // printed.
        QVERIFY2(out.contains(said), qPrintable(out + QString::fromLocal8Bit(p.readAllStandardError())));
        // Whatever the outcome, the password must never be echoed.
        QVERIFY(!out.contains(QLatin1String(FtpTestServer::kPassword)));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QTEST(p.exitCode(), "status");
        // Nothing saved, nothing trusted: the program folder and the home as they were.
        QCOMPARE(folderEntries(), before);
        // The netrc must still hold the exact bytes written above: the check neither rewrites it
        // nor adds trust to it.
        if (!password.isEmpty()) {
            QFile f(netrc());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), netrcBytes);
        }
    }
};

QTEST_GUILESS_MAIN(TestCheck)
#include "test_check.moc"
