// The outcomes' table against the servers owners meet, all run here: pyftpdlib (plain, FTPS with a
// trusted, a self-signed, an expired and another host's certificate, TLS required, a refusing, a
// silent and a write-refusing server), Debian's ProFTPD and vsftpd with TLS forced, and OpenSSH's
// sshd over SFTP. Every case is reached the way the settings window's check (AccountCheck) or an
// upload reaches it, and must come out as its outcome, with a sentence and a next step.
#include "publish/account_check.h"
#include "publish/publish_outcome.h"
#include "publish/server_certificate.h"
#include "support/certificate.h"
#include "support/ftp_test_server.h"
#include "support/ftps_test_servers.h"
#include "support/ssh_test_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

// Registers the enum with Qt's meta-type system, so the table's outcome column can hold it in a
// QVariant and QFETCH can read it back.
Q_DECLARE_METATYPE(PublishOutcome)

char* toString(PublishOutcome outcome) {
    // QTest looks for a toString overload to print a value in a failed comparison, and it frees
    // the buffer with delete[], so the name goes back as a qstrdup'd copy.
    return qstrdup(qPrintable(publishOutcomeName(outcome)));
}

namespace {

// Used by every row and by the trusted-certificate check. The silent server's row needs these
// timeouts to fire before the 30000 ms waits below give up.
const FtpTimeouts kShort{3, 3, 3, 0};

} // namespace

// Servers start only when a row first needs them and then stay up for later rows, kept in maps
// keyed by their kind. A server that cannot run here is created once and left in its map, so every
// row that needs it skips with the same reason.
class TestPublishOutcome : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // All of these files live in m_dir. The renewed pair is a second self-signed certificate, used
    // in place of a trusted one that the server has since replaced.
    QString m_cert, m_key, m_otherCert, m_otherKey, m_expiredCert, m_expiredKey, m_renewedCert, m_renewedKey;
    // Keyed by the kind after "pyftpdlib:", such as "tls" or "deny".
    std::map<QString, std::unique_ptr<FtpTestServer>> m_ftp;
    // Keyed by FtpsTestServer::name(kind); the rows also read it back by their server column to
    // get the reason for a skip.
    std::map<QString, std::unique_ptr<FtpsTestServer>> m_ftps;
    // Created at the first sshd row and shared by the rest.
    std::unique_ptr<SshTestServer> m_ssh;

    // The server of a kind, started at its first use and kept for the later cases.
    FtpTestServer& ftp(const QString& kind) {
        // operator[] inserts an empty pointer for a new kind, so the null test below starts each
        // kind's server only once.
        std::unique_ptr<FtpTestServer>& s = m_ftp[kind];
        if (!s) {
            QStringList args{QStringLiteral("--quick-refusal")};
            // "tls" and "tls-required" both present m_cert. A kind that no branch matches, such as
            // "plain", starts with only --quick-refusal.
            if (kind == u"tls" || kind == u"tls-required")
                args << QStringLiteral("--tls") << m_cert << m_key;
            if (kind == u"tls-required")
                args << QStringLiteral("--tls-required");
            if (kind == u"other-name")
                args << QStringLiteral("--tls") << m_otherCert << m_otherKey;
            if (kind == u"expired")
                args << QStringLiteral("--tls") << m_expiredCert << m_expiredKey;
            if (kind == u"renewed")
                args << QStringLiteral("--tls") << m_renewedCert << m_renewedKey;
            if (kind == u"dead")
                args << QStringLiteral("--dead");
            if (kind == u"deny")
                args << QStringLiteral("--deny") << QStringLiteral("wash.html");
            // Not checked here: callers verify isRunning() themselves.
            s = std::make_unique<FtpTestServer>(args);
        }
        return *s;
    }
    // Null when whyNot() is non-empty. The object still stays in the map, so later rows do not
    // start it again.
    FtpsTestServer* ftps(FtpsTestServer::Kind kind) {
        std::unique_ptr<FtpsTestServer>& s = m_ftps[FtpsTestServer::name(kind)];
        if (!s)
            s = std::make_unique<FtpsTestServer>(kind, m_cert, m_key);
        return s->whyNot().isEmpty() ? s.get() : nullptr;
    }
    // Writes the bytes into m_dir and returns the path either way, even if the file could not be
    // opened.
    QString local(const QString& name, const QByteArray& bytes) {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        return f.fileName();
    }

