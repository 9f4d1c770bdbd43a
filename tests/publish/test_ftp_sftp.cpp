// FtpSession over SFTP against Debian's OpenSSH server (sshd -f on a port of 127.0.0.1): the host key
// verified against known_hosts or a HostKey fingerprint, an unknown or changed key refused and told
// apart, password and private-key logins, and whole pages cycle after cycle with no temporary file left,
// with and without compression.
#include "publish/ftp_session.h"
#include "support/ftp_session_run.h"
#include "support/page_bytes.h"
#include "support/ssh_test_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

QStringList temporaryFiles(const QString& folder) {
    return QDir(folder).entryList(QStringList{QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestFtpSftp : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SshTestServer> m_server;
    QTemporaryDir m_local;
    int m_folders = 0;

    QString freshFolder() { return QStringLiteral("/wash/case%1").arg(++m_folders); }
    QString localFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_local.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        return path;
    }
    QString knownHosts(const QByteArray& text) {
        const QString path = m_local.filePath(QStringLiteral("known_hosts-%1").arg(++m_folders));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return path;
    }
    FtpAccount account(const QString& password = QLatin1String(SshTestServer::kPassword)) const {
        return FtpAccount{QStringLiteral("127.0.0.1"), m_server->port(), QLatin1String(SshTestServer::kUser),
                          password};
    }
    FtpOptions options() const {
        FtpOptions o(FtpTls::Off, {}, FtpTimeouts{5, 5, 5, 0});
        o.protocol = FtpProtocol::Sftp;
        return o;
    }
    static FtpOutcome run(const FtpAccount& account, const FtpOptions& options, const QList<FtpFile>& files) {
        return runFtpSession(account, options, files);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_local.isValid());
        m_server = std::make_unique<SshTestServer>();
        if (!m_server->whyNot().isEmpty())
            QSKIP(qPrintable(m_server->whyNot()));
    }

    // The upload never goes to a server whose key is not known to be its own; the result names the
    // key the server showed, so that the owner can compare it and trust it, and for a changed key the
    // one that was known; the reason says in words what is wrong.
    void hostKeyRefused_data() {
        QTest::addColumn<QString>("trust"); // empty, missing, other-known, other-fingerprint
        QTest::addColumn<FtpFailure>("failure");
        QTest::addColumn<QString>("words");
        // clang-format off
        QTest::newRow("key not in known_hosts") << "empty" << FtpFailure::HostKeyUnknown << "Сервер предъявил ключ, которого программа ещё не знает: ";
        QTest::newRow("no known_hosts file") << "missing" << FtpFailure::HostKeyUnknown << "Сервер предъявил ключ, которого программа ещё не знает: ";
        QTest::newRow("another key in known_hosts") << "other-known" << FtpFailure::HostKeyChanged << "Ключ сервера изменился: был ";
        QTest::newRow("HostKey of another key") << "other-fingerprint" << FtpFailure::HostKeyChanged << "Ключ сервера изменился: был ";
        // clang-format on
    }
    void hostKeyRefused() {
        QFETCH(QString, trust);
        QFETCH(FtpFailure, failure);
        QFETCH(QString, words);
        FtpOptions o = options();
        QString known; // the key known for the server, when it is another
        if (trust == u"empty") {
            o.knownHosts = knownHosts({});
        } else if (trust == u"missing") {
            o.knownHosts = m_local.filePath(QStringLiteral("no-such-known_hosts"));
        } else if (trust == u"other-known") {
            o.knownHosts = knownHosts(m_server->otherKnownHostsLine() + '\n');
            known = m_server->otherFingerprint();
            QVERIFY(known.startsWith(u"SHA256:"));
        } else {
            o.hostKey = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
            known = o.hostKey;
        }
        const QString folder = freshFolder();
        const FtpOutcome out =
            run(account(), o,
                {{localFile("wash.html", "a"), folder + QStringLiteral("/wash.html")},
                 {localFile("mobile.html", "b"), folder + QStringLiteral("/mobile.html")}});
        QCOMPARE(out.results.size(), 2);
        for (const FtpFileResult& r : out.results) {
            QVERIFY2(r.failure == failure, qPrintable(out.failures()));
            QCOMPARE(r.detail, m_server->fingerprint());
            QCOMPARE(r.knownKey, known);
            // Both keys named, each once, and what to do.
            const QString reason = ftpFailureReason(r);
            QVERIFY2(reason.startsWith(words + (known.isEmpty() ? m_server->fingerprint()
                                                                : known + QStringLiteral(", теперь ") +
                                                                      m_server->fingerprint())),
                     qPrintable(reason));
            QCOMPARE(reason.count(m_server->fingerprint()), 1);
            QVERIFY(reason.contains(known.isEmpty() ? QStringLiteral("«Доверять этому ключу»")
                                                    : QStringLiteral("«Ключ сервера SFTP»")));
        }
        QVERIFY(!QFileInfo::exists(m_server->path(folder)));
        if (trust == u"missing")
            QVERIFY(!QFileInfo::exists(o.knownHosts)); // nothing is ever added
    }

    // Trusted by known_hosts or by the fingerprint, with the password or a key: three uploads in a
    // row, each page whole and current, no temporary file left. OpenSSH renames onto no existing
    // file, so from the second upload on the old page is deleted just before the rename.
    void pagesGoUp_data() {
        QTest::addColumn<bool>("byFingerprint");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("compression");
        // clang-format off
        QTest::newRow("known_hosts, password") << false << false << true;
        QTest::newRow("HostKey, password") << true << false << true;
        QTest::newRow("HostKey, private key") << true << true << true;
        QTest::newRow("known_hosts, private key") << false << true << true;
        QTest::newRow("known_hosts, password, no compression") << false << false << false;
        QTest::newRow("HostKey, private key, no compression") << true << true << false;
        // clang-format on
    }
    void pagesGoUp() {
        QFETCH(bool, byFingerprint);
        QFETCH(bool, byKey);
        QFETCH(bool, compression);
        const qsizetype logFrom = m_server->log().size();
        FtpOptions o = options();
        o.compression = compression;
        if (byFingerprint)
            o.hostKey = m_server->fingerprint();
        else
            o.knownHosts = knownHosts("# hosts\n" + m_server->knownHostsLine() + '\n');
        if (byKey)
            o.keyFile = clientKeyPath();
        const QString folder = freshFolder();
        QList<FtpRenameMode> learned;
        for (int cycle = 1; cycle <= 3; ++cycle) {
            const QList<FtpFile> files{{localFile("wash.html", pageBytes("wash", 9000 + cycle)),
                                        folder + QStringLiteral("/wash.html")},
                                       {localFile("wash2s.html", pageBytes("wash2s", 40000 + cycle)),
                                        folder + QStringLiteral("/wash2s.html")},
                                       {localFile("mobile.html", pageBytes("mobile", 3000 + cycle)),
                                        folder + QStringLiteral("/mobile.html")}};
            const FtpOutcome out =
                run(account(byKey ? QString() : QLatin1String(SshTestServer::kPassword)), o, files);
            QCOMPARE(out.results.size(), 3);
            for (const FtpFileResult& r : out.results) {
                QVERIFY2(r.failure == FtpFailure::None, qPrintable(out.failures()));
                QCOMPARE(r.remoteSize, r.localSize);
            }
            for (const FtpFile& f : files) {
                QFile local(f.localPath);
                QVERIFY(local.open(QIODevice::ReadOnly));
                QCOMPARE(m_server->contents(f.remotePath), local.readAll());
            }
            QCOMPARE(temporaryFiles(m_server->path(folder)), QStringList());
            learned << out.learned;
            for (FtpRenameMode mode : out.learned)
                o.renameMode = mode;
        }
        QCOMPARE(learned, QList<FtpRenameMode>{FtpRenameMode::DeleteThenRename});
        // What the server agreed to, each way of every connection: zlib when asked, else nothing.
        const QByteArray log = m_server->log().mid(logFrom);
        const qsizetype zlib = log.count("compression: zlib");
        const qsizetype none = log.count("compression: none");
        QVERIFY2(zlib + none > 0, log.right(2000).constData());
        QCOMPARE(zlib > 0, compression);
        QCOMPARE(none > 0, !compression);
    }

    // Temporary files a run that never finished left, two days old or more, go with the next run
    // that tidies; a fresh one and other files stay.
    void oldTemporaryFilesAreTidied() {
        FtpOptions o = options();
        o.hostKey = m_server->fingerprint();
        const QString folder = freshFolder();
        const QList<FtpFile> files{{localFile("wash.html", "page"), folder + QStringLiteral("/wash.html")}};
        // The first upload makes the folder, as the user.
        const FtpOutcome first = run(account(), o, files);
        QVERIFY2(first.results.size() == 1 && first.results[0].failure == FtpFailure::None,
                 qPrintable(first.failures()));
        const QStringList planted{".wash.html.tmp-0123abcd", ".wash.html.tmp-fedc9876", "notes.tmp-12345678"};
        for (const QString& name : planted) {
            QFile f(m_server->path(folder + u'/' + name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("left over");
            QVERIFY(f.flush()); // the date is set after the last write
            QVERIFY(f.setFileTime(name == u".wash.html.tmp-fedc9876"
                                      ? QDateTime::currentDateTime()
                                      : QDateTime::currentDateTime().addDays(-3),
                                  QFileDevice::FileModificationTime));
        }
        o.tidy = true;
        const FtpOutcome out = run(account(), o, files);
        QVERIFY2(out.results.size() == 1 && out.results[0].failure == FtpFailure::None,
                 qPrintable(out.failures()));
        QStringList left = QDir(m_server->path(folder)).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{".wash.html.tmp-fedc9876", "notes.tmp-12345678", "wash.html"}));
    }

    void loginRefused_data() {
        QTest::addColumn<bool>("byKey");
        // clang-format off
        QTest::newRow("wrong password") << false;
        QTest::newRow("key not authorized") << true;
        // clang-format on
    }
    void loginRefused() {
        QFETCH(bool, byKey);
        FtpOptions o = options();
        o.hostKey = m_server->fingerprint();
        const QString guess = QStringLiteral("guess-word-7319");
        if (byKey)
            o.keyFile = m_server->strangerKey();
        const QString folder = freshFolder();
        const FtpOutcome out =
            run(account(byKey ? QString() : guess), o,
                {{localFile("wash.html", "a"), folder + QStringLiteral("/wash.html")},
                 {localFile("mobile.html", "b"), folder + QStringLiteral("/mobile.html")}});
        QCOMPARE(out.results.size(), 2);
        for (const FtpFileResult& r : out.results) {
            QVERIFY2(r.failure == FtpFailure::LoginRefused, qPrintable(out.failures()));
            QVERIFY(!r.detail.contains(guess));
        }
        QVERIFY(!QFileInfo::exists(m_server->path(folder)));
        // Neither the guess nor the real password shows in what the server logged either.
        const QByteArray log = m_server->log();
        QVERIFY(!log.contains(guess.toUtf8()));
        QVERIFY(!log.contains(SshTestServer::kPassword));
    }

private:
    QString clientKeyPath() const { return m_server->clientKey(); }
};

QTEST_GUILESS_MAIN(TestFtpSftp)
#include "test_ftp_sftp.moc"
