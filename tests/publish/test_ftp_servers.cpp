// The upload cycle of the terminal's core publishing to the servers owners rent, run here from
// Debian's packages: ProFTPD and vsftpd with TLS forced and their defaults, OpenSSH's sshd over SFTP,
// and the pyftpdlib server refusing renames as Windows does. Three uploads in a row each, every page
// on the server equal to the local file, no temporary file left, no upload failure in the error log.
#include "base/cp1251.h"
#include "publish/ftp_account.h"
#include "support/certificate.h"
#include "support/core_rig.h"
#include "support/ftp_test_server.h"
#include "support/ftps_test_servers.h"
#include "support/ssh_test_server.h"
#include "web/pages.h"
#include "window/status_texts.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(FtpsTestServer::Kind)

namespace {

const QString kSite = QStringLiteral("site1");

QStringList temporaryFiles(const QString& folder) {
    return QDir(folder).entryList(QStringList{QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestFtpServers : public QObject {
    Q_OBJECT
    QTemporaryDir m_certs;
    QString m_cert;
    QString m_key;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<CoreRig> m_rig;

    Core& core() { return *m_rig->core; }
    UploadCycle& cycle() { return m_rig->core->upload; }

    // config.ini's [FTP] and the netrc entry for an account on 127.0.0.1; the options are taken
    // from config.ini as the program takes them at start.
    void configure(int port, const QString& user, const QByteArray& password,
                   const QList<std::pair<QString, QString>>& more = {}) {
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(port));
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("User"), user);
        for (const auto& [key, value] : more)
            m_rig->setConfig(QStringLiteral("FTP"), key, value);
        QFile netrc(m_home->filePath(QStringLiteral(".netrc")));
        QVERIFY(netrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        netrc.write("machine 127.0.0.1 login " + user.toUtf8() + " password " + password + "\n");
        netrc.close();
        QVERIFY(netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        core().settings.noteSecretsChanged(); // the netrc, as the file watcher would tell it
        FtpOptions options = ftpOptionsFor(core().settings.ftp());
        options.timeouts = FtpTimeouts{5, 5, 5, 0};
        cycle().setFtpOptions(options);
    }
    // One upload from the button; how many files went of how many.
    std::pair<int, int> upload() {
        QSignalSpy finished(&cycle(), &UploadCycle::uploadFinished);
        cycle().publishNow();
        if (!finished.wait(30000))
            return {-1, -1};
        const auto report = finished[0][0].value<UploadReport>();
        return {report.filesConfirmed, report.files};
    }
    QByteArray local(const QString& name) const {
        QFile f(m_rig->file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray journal() const {
        QByteArray all;
        for (const QFileInfo& f :
             QDir(m_rig->file(QStringLiteral("LOG")))
                 .entryInfoList(QStringList{QStringLiteral("events-*.csv")}, QDir::Files)) {
            QFile file(f.filePath());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
    QByteArray errorLog() const {
        QFile f(m_rig->file(QStringLiteral("ErrorLog.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Three uploads in a row, the counts changing between them so that every page changes: every
    // file whole and current on the server each time, nothing temporary left.
    void threeUploads(const std::function<QString(const QString&)>& onServer) {
        const QStringList names = pages::files + QStringList{QStringLiteral("wash.json")};
        const qsizetype logged = errorLog().size();
        for (int n = 1; n <= 3; ++n) {
            core().state.setSite(kSite, QStringLiteral("127.0.0.1"));
            m_rig->now = m_rig->now.addSecs(61);
            const auto [sent, total] = upload();
            QCOMPARE(total, int(names.size()));
            QVERIFY2(sent == total, qPrintable(texts::statusText(core().state.status())));
            for (const QString& name : names) {
                QFile remote(onServer(QStringLiteral("/wash/") + kSite + u'/' + name));
                QVERIFY2(remote.open(QIODevice::ReadOnly), qPrintable(remote.fileName()));
                QCOMPARE(remote.readAll(), local(name));
            }
            QCOMPARE(temporaryFiles(QFileInfo(onServer(QStringLiteral("/wash/") + kSite + u'/')).path()),
                     QStringList());
        }
        QVERIFY2(!errorLog().mid(logged).contains("Отправлено файлов"), errorLog().constData());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_certs.isValid());
        m_cert = m_certs.filePath(QStringLiteral("server.pem"));
        m_key = m_certs.filePath(QStringLiteral("server.key"));
        QVERIFY(
            makeSelfSignedCertificate(m_cert, m_key, QStringLiteral("IP:127.0.0.1"), 2, CertificateKey::Rsa));
        // The servers' unprivileged users read the certificate and key.
        QFile::setPermissions(m_certs.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ExeOther);
    }
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toLocal8Bit());
        m_rig = std::make_unique<CoreRig>();
        core().state.setSite(kSite, QStringLiteral("127.0.0.1"));
    }
    void cleanup() { m_rig.reset(); }

    // Both insist on TLS session reuse for every data connection; each of the four files of each
    // upload arrives, with the certificate trusted only through CAFile.
    void ftpsServer_data() {
        QTest::addColumn<FtpsTestServer::Kind>("kind");
        // clang-format off
        QTest::newRow("ProFTPD, TLSRequired on") << FtpsTestServer::Kind::Proftpd;
        QTest::newRow("vsftpd, ssl_enable and force_local_*_ssl") << FtpsTestServer::Kind::Vsftpd;
        // clang-format on
    }
    void ftpsServer() {
        QFETCH(FtpsTestServer::Kind, kind);
        FtpsTestServer server(kind, m_cert, m_key);
        if (!server.whyNot().isEmpty())
            QSKIP(qPrintable(server.whyNot()));
        configure(server.port(), server.user(), FtpsTestServer::kPassword,
                  {{QStringLiteral("TLS"), QStringLiteral("require")}, {QStringLiteral("CAFile"), m_cert}});
        threeUploads([&server](const QString& remote) { return server.path(remote); });
        QVERIFY(!server.log().contains(FtpsTestServer::kPassword));
    }

    // A server that will not rename onto an existing file: from the second upload on the old page is
    // deleted just before the rename; the journal says once how the server is served.
    void windowsRenameRules() {
        FtpTestServer server({QStringLiteral("--windows-rename")});
        QVERIFY(server.isRunning());
        configure(server.port(), QLatin1String(FtpTestServer::kUser), FtpTestServer::kPassword,
                  {{QStringLiteral("TLS"), QStringLiteral("off")}});
        threeUploads([&server](const QString& remote) { return server.path(remote); });
        QCOMPARE(journal().count("upload-handling"), 1);
        QVERIFY(journal().contains(ftpRenameModeNote(FtpRenameMode::DeleteThenRename).toUtf8()));
        QVERIFY(!journal().contains("upload-failed"));
    }

    // SFTP set up in config.ini: a server whose key is not known is refused with a status that names
    // the key and says where to trust it; the error log, the journal and the alert say in words what
    // is wrong, with the key, once for the outage. A HostKey of another key is a changed key, said
    // with both. Trusted by HostKey, the pages go up.
    void sftpTrustedByHostKey() {
        SshTestServer server;
        if (!server.whyNot().isEmpty())
            QSKIP(qPrintable(server.whyNot()));
        // The alert goes by mail to a server that is not there: it waits in the outbox.
        m_rig->setConfig(QStringLiteral("ALERTS"), QStringLiteral("After"), QStringLiteral("1"));
        m_rig->setConfig(QStringLiteral("MAIL"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        m_rig->setConfig(QStringLiteral("MAIL"), QStringLiteral("Port"), QString::number(freeLocalPort()));
        m_rig->setConfig(QStringLiteral("MAIL"), QStringLiteral("TLS"), QStringLiteral("off"));
        m_rig->setConfig(QStringLiteral("MAIL"), QStringLiteral("To"), QStringLiteral("owner@wash.example"));
        configure(server.port(), QLatin1String(SshTestServer::kUser), SshTestServer::kPassword,
                  {{QStringLiteral("Protocol"), QStringLiteral("sftp")}});
        for (int n = 0; n < 3; ++n) {
            m_rig->now = m_rig->now.addSecs(30);
            const auto [sent, total] = upload();
            QCOMPARE(sent, 0);
            QCOMPARE(total, 4);
            core().alerts.tick();
        }
        QVERIFY(core().state.status().isUpload(UploadStatus::Kind::HostKeyUnknown));
        const QString status = texts::statusText(core().state.status());
        // In words, with where to trust it: the window's field, not a file.
        QVERIFY2(status.contains(server.fingerprint()) &&
                     status.contains(QStringLiteral("«Доверять этому ключу»")) &&
                     !status.contains(QStringLiteral("[FTP]")),
                 qPrintable(status));
        QVERIFY(!QFileInfo::exists(server.path(QStringLiteral("/wash/") + kSite)));
        const QString unknown =
            QStringLiteral("предъявил ключ, которого программа ещё не знает: ") + server.fingerprint();
        const QString log = cp1251::decode(errorLog());
        QCOMPARE(log.count(unknown), 1);
        QCOMPARE(log.count(server.fingerprint()), 1);
        const QString events = QString::fromUtf8(journal());
        QCOMPARE(events.count(QStringLiteral("upload-failed")), 1);
        QCOMPARE(events.count(unknown), 1);
        Outbox& mail = core().alerts.outbox(QStringLiteral("mail"));
        QCOMPARE(mail.size(), 1);
        const std::optional<OutboxItem> alert = mail.oldest();
        QVERIFY(alert);
        QVERIFY2(alert->alert.text.contains(unknown), qPrintable(alert->alert.text));
        QCOMPARE(alert->alert.text.count(server.fingerprint()), 1);

        const QString other = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
        configure(server.port(), QLatin1String(SshTestServer::kUser), SshTestServer::kPassword,
                  {{QStringLiteral("HostKey"), other}});
        for (int n = 0; n < 2; ++n)
            QCOMPARE(upload().first, 0);
        QVERIFY(core().state.status().isUpload(UploadStatus::Kind::HostKeyChanged));
        QCOMPARE(cp1251::decode(errorLog())
                     .count(QStringLiteral("изменился: был ") + other + QStringLiteral(", теперь ") +
                            server.fingerprint()),
                 1);

        configure(server.port(), QLatin1String(SshTestServer::kUser), SshTestServer::kPassword,
                  {{QStringLiteral("HostKey"), server.fingerprint()}});
        threeUploads([&server](const QString& remote) { return server.path(remote); });
        QVERIFY(!server.log().contains(SshTestServer::kPassword));
        for (const QByteArray& text : {journal(), errorLog()})
            QVERIFY(!text.contains(SshTestServer::kPassword));
    }
};

QTEST_GUILESS_MAIN(TestFtpServers)
#include "test_ftp_servers.moc"
