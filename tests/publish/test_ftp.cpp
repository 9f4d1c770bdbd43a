// FtpSession against a real pyftpdlib server on 127.0.0.1: whole pages over one login, the size check
// and its listing fallback, FTPS with a certificate made here, and servers that refuse, fail, stay
// silent or crawl, with the event loop running throughout.
#include "publish/ftp_session.h"
#include "publish/ftp_tidy.h"
#include "support/certificate.h"
#include "support/ftp_session_run.h"
#include "support/ftp_test_server.h"
#include "support/page_bytes.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Both enums pass through QTest data columns and through the QVariant values of signal spies, and
// both need them declared as metatypes.
Q_DECLARE_METATYPE(FtpTls)
Q_DECLARE_METATYPE(FtpRenameMode)

namespace {

// Short limits so a dead server costs a second or two here.
const FtpTimeouts kShort{1, 1, 1, 0};
// This folder is used by cases that start a server of their own, so no other case writes into it.
const QString kFolder = QStringLiteral("/wash/site1");

// Every byte value from 0 to 255 appears twice, with CR LF, LF and CR between, 516 bytes in all.
// Any ASCII-mode rewriting of line ends, or any lost byte, changes the size or the content.
QByteArray allBytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b += char(i);
    return b + "\r\n\n\r" + b;
}

// The command lines of the log without the connection numbers.
QStringList commands(const QStringList& log) {
    QStringList out;
    for (const QString& line : log)
        out << line.section(u' ', 1);
    return out;
}

// The log lines after the first `mark` ones: what the server got since then.
QStringList logSince(const FtpTestServer& server, qsizetype mark) {
    // mid(mark) works because the log only grows. Each case takes its mark before its run on a
    // shared server.
    return server.commandLog().mid(mark);
}

// Returns the distinct first fields in the order first seen; their count is the number of control
// connections the server saw.
QStringList connectionsOf(const QStringList& log) {
    QStringList out;
    for (const QString& line : log) {
        const QString n = line.section(u' ', 0, 0);
        if (!out.contains(n))
            out << n;
    }
    return out;
}