private Q_SLOTS:
    // Builds every certificate the rows serve or trust before any server starts, because servers
    // are started with these paths.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_cert = m_dir.filePath(QStringLiteral("server.pem"));
        m_key = m_dir.filePath(QStringLiteral("server.key"));
        m_otherCert = m_dir.filePath(QStringLiteral("other.pem"));
        m_otherKey = m_dir.filePath(QStringLiteral("other.key"));
        m_expiredCert = m_dir.filePath(QStringLiteral("expired.pem"));
        m_expiredKey = m_dir.filePath(QStringLiteral("expired.key"));
        // RSA: vsftpd takes no other key.
        QVERIFY(runTool(QStringLiteral("openssl"),
                        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=washterm test"),
                         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                         QStringLiteral("-keyout"), m_key, QStringLiteral("-out"), m_cert}));
        // Made for DNS:other.example, so it cannot match 127.0.0.1. This gives the wrong-host
        // outcome and the "выдан для other.example" problem.
        QVERIFY(makeSelfSignedCertificate(m_otherCert, m_otherKey, QStringLiteral("DNS:other.example")));
        // Gives the expired outcome and the expiry problem text.
        QVERIFY(makeExpiredCertificate(m_dir.path(), m_expiredCert, m_expiredKey));
        m_renewedCert = m_dir.filePath(QStringLiteral("renewed.pem"));
        m_renewedKey = m_dir.filePath(QStringLiteral("renewed.key"));
        // A key pair apart from m_cert, so a server showing it differs from the copy of m_cert
        // kept as trusted in the "kept" row.
        QVERIFY(makeSelfSignedCertificate(m_renewedCert, m_renewedKey));
        // The servers' unprivileged users read the certificate and key.
        for (const QString& f : {m_dir.path(), m_cert, m_key})
            QFile::setPermissions(f, QFile::permissions(f) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    // Each row picks a server, the client's TLS mode, what it trusts, the password, and whether an
    // account check or an upload reaches the outcome.
    void table_data() {
        QTest::addColumn<QString>("server");   // pyftpdlib:<kind>, proftpd, vsftpd, sshd, none
        QTest::addColumn<QString>("tls");      // off, try, require
        QTest::addColumn<QString>("trust");    // CA file: "", cert, other, expired; sshd: "", known, other
        QTest::addColumn<QString>("password"); // right, wrong
        QTest::addColumn<QString>("what");     // check (a listing of folder), upload
        QTest::addColumn<QString>("folder");
        QTest::addColumn<PublishOutcome>("outcome");
        using O = PublishOutcome;
        // clang-format off
        QTest::newRow("plain server") << "pyftpdlib:plain" << "try" << "" << "right" << "check" << "/" << O::Passed;
        QTest::newRow("FTPS, certificate trusted") << "pyftpdlib:tls" << "require" << "cert" << "right" << "check" << "/" << O::PassedTls;
        // With TLS on "try" and no CA file, the self-signed certificate has to come out as
        // untrusted, not as a pass.
        QTest::newRow("FTPS, self-signed certificate") << "pyftpdlib:tls" << "try" << "" << "right" << "check" << "/" << O::CertificateUntrusted;
        QTest::newRow("FTPS, expired certificate") << "pyftpdlib:expired" << "require" << "expired" << "right" << "check" << "/" << O::CertificateExpired;
        QTest::newRow("FTPS, another host's certificate") << "pyftpdlib:other-name" << "require" << "other" << "right" << "check" << "/" << O::CertificateWrongHost;
        // "kept" trusts a copy of m_cert stored in the trusted-certificates folder, while the
        // renewed server shows another certificate.
        QTest::newRow("FTPS, trusted certificate replaced") << "pyftpdlib:renewed" << "require" << "kept" << "right" << "check" << "/" << O::CertificateChanged;
        // The two TLS mismatches are told apart: a client with TLS off meets a server that
        // requires it, and the next row turns the case around.
        QTest::newRow("TLS off, server requires it") << "pyftpdlib:tls-required" << "off" << "" << "right" << "check" << "/" << O::TlsRequired;
        QTest::newRow("TLS required, plain server") << "pyftpdlib:plain" << "require" << "" << "right" << "check" << "/" << O::TlsUnavailable;
        QTest::newRow("password refused") << "pyftpdlib:plain" << "off" << "" << "wrong" << "check" << "/" << O::LoginRefused;
        // "none" matches no server branch in table(), so the port stays 1 and nothing listens
        // there on 127.0.0.1.
        QTest::newRow("nothing listening") << "none" << "try" << "" << "right" << "check" << "/" << O::Unreachable;
        QTest::newRow("server silent") << "pyftpdlib:dead" << "try" << "" << "right" << "check" << "/" << O::Timeout;
        // The check lists a folder that does not exist; its message must call it not made yet, not
        // a fault.
        QTest::newRow("folder not there") << "pyftpdlib:plain" << "off" << "" << "right" << "check" << "/wash/nowhere" << O::FolderUnreadable;
        // The upload path: the deny server refuses wash.html, which must read as a folder that
        // cannot be written.
        QTest::newRow("upload refused by the server") << "pyftpdlib:deny" << "off" << "" << "right" << "upload" << "/wash/s" << O::FolderNotWritable;
        QTest::newRow("ProFTPD, TLS off") << "proftpd" << "off" << "" << "right" << "check" << "/" << O::TlsRequired;
        QTest::newRow("ProFTPD, self-signed certificate") << "proftpd" << "require" << "" << "right" << "check" << "/" << O::CertificateUntrusted;
        QTest::newRow("ProFTPD, certificate trusted") << "proftpd" << "require" << "cert" << "right" << "check" << "/" << O::PassedTls;
        QTest::newRow("ProFTPD, password refused") << "proftpd" << "require" << "cert" << "wrong" << "check" << "/" << O::LoginRefused;
        QTest::newRow("vsftpd, TLS off") << "vsftpd" << "off" << "" << "right" << "check" << "/" << O::TlsRequired;
        QTest::newRow("vsftpd, certificate trusted") << "vsftpd" << "require" << "cert" << "right" << "check" << "/" << O::PassedTls;
        // For sshd the TLS column is unused. known_hosts points at a file this test never writes,
        // so without a HostKey the key is unknown.
        QTest::newRow("sshd, host key unknown") << "sshd" << "off" << "" << "right" << "check" << "/" << O::HostKeyUnknown;
        // "other" sets a fixed HostKey fingerprint that the row expects to differ from the
        // server's, so the key reads as changed.
        QTest::newRow("sshd, host key changed") << "sshd" << "off" << "other" << "right" << "check" << "/" << O::HostKeyChanged;
        QTest::newRow("sshd, host key known") << "sshd" << "off" << "known" << "right" << "check" << "/" << O::PassedSsh;
        QTest::newRow("sshd, password refused") << "sshd" << "off" << "known" << "wrong" << "check" << "/" << O::LoginRefused;
        // clang-format on
    }
    void table() {
        QFETCH(QString, server);
        QFETCH(QString, tls);
        QFETCH(QString, trust);
        QFETCH(QString, password);
        QFETCH(QString, what);
        QFETCH(QString, folder);
        QFETCH(PublishOutcome, outcome);

        // Port 1 and the pyftpdlib login are defaults; the server branches below replace the port
        // and, for ProFTPD, vsftpd and sshd, the login.
        FtpAccount account{QStringLiteral("127.0.0.1"), 1, QLatin1String(FtpTestServer::kUser),
                           QLatin1String(FtpTestServer::kPassword)};
        // Any TLS value other than off or require means Try. Trust "" gives no CA file, and for
        // sshd the "other" value picks m_otherCert until it is cleared below.
        FtpOptions options(tls == u"off"       ? FtpTls::Off
                           : tls == u"require" ? FtpTls::Require
                                               : FtpTls::Try,
                           trust == u"cert" || trust == u"kept" ? m_cert
                           : trust == u"other"                  ? m_otherCert
                           : trust == u"expired"                ? m_expiredCert
                                                                : QString(),
                           kShort);
        // Carries what publishOutcome and outcomeMessage need beyond the result: folder, check or
        // upload, SFTP, trusted fingerprint and address.
        OutcomeContext context;
        // Overrides the CA file chosen above with a file in the trusted folder, the way one kept
        // from the window would be stored.
        if (trust == u"kept") {
            // The certificate the owner trusted in the window, and the server has another now.
            QVERIFY(QDir().mkpath(trustedCertificatesFolder()));
            options.caFile = trustedCertificatesFolder() + QStringLiteral("/127.0.0.1-kept.pem");
            // QFile::copy will not overwrite an existing file, so a copy left by an earlier run is
            // removed first.
            QFile::remove(options.caFile);
            QVERIFY(QFile::copy(m_cert, options.caFile));
            // The message for a changed certificate must name this fingerprint; a ':' in it shows
            // a fingerprint was read.
            context.trustedCertificate = trustedFingerprint(options.caFile);
            QVERIFY(context.trustedCertificate.contains(u':'));
        }
        context.folder = folder;
        context.check = what == u"check";
        if (server.startsWith(u"pyftpdlib:")) {
            // section(u':', 1) turns "pyftpdlib:tls-required" into "tls-required".
            FtpTestServer& s = ftp(server.section(u':', 1));
            QVERIFY(s.isRunning());
            account.port = s.port();
        } else if (server == u"proftpd" || server == u"vsftpd") {
            const auto kind =
                server == u"proftpd" ? FtpsTestServer::Kind::Proftpd : FtpsTestServer::Kind::Vsftpd;
            FtpsTestServer* s = ftps(kind);
            if (!s)
                QSKIP(qPrintable(m_ftps[server]->whyNot()));
            account.port = s->port();
            account.user = s->user();
            account.password = QLatin1String(FtpsTestServer::kPassword);
        } else if (server == u"sshd") {
            if (!m_ssh)
                m_ssh = std::make_unique<SshTestServer>();
            if (!m_ssh->whyNot().isEmpty())
                QSKIP(qPrintable(m_ssh->whyNot()));
            account.port = m_ssh->port();
            account.user = QLatin1String(SshTestServer::kUser);
            account.password = QLatin1String(SshTestServer::kPassword);
            options.protocol = FtpProtocol::Sftp;
            // For SFTP a CA file means nothing. The "other" trust value would otherwise still hold
            // m_otherCert from above.
            options.caFile.clear();
            options.knownHosts = m_dir.filePath(QStringLiteral("known_hosts-empty"));
            if (trust == u"known")
                options.hostKey = m_ssh->fingerprint();
            else if (trust == u"other")
                options.hostKey = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
            // Lets the context judge the result as SFTP rather than FTP.
            context.sftp = true;
        }
        if (password == u"wrong")
            account.password = QStringLiteral("wrong-pw-3f9");
        context.where = QStringLiteral("127.0.0.1:%1").arg(account.port);

        FtpFileResult result;
        // A check goes through AccountCheck on the given folder. Otherwise a one-file FtpSession
        // upload stands in for the upload cycle.
        if (what == u"check") {
            AccountCheck check;
            QSignalSpy finished(&check, &AccountCheck::finished);
            check.start(account, options, folder);
            QVERIFY(finished.wait(30000));
            // The first argument of the first emission.
            result = finished[0][0].value<FtpFileResult>();
        } else {
            FtpSession session(account, options);
            QList<FtpFileResult> results;
            // The per-file results come through fileFinished; exactly one file is sent, so exactly
            // one result is expected.
            connect(&session, &FtpSession::fileFinished, this,
                    [&results](const FtpFileResult& r) { results << r; });
            QSignalSpy finished(&session, &FtpSession::finished);
            session.start(
                {{local(QStringLiteral("wash.html"), "page"), folder + QStringLiteral("/wash.html")}});
            QVERIFY(finished.wait(30000));
            QCOMPARE(results.size(), 1);
            result = results[0];
        }
        // Computed once and used both in the failure text and in the checks below.
        const QString message = outcomeMessage(result, context);
        // On failure it prints, for example, the failure name, the detail in brackets, then the
        // message.
        QVERIFY2(publishOutcome(result, context) == outcome,
                 qPrintable(ftpFailureName(result.failure) + u'(' + result.detail + QStringLiteral("): ") +
                            message));
        // The table's sentence and next step, and never the password, whatever the server echoed.
        const OutcomeWords words = outcomeWords(outcome, context, result);
        QVERIFY(!words.sentence.isEmpty());
        // The message opens with the table's sentence and contains its next step.
        QVERIFY2(message.startsWith(words.sentence) && message.contains(words.nextStep), qPrintable(message));
        QVERIFY(!message.contains(account.password));
        // Everything but success and a host key's refusal says where the server's words are.
        const bool passed = outcome == PublishOutcome::Passed || outcome == PublishOutcome::PassedTls ||
                            outcome == PublishOutcome::PassedSsh;
        // A next step is absent exactly for PassedTls and PassedSsh. A plain pass is still
        // expected to carry one.
        QCOMPARE(words.nextStep.isEmpty(),
                 outcome == PublishOutcome::PassedTls || outcome == PublishOutcome::PassedSsh);
        // Only sshd rows reach these outcomes, so m_ssh is set here. The server's key must be
        // named exactly once.
        if (outcome == PublishOutcome::HostKeyUnknown || outcome == PublishOutcome::HostKeyChanged)
            QCOMPARE(message.count(m_ssh->fingerprint()), 1);
        // A changed key names the old one too, which here is the HostKey the row configured.
        if (outcome == PublishOutcome::HostKeyChanged)
            QVERIFY(message.contains(options.hostKey));
        if (outcome == PublishOutcome::CertificateChanged)
            QVERIFY(message.contains(context.trustedCertificate));
        // A site's folder not made yet is no fault: the first upload makes it.
        if (outcome == PublishOutcome::FolderUnreadable)
            QVERIFY2(message.contains(QStringLiteral("папки /wash/nowhere на сервере ещё нет")),
                     qPrintable(message));
        // Every other failure must quote the server's own words after ": ", and the result must
        // carry them in detail.
        if (!passed && outcome != PublishOutcome::HostKeyUnknown && outcome != PublishOutcome::HostKeyChanged)
            QVERIFY2(message.contains(u": ") && !result.detail.isEmpty(), qPrintable(message));
    }

    // An untrusted certificate is fetched for the owner to see (over a connection that carries no
    // login of the owner's), judged, and once kept as the CA file the account verifies against it.
    void certificateShownThenTrusted_data() {
        QTest::addColumn<QString>("server");
        // server, other or expired, mapped to m_cert, m_otherCert or m_expiredCert below.
        QTest::addColumn<QString>("cert");    // the file the server shows
        // Empty means the certificate may be trusted, and the row goes on to store it and log in
        // with it.
        QTest::addColumn<QString>("problem"); // why it must not be trusted; empty: it may be
        // clang-format off
        QTest::newRow("pyftpdlib, self-signed") << "pyftpdlib:tls" << "server" << "";
        QTest::newRow("pyftpdlib, expired") << "pyftpdlib:expired" << "expired" << "срок его действия истёк 02.01.2020";
        QTest::newRow("pyftpdlib, another host's") << "pyftpdlib:other-name" << "other" << "он выдан для other.example, а не для 127.0.0.1";
        QTest::newRow("ProFTPD, self-signed") << "proftpd" << "server" << "";
        // clang-format on
    }
    void certificateShownThenTrusted() {
        QFETCH(QString, server);
        QFETCH(QString, cert);
        QFETCH(QString, problem);
        FtpAccount account{QStringLiteral("127.0.0.1"), 1, QLatin1String(FtpTestServer::kUser),
                           QLatin1String(FtpTestServer::kPassword)};
        // Stays null for ProFTPD, whose command log is not read, so the check for no leak over the
        // fetch connection covers pyftpdlib only.
        FtpTestServer* pyftpd = nullptr;
        if (server.startsWith(u"pyftpdlib:")) {
            pyftpd = &ftp(server.section(u':', 1));
            QVERIFY(pyftpd->isRunning());
            account.port = pyftpd->port();
        } else {
            FtpsTestServer* s = ftps(FtpsTestServer::Kind::Proftpd);
            if (!s)
                QSKIP(qPrintable(m_ftps[server]->whyNot()));
            account.port = s->port();
            account.user = s->user();
            account.password = QLatin1String(FtpsTestServer::kPassword);
        }
        // Only commands logged after this point belong to the fetch.
        const qsizetype logged = pyftpd ? pyftpd->commandLog().size() : 0;
        // Fetches the certificate from host and port alone; no account is passed.
        CertificateFetch fetch;
        QSignalSpy fetched(&fetch, &CertificateFetch::finished);
        fetch.start(account.host, account.port);
        QVERIFY(fetched.wait(30000));
        const auto shown = fetched[0][0].value<ServerCertificate>();
        // An empty PEM means nothing was fetched; the error then explains why.
        QVERIFY2(!shown.pem.isEmpty(), qPrintable(shown.error));
        const QString file = cert == u"server" ? m_cert : cert == u"other" ? m_otherCert : m_expiredCert;
        QByteArray fingerprint;
        // openssl prints a line like "SHA256 Fingerprint=AB:CD:..."; the part after '=' must equal
        // what the fetch reports.
        QVERIFY(runTool(QStringLiteral("openssl"),
                        {QStringLiteral("x509"), QStringLiteral("-in"), file, QStringLiteral("-noout"),
                         QStringLiteral("-fingerprint"), QStringLiteral("-sha256")},
                        {}, &fingerprint));
        QCOMPARE(shown.sha256, QString::fromLatin1(fingerprint.trimmed()).section(u'=', 1));
        // Every certificate in this table is expected to be self-signed, so the description must
        // say so.
        QVERIFY(shown.selfSigned());
        // Judged at the current UTC time against the host that was dialed. It is empty exactly
        // when the row may go on to trust it.
        QCOMPARE(certificateProblem(shown, account.host, QDateTime::currentDateTimeUtc()), problem);
        const QString described = describeCertificate(shown);
        QVERIFY2(described.contains(shown.sha256) && described.contains(QStringLiteral("самоподписанный")),
                 qPrintable(described));
        // Nothing of the owner's went over the fetch's connection.
        if (pyftpd) {
            // None of the owner's user name, uploads or listings may appear after the offset taken
            // above.
            const QString since = pyftpd->commandLog().mid(logged).join(u'\n');
            QVERIFY2(!since.contains(QLatin1String(FtpTestServer::kUser)) &&
                         !since.contains(QStringLiteral("STOR")) && !since.contains(QStringLiteral("LIST")),
                     qPrintable(since));
        }
        // A certificate with a problem is never stored.
        if (!problem.isEmpty())
            return;
        // The stored copy goes into the trusted-certificates folder. A Require check with it as
        // the CA file must then log in with the connection secured.
        const QString kept = storeTrustedCertificate(shown, account.host, account.port);
        QVERIFY(kept.startsWith(trustedCertificatesFolder()));
        AccountCheck check;
        QSignalSpy finished(&check, &AccountCheck::finished);
        check.start(account, FtpOptions(FtpTls::Require, kept, kShort), QStringLiteral("/"));
        QVERIFY(finished.wait(30000));
        const auto result = finished[0][0].value<FtpFileResult>();
        QVERIFY2(result.failure == FtpFailure::None && result.secured, qPrintable(result.detail));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPublishOutcome)
#include "test_publish_outcome.moc"