int countStarting(const QStringList& lines, const QString& prefix) {
    return int(
        std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
}

// The pattern matches leftovers such as .wash.html.tmp-0123abcd. QDir::Hidden is needed because
// those names start with a dot.
QStringList temporaryFiles(const QString& folder) {
    return QDir(folder).entryList(QStringList{QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestFtp : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_local;
    QTemporaryDir m_certs;
    QString m_cert; // self-signed for 127.0.0.1
    QString m_key;
    QString m_otherCert; // self-signed for another host name only
    QString m_otherKey;
    // Plain and TLS servers shared by the cases that need no fault switch; each case writes into a
    // folder of its own and reads the command log from where it stood before the run.
    std::map<QString, std::unique_ptr<FtpTestServer>> m_servers;
    // One counter serves freshFolder and the listing files of hostileListingCostsBoundedTidying,
    // so every name it makes is new.
    int m_folders = 0;

    // Starts each kind of server on first use and keeps it for the rest of the test object. "dead"
    // and "slow" pass fault switches and "plain" passes none. Any other kind serves TLS, using the
    // other-host certificate for "other-name" and adding --tls-required for "tls-required".
    FtpTestServer& shared(const QString& kind = QStringLiteral("plain")) {
        std::unique_ptr<FtpTestServer>& s = m_servers[kind];
        if (!s) {
            QStringList args;
            const bool other = kind == u"other-name";
            if (kind == u"dead")
                args << QStringLiteral("--dead");
            else if (kind == u"slow")
                args << QStringLiteral("--slow") << QStringLiteral("0.5");
            else if (kind != u"plain")
                args << QStringLiteral("--tls") << (other ? m_otherCert : m_cert)
                     << (other ? m_otherKey : m_key);
            if (kind == u"tls-required")
                args << QStringLiteral("--tls-required");
            s = std::make_unique<FtpTestServer>(args);
        }
        return *s;
    }
    // Gives /wash/case1, /wash/case2 and so on, so leftover checks on a shared server see only
    // this case's files.
    QString freshFolder() { return QStringLiteral("/wash/case%1").arg(++m_folders); }

    // User and password are the test server's own unless a different password is passed.
    static FtpAccount account(int port, const QString& password = QLatin1String(FtpTestServer::kPassword)) {
        return FtpAccount{QStringLiteral("127.0.0.1"), port, QLatin1String(FtpTestServer::kUser), password};
    }
    // TLS is off and there is no CA file; tls() puts the certificate path into the second field
    // instead.
    static FtpOptions plain(const FtpTimeouts& timeouts = kShort) {
        return FtpOptions{FtpTls::Off, {}, timeouts};
    }
    // The file is truncated, so reusing a name such as wash.html across cases replaces the earlier
    // content.
    QString localFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_local.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        return path;
    }
    // server.path maps a remote path onto the server's folder on disk. Parent folders are made
    // first so that a page can be planted anywhere.
    static void putOnServer(const FtpTestServer& server, const QString& remote, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(server.path(remote)).path());
        QFile f(server.path(remote));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static FtpOutcome run(const FtpAccount& account, const FtpOptions& options, const QList<FtpFile>& files) {
        return runFtpSession(account, options, files);
    }
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_local.isValid() && m_certs.isValid());
        m_cert = m_certs.filePath(QStringLiteral("server.pem"));
        m_key = m_certs.filePath(QStringLiteral("server.key"));
        m_otherCert = m_certs.filePath(QStringLiteral("other.pem"));
        m_otherKey = m_certs.filePath(QStringLiteral("other.key"));
        QVERIFY(makeSelfSignedCertificate(m_cert, m_key, QStringLiteral("IP:127.0.0.1")));
        QVERIFY(makeSelfSignedCertificate(m_otherCert, m_otherKey, QStringLiteral("DNS:pages.example.org")));
    }

    // The third column is where the file must land. It differs from the remote path only where the
    // server folds an empty path segment.
    void uploadArrivesWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("onServer");
        QTest::newRow("every byte value, line ends untouched") << allBytes() << "/wash/site1/wash.html"
                                                               << "/wash/site1/wash.html";
        QTest::newRow("Windows-1251 page, folders created")
            << QByteArray("<html>\xcf\xce\xd1\xd2 1</html>\r\n") << "/wash/site2/deeper/wash2s.html"
            << "/wash/site2/deeper/wash2s.html";
        QTest::newRow("empty file") << QByteArray() << "/wash/site1/mobile.html"
                                    << "/wash/site1/mobile.html";
        // With the doubled slash, the file lands at /wash/wash.html.
        QTest::newRow("empty site identifier") << QByteArray("page") << "/wash//wash.html"
                                               << "/wash/wash.html";
        QTest::newRow("blanks and percent signs in names") << QByteArray("p") << "/wash/site 1/100% page.html"
                                                           << "/wash/site 1/100% page.html";
        // There is no parent folder to create here.
        QTest::newRow("file in the root") << QByteArray("root") << "/root.html"
                                          << "/root.html";
    }
    void uploadArrivesWhole() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, remote);
        QFETCH(QString, onServer);
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        const FtpOutcome out =
            run(account(server.port()), plain(), {{localFile("page.html", bytes), remote}});
        QCOMPARE(out.results.size(), 1);
        QVERIFY2(out.results[0].failure == FtpFailure::None, qPrintable(out.failures()));
        QCOMPARE(out.results[0].localSize, qint64(bytes.size()));
        QCOMPARE(out.results[0].remoteSize, qint64(bytes.size()));
        // The detail quotes the server's SIZE reply, 213 followed by the byte count, which is
        // where remoteSize came from.
        QCOMPARE(out.results[0].detail, QStringLiteral("213 %1").arg(bytes.size()));
        QCOMPARE(server.contents(onServer), bytes);
        QVERIFY(QFileInfo(server.path(onServer)).isFile());
        // The temporary name must have been renamed away, leaving nothing beside the page.
        QCOMPARE(temporaryFiles(QFileInfo(server.path(onServer)).path()), QStringList());
        // finished fires once per run, even for a single file.
        QCOMPARE(out.finished, 1);
    }

    // Three pages over one login and one control connection, each stored under a hidden temporary
    // name and renamed over the old page, so that a visitor never gets a partial page.
    void threePagesOneLoginWholePages() {
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        const QString folder = freshFolder();
        const char* names[] = {"wash.html", "wash2s.html", "mobile.html"};
        const int sizes[] = {9000, 14000, 3000};
        QList<FtpFile> files;
        for (int i = 0; i < 3; ++i) {
            const QString remote = folder + u'/' + QLatin1String(names[i]);
            // The old pages exist beforehand, so each rename goes over an existing file.
            putOnServer(server, remote, "old page");
            files << FtpFile{localFile(QLatin1String(names[i]), pageBytes(names[i], sizes[i])), remote};
        }
        // The shared server's log already holds earlier cases; only the lines after this mark
        // belong to this run.
        const qsizetype mark = server.commandLog().size();
        const FtpOutcome out = run(account(server.port()), plain(), files);
        QCOMPARE(out.results.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Results come in the order in which the files were given.
            QCOMPARE(out.results[i].index, i);
            QVERIFY2(out.results[i].failure == FtpFailure::None, qPrintable(out.failures()));
            QCOMPARE(server.contents(files[i].remotePath), pageBytes(names[i], sizes[i]));
        }
        QCOMPARE(out.finished, 1);
        QVERIFY(out.finishedAfterLastResult);
        QCOMPARE(temporaryFiles(server.path(folder)), QStringList());

        const QStringList log = logSince(server, mark);
        const QStringList cmds = commands(log);
        // A single connection shows that the session kept one control connection for all three
        // pages.
        QCOMPARE(connectionsOf(log).size(), 1);
        QCOMPARE(countStarting(cmds, QStringLiteral("USER ")), 1);
        QCOMPARE(countStarting(cmds, QStringLiteral("PASS ")), 1);
        QVERIFY(cmds.contains(QStringLiteral("TYPE I")));
        QCOMPARE(cmds.last(), QStringLiteral("QUIT"));
        for (const char* name : names) {
            const QString n = QLatin1String(name);
            // A STOR of the bare name would write straight over the live page.
            QVERIFY2(!cmds.contains(QStringLiteral("STOR ") + n), "a STOR wrote over the page itself");
            // The STOR target is relative: a dot, the page name, .tmp- and hex digits. The RNFR
            // and RNTO that follow name the full path in the folder.
            const qsizetype stor =
                cmds.indexOf(QRegularExpression(QStringLiteral("^STOR \\.") + QRegularExpression::escape(n) +
                                                QStringLiteral("\\.tmp-[0-9a-f]+$")));
            QVERIFY2(stor >= 0, qPrintable(n));
            const QString temp = cmds[stor].mid(5);
            const qsizetype rnfr = cmds.indexOf(QStringLiteral("RNFR ") + folder + u'/' + temp);
            // The rename comes after the store, and RNTO comes immediately after its RNFR.
            QVERIFY(rnfr > stor);
            QCOMPARE(cmds.value(rnfr + 1), QStringLiteral("RNTO ") + folder + u'/' + n);
            // SIZE is asked of the final name, and only after the rename, so the size check covers
            // what visitors get.
            QVERIFY(cmds.indexOf(QStringLiteral("SIZE ") + n, rnfr) > rnfr);
        }
    }

    // A server that hangs up after every page: each next step logs in again, and every page still
    // arrives whole.
    void serverClosingBetweenFilesCostsALoginEach() {
        // This server closes the control connection after every STOR.
        FtpTestServer server({QStringLiteral("--close-after-stor")});
        QVERIFY(server.isRunning());
        const QList<FtpFile> files{
            {localFile("wash.html", pageBytes("wash", 9000)), "/wash/c/wash.html"},
            {localFile("mobile.html", pageBytes("mobile", 3000)), "/wash/c/mobile.html"}};
        const FtpOutcome out = run(account(server.port()), plain(), files);
        QCOMPARE(out.results.size(), 2);
        for (const FtpFileResult& r : out.results)
            QVERIFY2(r.failure == FtpFailure::None, qPrintable(out.failures()));
        QCOMPARE(server.contents(files[0].remotePath), pageBytes("wash", 9000));
        QCOMPARE(server.contents(files[1].remotePath), pageBytes("mobile", 3000));
        QCOMPARE(temporaryFiles(server.path(QStringLiteral("/wash/c"))), QStringList());
        const QStringList log = server.commandLog();
        // Every connection logged in exactly once: after a dropped connection, the next one logs
        // in again.
        QCOMPARE(countStarting(commands(log), QStringLiteral("USER ")), connectionsOf(log).size());
        QVERIFY(connectionsOf(log).size() >= 3);
    }

    // logins is the number of USER commands the server should see in the whole run.
    void failedTransferKeepsTheOldPage_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<int>("logins");
        // clang-format off
        QTest::newRow("STOR refused") << QStringList{"--deny", "wash.html"} << 1;
        // A passing refusal fails the page and changes nothing about how the server is served.
        // libcurl drops the connection after a refused quoted command: one more login follows.
        QTest::newRow("rename refused for now (450)") << QStringList{"--busy-rename", "wash.html"} << 2;
        // clang-format on
    }
    void failedTransferKeepsTheOldPage() {
        QFETCH(QStringList, serverArgs);
        QFETCH(int, logins);
        FtpTestServer server(serverArgs);
        QVERIFY(server.isRunning());
        // This old content is what must survive the failure.
        putOnServer(server, kFolder + QStringLiteral("/wash.html"), "old page");
        const QList<FtpFile> files{
            {localFile("wash.html", "new page"), kFolder + QStringLiteral("/wash.html")},
            {localFile("mobile.html", "mobile"), kFolder + QStringLiteral("/mobile.html")}};
        const FtpOutcome out = run(account(server.port()), plain(), files);
        QCOMPARE(out.results.size(), 2);
        QCOMPARE(out.results[0].failure, FtpFailure::Transfer);
        // 550 comes from the refused STOR, and 450 from the passing refusal of the rename.
        QVERIFY2(out.results[0].detail.startsWith(u"550") || out.results[0].detail.startsWith(u"450"),
                 qPrintable(out.results[0].detail));
        QCOMPARE(server.contents(kFolder + QStringLiteral("/wash.html")), QByteArray("old page"));
        QCOMPARE(temporaryFiles(server.path(kFolder)), QStringList());
        // A 450 refusal is passing, so it teaches no rename mode.
        QCOMPARE(out.learned, QList<FtpRenameMode>());
        // The next page still goes out, over the same login.
        QCOMPARE(out.results[1].failure, FtpFailure::None);
        QCOMPARE(server.contents(kFolder + QStringLiteral("/mobile.html")), QByteArray("mobile"));
        const QStringList cmds = commands(server.commandLog());
        QCOMPARE(countStarting(cmds, QStringLiteral("USER ")), logins);
        // The failed page's temporary file is removed with exactly one DELE.
        QCOMPARE(countStarting(cmds, QStringLiteral("DELE ") + kFolder + QStringLiteral("/.wash.html.tmp-")),
                 1);
    }

    // A server that will not rename onto an existing file still gets whole, current pages: the old
    // page is deleted before the rename, or, where even that is refused, the page is stored straight
    // onto its name. What the server needs is learned once and carried into the later runs, which
    // then cost no refused command and no second login; no temporary file stays behind.
    void refusedRenameStillPublishes_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<FtpRenameMode>("learned");
        QTest::addColumn<int>("learnedInRun"); // the first run, counting from 1, that needs it
        // clang-format off
        QTest::newRow("rename onto an existing file refused") << QStringList{"--windows-rename"} << FtpRenameMode::DeleteThenRename << 2;
        // Every rename onto either page is refused from the start, so the mode is learned in run
        // 1, and it is Straight.
        QTest::newRow("every rename onto the page refused") << QStringList{"--deny-rename", "wash.html", "--deny-rename", "mobile.html"} << FtpRenameMode::Straight << 1;
        // clang-format on
    }
    void refusedRenameStillPublishes() {
        QFETCH(QStringList, serverArgs);
        QFETCH(FtpRenameMode, learned);
        QFETCH(int, learnedInRun);
        FtpTestServer server(serverArgs);
        QVERIFY(server.isRunning());
        FtpOptions options = plain();
        QList<FtpRenameMode> announced;
        for (int run = 1; run <= 3; ++run) {
            // The sizes change with every run, so the content check proves that each run replaced
            // the previous page.
            const QList<FtpFile> files{{localFile("wash.html", pageBytes("wash", 9000 + run)),
                                        kFolder + QStringLiteral("/wash.html")},
                                       {localFile("mobile.html", pageBytes("mobile", 3000 + run)),
                                        kFolder + QStringLiteral("/mobile.html")}};
            const qsizetype mark = server.commandLog().size();
            // Each run gets a new session; what was learned carries over only through
            // options.renameMode, which is copied at the end of the previous run.
            FtpSession session(account(server.port()), options);
            QSignalSpy learnedSpy(&session, &FtpSession::renameModeLearned);
            QSignalSpy finished(&session, &FtpSession::finished);
            // The mode must be announced before the run ends, so that a caller can store it from
            // the signal.
            connect(&session, &FtpSession::renameModeLearned, this,
                    [&](FtpRenameMode) { QCOMPARE(finished.size(), 0); });
            QSignalSpy results(&session, &FtpSession::fileFinished);
            session.start(files);
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
            QCOMPARE(results.size(), 2);
            for (const QList<QVariant>& r : results) {
                const auto result = r[0].value<FtpFileResult>();
                QVERIFY2(result.failure == FtpFailure::None, qPrintable(result.detail));
            }
            QCOMPARE(server.contents(files[0].remotePath), pageBytes("wash", 9000 + run));
            QCOMPARE(server.contents(files[1].remotePath), pageBytes("mobile", 3000 + run));
            QCOMPARE(temporaryFiles(server.path(kFolder)), QStringList());
            for (const QList<QVariant>& l : learnedSpy)
                announced << l[0].value<FtpRenameMode>();
            // announced accumulates across runs: it is empty before the learning run and holds
            // exactly one entry from then on, so the mode is announced once and never again.
            QCOMPARE(announced.size(), run >= learnedInRun ? 1 : 0);
            const QStringList cmds = commands(logSince(server, mark));
            // In later runs nothing is refused, so no connection is dropped and there is only one
            // USER.
            if (run > learnedInRun) {
                // The server's needs are known: one login and nothing refused.
                QCOMPARE(countStarting(cmds, QStringLiteral("USER ")), 1);
                // Straight stores both pages onto their own names, so there is no RNTO, no DELE of
                // the page, and one STOR that starts with wash.html rather than with the dotted
                // temporary name. DeleteThenRename makes both renames and deletes the wash.html
                // page once beforehand.
                const bool straight = learned == FtpRenameMode::Straight;
                QCOMPARE(countStarting(cmds, QStringLiteral("RNTO ")), straight ? 0 : 2);
                QCOMPARE(
                    countStarting(cmds, QStringLiteral("DELE ") + kFolder + QStringLiteral("/wash.html")),
                    straight ? 0 : 1);
                QCOMPARE(countStarting(cmds, QStringLiteral("STOR wash.html")), straight ? 1 : 0);
            }
            // Carries what this session now knows into the next run's options.
            options.renameMode = session.renameMode();
        }
        QCOMPARE(announced, QList<FtpRenameMode>{learned});
        QCOMPARE(options.renameMode, learned);
    }

    // Temporary files that a run which never finished left beside the pages go with the next run that
    // tidies, once they are at least a day old; anything else in the folder stays.
    void oldTemporaryFilesAreTidied() {
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        const QString folder = freshFolder();
        // Three days back, which is past the one-day age from which leftovers are removed.
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        // Only the first two are old temporary files of the pages. The third is fresh,
        // notes.tmp-12345678 has no page name in front, and "keep" is not hex.
        const QStringList planted{".wash.html.tmp-0123abcd", ".mobile.html.tmp-89abcdef",
                                  ".wash.html.tmp-fedc9876", "notes.tmp-12345678", ".wash.html.tmp-keep"};
        for (const QString& name : planted) {
            putOnServer(server, folder + u'/' + name, "left over");
            QFile f(server.path(folder + u'/' + name));
            // ReadWrite is needed to set the modification time.
            QVERIFY(f.open(QIODevice::ReadWrite));
            // One of ours is fresh: a run may be writing it right now.
            QVERIFY(f.setFileTime(name == u".wash.html.tmp-fedc9876" ? QDateTime::currentDateTime() : old,
                                  QFileDevice::FileModificationTime));
        }
        const QList<FtpFile> files{
            {localFile("wash.html", "new page"), folder + QStringLiteral("/wash.html")},
            {localFile("mobile.html", "mobile"), folder + QStringLiteral("/mobile.html")}};
        FtpOptions options = plain();
        // A run that does not tidy leaves them; the next that does removes the old ones, with one
        // listing for the folder.
        for (const bool tidy : {false, true}) {
            options.tidy = tidy;
            const qsizetype mark = server.commandLog().size();
            const FtpOutcome out = run(account(server.port()), options, files);
            QCOMPARE(out.results.size(), 2);
            for (const FtpFileResult& r : out.results)
                QVERIFY2(r.failure == FtpFailure::None, qPrintable(out.failures()));
            // Tidying costs a single LIST because both pages share the folder.
            QCOMPARE(countStarting(commands(logSince(server, mark)), QStringLiteral("LIST")), tidy ? 1 : 0);
        }
        // The expected survivors show that exactly .wash.html.tmp-0123abcd and
        // .mobile.html.tmp-89abcdef were removed.
        QStringList left = QDir(server.path(folder)).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{".wash.html.tmp-fedc9876", ".wash.html.tmp-keep", "mobile.html",
                                    "notes.tmp-12345678", "wash.html"}));
    }

    // A listing that is not what the folder holds costs bounded work: a stale name listed over and
    // over is deleted once, thousands of stale names cost at most kTidyLimit deletions in the whole
    // session (two folders here), and a name that would climb out of the folder or break the command
    // line it is sent in is never sent.
    void hostileListingCostsBoundedTidying_data() {
        QTest::addColumn<QList<QByteArray>>("names"); // the stale names listed, in order
        QTest::addColumn<int>("deletions");
        // Builds a Unix-style listing line with the name last, as the server sends it.
        const auto line = [](const QByteArray& name) {
            return "-rw-r--r--   1 washer   washer          9 Jan 01  2020 " + name;
        };
        // Ten thousand copies of one stale name must cost one DELE in each of the two page
        // folders, so 2 in all.
        QList<QByteArray> repeated(10000, line(".wash.html.tmp-0123abcd"));
        QList<QByteArray> many;
        // 5000 different hex suffixes: the deletions stop at kTidyLimit for both folders together.
        for (int i = 0; i < 5000; ++i)
            many << line(".wash.html.tmp-" + QByteArray::number(0x10000000 + i, 16));
        // Slashes and backslashes that climb out, a CR that would start a second command, a tab
        // and a DEL: none may reach a DELE, so the count is 0.
        const QList<QByteArray> crooked{
            line("./../keep/.wash.html.tmp-0123abcd"), line(".\\..\\keep\\.wash.html.tmp-0123abcd"),
            line(".wash.html\rDELE /keep.html\r.tmp-0123abcd"), line(".wash.html\t.tmp-0123abcd"),
            line(".wash.html\x7f.tmp-0123abcd")};
        QTest::newRow("one stale name ten thousand times") << repeated << 2;
        QTest::newRow("five thousand stale names") << many << kTidyLimit;
        QTest::newRow("names that climb out or break the line") << crooked << 0;
    }
    void hostileListingCostsBoundedTidying() {
        QFETCH(QList<QByteArray>, names);
        QFETCH(int, deletions);
        // ++m_folders keeps each row's listing file distinct.
        const QString listing = m_local.filePath(QStringLiteral("listing-%1").arg(++m_folders));
        QFile f(listing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (const QByteArray& name : names)
            f.write(name + "\r\n");
        f.close();
        // The server adds the lines of this file to its folder listings.
        FtpTestServer server({QStringLiteral("--extra-listing"), listing});
        QVERIFY(server.isRunning());
        // /keep.html is what the injected DELE in the crooked row would remove.
        putOnServer(server, QStringLiteral("/keep.html"), "keep");
        putOnServer(server, QStringLiteral("/wash/a/wash.html"), "old page");
        putOnServer(server, QStringLiteral("/wash/b/mobile.html"), "old page");
        FtpOptions options = plain();
        options.tidy = true;
        const QList<FtpFile> files{
            {localFile("wash.html", "page"), QStringLiteral("/wash/a/wash.html")},
            {localFile("mobile.html", "mobile"), QStringLiteral("/wash/b/mobile.html")}};
        const FtpOutcome out = run(account(server.port()), options, files);
        QCOMPARE(out.results.size(), 2);
        for (const FtpFileResult& r : out.results)
            QVERIFY2(r.failure == FtpFailure::None, qPrintable(out.failures()));
        const QStringList cmds = commands(server.commandLog());
        const QStringList deleted = cmds.filter(QRegularExpression(QStringLiteral("^DELE ")));
        QCOMPARE(deleted.size(), deletions);
        // Comparing against the set's size proves that no path was deleted twice.
        QCOMPARE(QSet<QString>(deleted.begin(), deleted.end()).size(), deleted.size()); // each path once
        // Every DELE must name a temporary of wash.html in one of the two page folders, never a
        // page or a path elsewhere.
        for (const QString& d : deleted)
            QVERIFY2(d.startsWith(u"DELE /wash/a/.wash.html.tmp-") ||
                         d.startsWith(u"DELE /wash/b/.wash.html.tmp-"),
                     qPrintable(d));
        QCOMPARE(server.contents(QStringLiteral("/keep.html")), QByteArray("keep"));
    }

    void storedShortIsASizeMismatch() {
        // The server keeps wash.html one byte short: 10 bytes are sent and 9 are kept.
        FtpTestServer server({QStringLiteral("--truncate"), QStringLiteral("wash.html")});
        QVERIFY(server.isRunning());
        const FtpOutcome out = run(account(server.port()), plain(),
                                   {{localFile("wash.html", "0123456789"), "/wash/s/wash.html"}});
        QCOMPARE(out.results.size(), 1);
        QCOMPARE(out.results[0].failure, FtpFailure::SizeMismatch);
        QCOMPARE(out.results[0].localSize, qint64(10));
        QCOMPARE(out.results[0].remoteSize, qint64(9));
    }

    // These are listing styles the fallback must read. The last row checks that a short file found
    // through the listing still fails.
    void withoutSizeTheListingTells_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("unix listing") << "unix" << false;
        QTest::newRow("unix listing without group") << "unix-nogroup" << false;
        QTest::newRow("dos listing") << "dos" << false;
        QTest::newRow("dos listing, stored short") << "dos" << true;
    }
    void withoutSizeTheListingTells() {
        QFETCH(QString, style);
        QFETCH(bool, truncated);
        // --no-size makes SIZE fail and forces the LIST fallback. The blank in the page name means
        // the name must be taken whole from the listing line.
        QStringList args{QStringLiteral("--no-size"), QStringLiteral("--list-style"), style};
        if (truncated)
            args << QStringLiteral("--truncate") << QStringLiteral("wash 2.html");
        FtpTestServer server(args);
        QVERIFY(server.isRunning());
        // A folder and another file beside the page: the listing is searched by name.
        putOnServer(server, kFolder + QStringLiteral("/other.html"), "other");
        // A folder whose name starts with the page's name, plus another file beside it, means that
        // a prefix match or a wrong entry would give a wrong size.
        QDir().mkpath(server.path(kFolder + QStringLiteral("/wash 2.html.d")));
        const QByteArray bytes = pageBytes("wash", 9000);
        const FtpOutcome out = run(account(server.port()), plain(),
                                   {{localFile("w.html", bytes), kFolder + QStringLiteral("/wash 2.html")}});
        QCOMPARE(out.results.size(), 1);
        QCOMPARE(out.results[0].failure, truncated ? FtpFailure::SizeMismatch : FtpFailure::None);
        // remoteSize comes from the listing: the page's size, or one less when it was stored
        // short.
        QCOMPARE(out.results[0].remoteSize, qint64(bytes.size() - (truncated ? 1 : 0)));
        const QStringList cmds = commands(server.commandLog());
        QVERIFY(cmds.contains(QStringLiteral("SIZE wash 2.html")));
        QVERIFY(cmds.contains(QStringLiteral("LIST")));
    }

    void localFileProblemSkipsOnlyThatFile() {
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        const QString folder = freshFolder();
        const qsizetype mark = server.commandLog().size();
        // The first local file does not exist.
        const QList<FtpFile> files{
            {m_local.filePath(QStringLiteral("absent.html")), folder + QStringLiteral("/absent.html")},
            {localFile("ok.html", "ok"), folder + QStringLiteral("/ok.html")}};
        const FtpOutcome out = run(account(server.port()), plain(), files);
        QCOMPARE(out.results.size(), 2);
        QCOMPARE(out.results[0].failure, FtpFailure::LocalFile);
        // The detail names the missing local file.
        QVERIFY(out.results[0].detail.contains(QStringLiteral("absent.html")));
        QCOMPARE(out.results[1].failure, FtpFailure::None);
        QVERIFY(!QFileInfo::exists(server.path(folder + QStringLiteral("/absent.html"))));
        // Only the existing file was stored; the missing one did not stop the run.
        QCOMPARE(countStarting(commands(logSince(server, mark)), QStringLiteral("STOR ")), 1);
    }

    void remotePathsThatAreRefused_data() {
        QTest::addColumn<QString>("remote");
        QTest::newRow("relative") << "wash/s/x.html";
        // A path ending in a slash names a folder, not a file.
        QTest::newRow("a folder") << "/wash/s/";
        QTest::newRow("climbing out") << "/wash/../etc/x.html";
        // CR LF would end the STOR command line and start a DELE.
        QTest::newRow("line break") << "/wash/s/x.html\r\nDELE /wash/s/keep.html";
        QTest::newRow("line feed in a folder") << "/wash/s\nDELE /wash/s/keep.html/x.html";
        QTest::newRow("tab in the name") << "/wash/s/x\t.html";
        QTest::newRow("DEL in the name") << "/wash/s/x\x7f.html";
        // U+0085 is a C1 control character and is refused like the C0 ones.
        QTest::newRow("C1 next line in the name") << QStringLiteral("/wash/s/x\u0085.html");
    }
    void remotePathsThatAreRefused() {
        QFETCH(QString, remote);
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        const qsizetype mark = server.commandLog().size();
        // keep.html would vanish if an injected DELE ever reached the server.
        putOnServer(server, QStringLiteral("/wash/s/keep.html"), "keep");
        const FtpOutcome out = run(account(server.port()), plain(), {{localFile("x.html", "x"), remote}});
        QCOMPARE(out.results.size(), 1);
        QCOMPARE(out.results[0].failure, FtpFailure::Transfer);
        QCOMPARE(server.contents(QStringLiteral("/wash/s/keep.html")), QByteArray("keep"));
        // The path is refused before any STOR is sent.
        QCOMPARE(countStarting(commands(logSince(server, mark)), QStringLiteral("STOR ")), 0);
        // The error quotes the path with its control characters written out: it goes into log lines.
        const QString detail = out.results[0].detail;
        // The character class covers C0 controls, DEL and C1 controls; none of them may appear raw
        // in the detail.
        QVERIFY2(!detail.contains(QRegularExpression(QStringLiteral("[\\x{0}-\\x{1f}\\x{7f}-\\x{9f}]"))),
                 qPrintable(detail));
    }

    // The account's values go into the login's commands as they are: one with a control character
    // in it sends nothing at all, and says why.
    void controlCharactersInTheAccountSendNothing_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<FtpFailure>("failure");
        QTest::addColumn<QString>("detail");
        const QString host = QStringLiteral("127.0.0.1");
        const QString user = QLatin1String(FtpTestServer::kUser);
        const QString password = QLatin1String(FtpTestServer::kPassword);
        // A CR LF followed by a command: sent as it is, it would add a DELE to the login.
        const QString injected = QStringLiteral("\r\nDELE /wash/s/keep.html");
        // clang-format off
        QTest::newRow("line break in the user name") << host << user + injected << password << FtpFailure::LoginRefused << "the user name holds a control character";
        QTest::newRow("line break in the password") << host << user << password + injected << FtpFailure::LoginRefused << "the password holds a control character";
        QTest::newRow("escape in the user name") << host << user + QStringLiteral("\x1b[2J") << password << FtpFailure::LoginRefused << "the user name holds a control character";
        // A bad server name counts as Unreachable, not as a refused login.
        QTest::newRow("line break in the server name") << host + injected << user << password << FtpFailure::Unreachable << "the server name holds a control character";
        // clang-format on
    }
    void controlCharactersInTheAccountSendNothing() {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, password);
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        putOnServer(server, QStringLiteral("/wash/s/keep.html"), "keep");
        const qsizetype mark = server.commandLog().size();
        const QList<FtpFile> files{{localFile("a.html", "a"), "/wash/s/a.html"},
                                   {localFile("b.html", "b"), "/wash/s/b.html"}};
        const FtpOutcome out = run(FtpAccount{host, server.port(), user, password}, plain(), files);
        QCOMPARE(out.results.size(), 2);
        for (const FtpFileResult& r : out.results) {
            // Both files get the same failure and detail, because the run ends before any file is
            // sent.
            QTEST(r.failure, "failure");
            QTEST(r.detail, "detail");
        }
        QCOMPARE(out.finished, 1);
        // The server logged nothing after the mark, so no connection was ever made.
        QCOMPARE(logSince(server, mark), QStringList());
        QCOMPARE(server.contents(QStringLiteral("/wash/s/keep.html")), QByteArray("keep"));
    }

    // One refused login ends the run: every file is reported, none costs another attempt.
    void refusedLoginReportsEveryFile() {
        FtpTestServer server({QStringLiteral("--quick-refusal")});
        QVERIFY(server.isRunning());
        const QList<FtpFile> files{{localFile("a.html", "a"), "/wash/s/a.html"},
                                   {localFile("b.html", "b"), "/wash/s/b.html"}};
        const FtpOutcome out =
            run(account(server.port(), QStringLiteral("not-the-password")), plain(), files);
        QCOMPARE(out.results.size(), 2);
        for (const FtpFileResult& r : out.results) {
            QCOMPARE(r.failure, FtpFailure::LoginRefused);
            QVERIFY2(r.detail.startsWith(u"530"), qPrintable(r.detail));
        }
        QCOMPARE(out.finished, 1);
        // There is one USER only: the refusal is retried neither per file nor in any other way.
        QCOMPARE(countStarting(commands(server.commandLog()), QStringLiteral("USER ")), 1);
        // Nothing was created on the server.
        QVERIFY(!QFileInfo::exists(server.path(QStringLiteral("/wash/s"))));
    }

    void passwordNeverInDetail() {
        // The server's refusal echoes the password it received.
        FtpTestServer server({QStringLiteral("--echo-password")});
        QVERIFY(server.isRunning());
        const QString guess = QStringLiteral("guess-word-5150");
        const FtpOutcome out =
            run(account(server.port(), guess), plain(), {{localFile("x.html", "x"), "/wash/s/x.html"}});
        QCOMPARE(out.results.size(), 1);
        const QString detail = out.results[0].detail;
        QVERIFY2(detail.startsWith(u"530"), qPrintable(detail));
        // The echo must be replaced with *** in the detail.
        QVERIFY2(detail.contains(QStringLiteral("***")), "the server's echo of the password was not masked");
        // The check ignores case, so an echo in a changed case would be caught too.
        QVERIFY2(!detail.contains(guess, Qt::CaseInsensitive), "the password shows in the detail");
    }

    void unreachableServer_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<bool>("listening");
        QTest::newRow("closed port") << QStringList() << false;
        QTest::newRow("accepts and never answers") << QStringList{"--dead"} << true;
    }
    void unreachableServer() {
        QFETCH(QStringList, serverArgs);
        QFETCH(bool, listening);
        auto server = std::make_unique<FtpTestServer>(serverArgs);
        QVERIFY(server->isRunning());
        const int port = server->port();
        // Resetting the pointer stops the server and leaves a port where nothing listens.
        if (!listening)
            server.reset(); // nothing listens there any more
        const QList<FtpFile> files{{localFile("a.html", "a"), "/wash/s/a.html"},
                                   {localFile("b.html", "b"), "/wash/s/b.html"}};
        const FtpOutcome out = run(account(port), plain(), files);
        QCOMPARE(out.results.size(), 2);
        for (const FtpFileResult& r : out.results)
            QVERIFY2(r.failure == FtpFailure::Unreachable, qPrintable(out.failures()));
        QCOMPARE(out.finished, 1);
    }

    void serverSilentAfterStorFailsTheFile() {
        FtpTestServer server({QStringLiteral("--stall-stor")});
        QVERIFY(server.isRunning());
        const FtpOutcome out =
            run(account(server.port()), plain(), {{localFile("w.html", "page"), "/wash/s/w.html"}});
        QCOMPARE(out.results.size(), 1);
        // The file fails as Transfer once the server falls silent during the STOR.
        QVERIFY2(out.results[0].failure == FtpFailure::Transfer, qPrintable(out.failures()));
    }

    void tls_data() {
        QTest::addColumn<QString>("server"); // plain, tls, tls-required, other-name
        QTest::addColumn<FtpTls>("tls");
        QTest::addColumn<bool>("trust"); // CAFile holds the server's certificate
        QTest::addColumn<FtpFailure>("failure");
        QTest::addColumn<bool>("encrypted"); // AUTH TLS and PROT P in the server's log
        QTest::newRow("require, CAFile") << "tls" << FtpTls::Require << true << FtpFailure::None << true;
        QTest::newRow("require, server requires too")
            << "tls-required" << FtpTls::Require << true << FtpFailure::None << true;
        // Try uses TLS when the server offers it.
        QTest::newRow("try, CAFile, TLS offered") << "tls" << FtpTls::Try << true << FtpFailure::None << true;
        // Try falls back to plain text only when the server offers no TLS.
        QTest::newRow("try, plain server") << "plain" << FtpTls::Try << false << FtpFailure::None << false;
        QTest::newRow("off, plain server") << "plain" << FtpTls::Off << false << FtpFailure::None << false;
        // Require never falls back to plain text.
        QTest::newRow("require, plain server")
            << "plain" << FtpTls::Require << false << FtpFailure::TlsUnavailable << false;
        // Try with an untrusted certificate fails rather than falling back to plain text.
        QTest::newRow("try, untrusted certificate")
            << "tls" << FtpTls::Try << false << FtpFailure::CertificateUntrusted << false;
        QTest::newRow("require, untrusted certificate")
            << "tls" << FtpTls::Require << false << FtpFailure::CertificateUntrusted << false;
        // The certificate is trusted but names another host, so the host check fails.
        QTest::newRow("require, certificate of another host name")
            << "other-name" << FtpTls::Require << true << FtpFailure::CertificateUntrusted << false;
        // Without TLS, a server that requires it refuses the login.
        QTest::newRow("off, server requires TLS")
            << "tls-required" << FtpTls::Off << false << FtpFailure::LoginRefused << false;
    }
    void tls() {
        QFETCH(QString, server);
        QFETCH(FtpTls, tls);
        QFETCH(bool, trust);
        QFETCH(FtpFailure, failure);
        QFETCH(bool, encrypted);
        FtpTestServer& ftp = shared(server);
        QVERIFY(ftp.isRunning());
        const QString folder = freshFolder();
        const qsizetype mark = ftp.commandLog().size();
        // The CA file is the certificate of the server in use, or empty when the row does not
        // trust it.
        FtpOptions options{tls, trust ? (server == u"other-name" ? m_otherCert : m_cert) : QString(), kShort};
        const QList<FtpFile> files{
            {localFile("wash.html", pageBytes("wash", 9000)), folder + QStringLiteral("/wash.html")},
            {localFile("mobile.html", pageBytes("mobile", 3000)), folder + QStringLiteral("/mobile.html")}};
        const FtpOutcome out = run(account(ftp.port()), options, files);
        QCOMPARE(out.results.size(), 2);
        for (const FtpFileResult& r : out.results)
            QVERIFY2(r.failure == failure, qPrintable(out.failures()));
        const QStringList cmds = commands(logSince(ftp, mark));
        // Encrypted means that both AUTH TLS and PROT P appear; a row that is not encrypted must
        // lack at least one of them.
        QCOMPARE(cmds.contains(QStringLiteral("AUTH TLS")) && cmds.contains(QStringLiteral("PROT P")),
                 encrypted);
        if (failure == FtpFailure::None) {
            QCOMPARE(ftp.contents(files[0].remotePath), pageBytes("wash", 9000));
            QCOMPARE(ftp.contents(files[1].remotePath), pageBytes("mobile", 3000));
            // Both files went over a single login.
            QCOMPARE(countStarting(cmds, QStringLiteral("USER ")), 1);
        } else {
            // On failure nothing was created on the server.
            QVERIFY(!QFileInfo::exists(ftp.path(folder)));
            // No TLS, no password: the login is never sent in clear when TLS was required or the
            // certificate failed.
            if (failure != FtpFailure::LoginRefused) {
                QCOMPARE(countStarting(cmds, QStringLiteral("USER ")), 0);
                QCOMPARE(countStarting(cmds, QStringLiteral("PASS ")), 0);
            }
        }
    }

    // The session only ever waits on the event loop: a 10 ms timer keeps ticking while the server
    // says nothing or crawls, and abort() or the destructor end it at once.
    void neverBlocksTheEventLoop_data() {
        QTest::addColumn<QString>(
            "server"); // dead: accepts, never sends a byte; slow: every reply 0.5 s late
        QTest::addColumn<QString>("seenInLog"); // the run has got this far before it is ended
        QTest::addColumn<bool>("destroy");
        QTest::newRow("dead server, abort") << "dead" << QString() << false;
        QTest::newRow("dead server, destructor") << "dead" << QString() << true;
        // The slow server answers every reply 0.5 s late. Waiting for the masked PASS line in its
        // log shows that the run is mid-login when it is ended.
        QTest::newRow("slow server, abort") << "slow"
                                            << "PASS ***" << false;
        QTest::newRow("slow server, destructor") << "slow"
                                                 << "PASS ***" << true;
    }
    void neverBlocksTheEventLoop() {
        QFETCH(QString, server);
        QFETCH(QString, seenInLog);
        QFETCH(bool, destroy);
        FtpTestServer& ftp = shared(server);
        QVERIFY(ftp.isRunning());
        const qsizetype mark = ftp.commandLog().size();
        // Production limits: nothing here may wait for them to run out.
        auto session = std::make_unique<FtpSession>(account(ftp.port()), FtpOptions{FtpTls::Off, {}, {}});
        QSignalSpy results(session.get(), &FtpSession::fileFinished);
        QSignalSpy finished(session.get(), &FtpSession::finished);
        // A blocked thread would deliver no timer events, so ticks count only while the event loop
        // turns.
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start();
        session->start(
            {{localFile("a.html", "a"), "/wash/s/a.html"}, {localFile("b.html", "b"), "/wash/s/b.html"}});
        QVERIFY(session->isRunning());
        if (!seenInLog.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(commands(logSince(ftp, mark)).contains(seenInLog), 20000);
        // 20 ticks of 10 ms: at least 200 ms of a turning event loop while the session stays
        // running.
        QTRY_VERIFY(ticks >= 20);
        QVERIFY(session->isRunning());
        // A dead or slow server must still leave the run pending, with no result.
        QCOMPARE(results.size(), 0);
        if (destroy) {
            // The destructor ends the run without emitting anything: no result and no finished.
            session.reset();
            QCOMPARE(results.size(), 0);
            QCOMPARE(finished.size(), 0);
            return;
        }
        // abort() acts at once: before it returns, isRunning is false and both files are reported
        // Aborted, in order.
        session->abort();
        QVERIFY(!session->isRunning());
        QCOMPARE(results.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const auto r = results[i][0].value<FtpFileResult>();
            QCOMPARE(r.index, i);
            QCOMPARE(r.failure, FtpFailure::Aborted);
        }
        QCOMPARE(finished.size(), 1);
        // A second abort emits nothing more.
        session->abort(); // nothing left to end
        QCOMPARE(finished.size(), 1);
    }

    void deadlineEndsTheRun() {
        FtpTestServer server({QStringLiteral("--dead")});
        QVERIFY(server.isRunning());
        FtpTimeouts timeouts; // 15 s per step: the run's own limit comes first
        // The whole-run limit of 1 s ends the run against the dead server before any step limit,
        // and the file reports Aborted.
        timeouts.sessionSeconds = 1;
        const FtpOutcome out = run(account(server.port()), FtpOptions{FtpTls::Off, {}, timeouts},
                                   {{localFile("a.html", "a"), "/wash/s/a.html"}});
        QCOMPARE(out.results.size(), 1);
        QCOMPARE(out.results[0].failure, FtpFailure::Aborted);
        QCOMPARE(out.finished, 1);
    }

    void abortFromAResultStopsTheRest() {
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        const QString folder = freshFolder();
        FtpSession session(account(server.port()), plain());
        QList<FtpFileResult> results;
        int finished = 0;
        // Every result asks for an abort, the Aborted ones too: each file is still reported once.
        connect(&session, &FtpSession::fileFinished, this, [&](const FtpFileResult& r) {
            results << r;
            // The abort made in the first result's handler ends the run before b.html is stored. b
            // and c are reported as Aborted, and the abort calls made from those results add no
            // duplicates.
            session.abort();
        });
        connect(&session, &FtpSession::finished, this, [&] { ++finished; });
        session.start({{localFile("a.html", "a"), folder + "/a.html"},
                       {localFile("b.html", "b"), folder + "/b.html"},
                       {localFile("c.html", "c"), folder + "/c.html"}});
        QTRY_COMPARE(finished, 1);
        QCOMPARE(results.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(results[i].index, i);
        // a.html had finished before the abort.
        QCOMPARE(results[0].failure, FtpFailure::None);
        QCOMPARE(results[1].failure, FtpFailure::Aborted);
        QCOMPARE(results[2].failure, FtpFailure::Aborted);
        // b.html was never stored.
        QVERIFY(!QFileInfo::exists(server.path(folder + QStringLiteral("/b.html"))));
        QVERIFY(!session.isRunning());
    }

    void sessionDeletedFromItsOwnSignal() {
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        const QString folder = freshFolder();
        // A raw pointer, so that the handler can delete the session from within its own signal.
        auto* session = new FtpSession(account(server.port()), plain());
        // The QPointer becomes null once the session is deleted.
        QPointer<FtpSession> watch(session);
        int results = 0;
        connect(session, &FtpSession::fileFinished, this, [&](const FtpFileResult&) {
            ++results;
            // After being deleted from inside fileFinished, the session must emit nothing more for
            // the second file.
            delete session;
        });
        session->start(
            {{localFile("a.html", "a"), folder + "/a.html"}, {localFile("b.html", "b"), folder + "/b.html"}});
        QTRY_VERIFY(watch.isNull());
        // Only the first file's result arrived.
        QCOMPARE(results, 1);
    }

    void oneRunAtATimeAndRunsAgain() {
        FtpTestServer& server = shared();
        QVERIFY(server.isRunning());
        const QString folder = freshFolder();
        const qsizetype mark = server.commandLog().size();
        FtpSession session(account(server.port()), plain());
        QSignalSpy results(&session, &FtpSession::fileFinished);
        QSignalSpy finished(&session, &FtpSession::finished);
        session.start({{localFile("a.html", "first"), folder + "/a.html"}});
        // A start while a run is going is ignored: its file never reaches the server and gives no
        // result.
        session.start({{localFile("b.html", "ignored"), folder + "/b.html"}}); // already running
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(results.size(), 1);
        // After finished, the same session runs again, here replacing a.html with new content.
        session.start({{localFile("a.html", "second"), folder + "/a.html"}});
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[1][0].value<FtpFileResult>().failure, FtpFailure::None);
        QCOMPARE(server.contents(folder + QStringLiteral("/a.html")), QByteArray("second"));
        QVERIFY(!QFileInfo::exists(server.path(folder + QStringLiteral("/b.html"))));
        // Each run logs in once.
        QCOMPARE(countStarting(commands(logSince(server, mark)), QStringLiteral("USER ")), 2);
    }

    void emptyRunFinishesFromTheEventLoop() {
        // With no files, finished still fires once.
        FtpSession session(account(1), plain());
        QSignalSpy finished(&session, &FtpSession::finished);
        session.start({});
        // finished comes afterwards from the event loop, never from inside start().
        QCOMPARE(finished.size(), 0); // not from inside start()
        QTRY_COMPARE(finished.size(), 1);
    }
};

// Starts a core application, whose event loop the sessions, timers and QTRY macros need.
QTEST_GUILESS_MAIN(TestFtp)
#include "test_ftp.moc"
