// The upload cycle through the terminal's core against a real pyftpdlib server on 127.0.0.1: the
// countdown and the poll, the pages and wash.json on the fifth tick over one session, the outcomes
// of a run as the status line counts the pages, only changed files going up, a failing upload told
// once to the journal, the refusals that keep the password and the server's folders safe, a cycle
// that never starts twice, the window that goes on while a server says nothing, and the bounded last
// publish.
#include "base/cp1251.h"
#include "publish/server_certificate.h"
#include "support/certificate.h"
#include "support/core_rig.h"
#include "support/ftp_test_server.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString kSite = QStringLiteral("site1");
const QStringList kFiles{"wash.html", "wash2s.html", "mobile.html", "wash.json"};

using K = UploadStatus::Kind;

} // namespace

class TestUploadCycle : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<CoreRig> m_rig;
    QList<StatusNote> m_notes;
    QList<UploadReport> m_reports;
    int m_polls = 0;

    Core& core() { return *m_rig->core; }
    UploadCycle& cycle() { return m_rig->core->upload; }

    void useServer(int port, const QByteArray& password = FtpTestServer::kPassword,
                   QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(port));
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("User"), QLatin1String(FtpTestServer::kUser));
        QFile netrc(m_home->filePath(QStringLiteral(".netrc")));
        QVERIFY(netrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        netrc.write("machine 127.0.0.1 login " + QByteArray(FtpTestServer::kUser) + " password " + password +
                    "\n");
        netrc.close();
        QVERIFY(netrc.setPermissions(perms));
        core().settings.noteSecretsChanged(); // as the file watcher tells it
        FtpOptions options;
        options.tls = FtpTls::Off;
        options.timeouts = FtpTimeouts{2, 2, 2, 0};
        cycle().setFtpOptions(options);
    }
    QByteArray local(const QString& name) const {
        QFile f(m_rig->file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Waits for the upload that runs to end.
    bool uploaded() {
        QSignalSpy finished(&cycle(), &UploadCycle::uploadFinished);
        return !cycle().isUploading() || finished.wait(20000);
    }
    QList<StatusNote> notesSince(qsizetype from) const { return m_notes.mid(from); }
    static StatusNote note(K kind, int count = 0) { return StatusNote(UploadStatus{kind, count, QString()}); }
    // The event journal's lines of this month, and the error log.
    QStringList journalLines() {
        QFile f(core().journal.pathFor(m_rig->now.date()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"))
                                           : QStringList();
    }
    QString errorLog() {
        QFile f(core().errorLog.path());
        return f.open(QIODevice::ReadOnly) ? cp1251::decode(f.readAll()) : QString();
    }
    static qsizetype matching(const QStringList& lines, const QString& pattern) {
        return lines.filter(QRegularExpression(pattern)).size();
    }
    // Two years and a few days of history before the rig's day (2026-01-03): a report file and a
    // stat.ini section each, as the program leaves them.
    void makeHistory() {
        m_rig->now = QDateTime(QDate(2026, 1, 3), QTime(10, 0));
        QVERIFY(QDir().mkpath(m_rig->file(QStringLiteral("LOG"))));
        QByteArray ini;
        for (QDate d(2024, 1, 1); d <= m_rig->now.date(); d = d.addDays(1)) {
            const QString day = d.toString(QStringLiteral("dd.MM.yy"));
            QFile report(m_rig->file(QStringLiteral("LOG/") + day + QStringLiteral(".txt")));
            QVERIFY(report.open(QIODevice::WriteOnly));
            report.write("report\r\n");
            ini += '[' + day.toLatin1() + "]\r\n";
            for (int p = 1; p <= 6; ++p)
                ini += QByteArray::number(p) + '=' + QByteArray::number((d.dayOfYear() + p) % 50) + "\r\n";
        }
        QFile stat(m_rig->file(QStringLiteral("stat.ini")));
        QVERIFY(stat.open(QIODevice::WriteOnly));
        stat.write(ini);
        stat.close();
        core().stats.refreshDayList();
    }
    // One cycle of the timer a minute after the last: the fifth tick after the poll, which uploads.
    bool nextCycle() {
        m_rig->now = m_rig->now.addSecs(60);
        cycle().setTicksSincePoll(UploadCycle::kUploadTick - 1);
        cycle().tick();
        return uploaded();
    }
    QByteArray remote(const FtpTestServer& server, const QString& name) const {
        return server.contents(QStringLiteral("/wash/") + kSite + u'/' + name);
    }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toLocal8Bit());
        m_rig = std::make_unique<CoreRig>();
        core().state.setSite(kSite, QStringLiteral("127.0.0.1"));
        m_notes.clear();
        m_reports.clear();
        m_polls = 0;
        connect(&core().state, &WashState::changed, this, [this](WashState::Aspect a) {
            if (a == WashState::Aspect::Status)
                m_notes << core().state.status();
        });
        connect(&cycle(), &UploadCycle::pollDue, this, [this] { ++m_polls; });
        connect(&cycle(), &UploadCycle::uploadFinished, this,
                [this](const UploadReport& r) { m_reports << r; });
    }
    void cleanup() { m_rig.reset(); }

    // Four ticks after the poll nothing; on the fifth the pages and the feed go up, one file after
    // another over one login, each stored under a temporary name and renamed over the old one; the
    // status line counts the three pages; three ticks later it goes back to waiting.
    void timedCycleSendsEverythingOverOneSession() {
        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port());
        for (int t = 1; t <= 4; ++t)
            cycle().tick();
        QVERIFY(!cycle().isUploading());
        QCOMPARE(core().state.countdown(), 57);
        cycle().tick();
        QVERIFY(cycle().isUploading());
        QVERIFY(uploaded());
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports[0].filesConfirmed, 4);
        QCOMPARE(m_reports[0].filesSent, 4);
        QCOMPARE(m_notes,
                 (QList<StatusNote>{note(K::SendingFile), note(K::FilesSent, 1), note(K::SendingFile),
                                    note(K::FilesSent, 2), note(K::SendingFile), note(K::FilesSent, 3)}));
        for (const QString& name : kFiles)
            QCOMPARE(server.contents(QStringLiteral("/wash/") + kSite + u'/' + name), local(name));
        const QStringList log = server.commandLog();
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^\\d+ USER "))).size(), 1);
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^\\d+ RNTO /wash/site1/wash.html$"))).size(),
                 1);
        QVERIFY(log.filter(QRegularExpression(QStringLiteral("^\\d+ STOR (.*/)?wash\\.html$"))).isEmpty());
        cycle().tick();
        cycle().tick();
        QCOMPARE(core().state.status(), note(K::FilesSent, 3));
        cycle().tick();
        QCOMPARE(core().state.status(), note(K::Waiting));
        QCOMPARE(cycle().ticksSincePoll(), 8);
        QCOMPARE(m_polls, 0);

        // Nothing has changed since: the next upload ends as one that sent everything, without a login.
        cycle().publishNow();
        QVERIFY(cycle().isUploading());
        QVERIFY(uploaded());
        QCOMPARE(m_reports.last().filesConfirmed, 4);
        QCOMPARE(m_reports.last().filesSent, 0);
        QCOMPARE(core().state.status(), note(K::FilesSent, 3));
        QCOMPARE(server.commandLog().filter(QRegularExpression(QStringLiteral("^\\d+ USER "))).size(), 1);
    }

    void pollAndCountdown_data() {
        QTest::addColumn<int>("periodSeconds");
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("polls");
        QTest::addColumn<int>("countdown");
        QTest::addColumn<int>("after");
        QTest::newRow("fresh start") << 60 << 0 << 0 << 60 << 1;
        QTest::newRow("last tick before the poll") << 60 << 59 << 0 << 1 << 60;
        QTest::newRow("period ran out") << 60 << 60 << 1 << 60 << 1;
        QTest::newRow("ten minutes") << 600 << 0 << 0 << 600 << 1;
        QTest::newRow("period shortened below the count") << 120 << 150 << 1 << 120 << 1;
        QTest::newRow("too short to reach the upload: 10 s") << 6 << 10 << 1 << 10 << 1;
    }
    void pollAndCountdown() {
        QFETCH(int, periodSeconds);
        QFETCH(int, counted);
        core().state.setSite(QString(), QStringLiteral("127.0.0.1")); // no upload on these ticks
        core().state.setPeriodSeconds(periodSeconds);
        cycle().setTicksSincePoll(counted);
        cycle().tick();
        QTEST(m_polls, "polls");
        QTEST(core().state.countdown(), "countdown");
        QTEST(cycle().ticksSincePoll(), "after");
    }

    // Per file outcomes: a short or refused page counts out and the next one still goes; the status
    // line counts the three pages, and only a third page that fails makes it a failure. wash.json goes
    // along without a say in the status line; the error log names every file that failed, and each
    // reason once, in words when the server failed them all.
    void outcomes_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<StatusNote>("last");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("logged"); // the error log's list of the files not sent, as it begins
        // A refused login keeps the status line on its words, with what to do.
        FtpFileResult refused;
        refused.failure = FtpFailure::LoginRefused;
        refused.detail = QStringLiteral("530 Authentication failed.");
        const StatusNote loginRefused(UploadStatus{K::FtpError, 0, ftpFailureReason(refused)});
        const QByteArray good = FtpTestServer::kPassword;
        const QStringList all{"wash.html", "wash2s.html", "mobile.html", "wash.json"};
        // clang-format off
        QTest::newRow("everything confirmed") << QStringList{} << good << note(K::FilesSent, 3) << 3 << QStringList{} << QString();
        QTest::newRow("first page short on the server") << QStringList{"--truncate", "wash.html"} << good << note(K::FilesSent, 2) << 2 << QStringList{"wash.html"} << "wash.html (213 ";
        QTest::newRow("second page refused") << QStringList{"--deny", "wash2s.html"} << good << note(K::FilesSent, 2) << 2 << QStringList{"wash2s.html"} << "wash2s.html (Сервер не дал записать файл в папку: 550 ";
        QTest::newRow("third page refused") << QStringList{"--deny", "mobile.html"} << good << note(K::UploadFailed) << 2 << QStringList{"mobile.html"} << "mobile.html (Сервер не дал записать файл в папку: 550 ";
        QTest::newRow("wash.json refused") << QStringList{"--deny", "wash.json"} << good << note(K::FilesSent, 3) << 3 << QStringList{"wash.json"} << "wash.json (Сервер не дал записать файл в папку: 550 ";
        QTest::newRow("login refused") << QStringList{"--quick-refusal"} << QByteArray("wrong") << loginRefused << 0 << all << "wash.html, wash2s.html, mobile.html, wash.json (Сервер отклонил имя пользователя или пароль: 530 ";
        // clang-format on
    }
    void outcomes() {
        QFETCH(QStringList, serverArgs);
        QFETCH(QByteArray, password);
        QFETCH(QStringList, failed);
        FtpTestServer server(serverArgs);
        QVERIFY(server.isRunning());
        useServer(server.port(), password);
        cycle().publishNow();
        QVERIFY(uploaded());
        QTEST(core().state.status(), "last");
        QCOMPARE(m_reports.size(), 1);
        QTEST(m_reports[0].pagesConfirmed, "pages");
        QStringList names;
        for (const UploadFailure& f : std::as_const(m_reports[0].failures))
            names << f.file;
        QCOMPARE(names, failed);
        // After the third page's outcome the status line says nothing more, whatever wash.json did.
        QCOMPARE(m_notes.last(), core().state.status());
        const QString log = errorLog();
        if (failed.isEmpty()) {
            QVERIFY(log.isEmpty());
        } else {
            QFETCH(QString, logged);
            const QString record =
                QStringLiteral("Отправлено файлов: %1 из 4; не отправлены: ").arg(4 - failed.size());
            QVERIFY2(log.contains(record + logged), qPrintable(log));
            QCOMPARE(log.count(u'('), 1);
        }
    }

    // Only what changed goes up: bytes the server confirmed in this run are not sent again, and count
    // as confirmed; a page that changed goes, and a file the server refused goes again unchanged.
    void onlyChangedFilesGoUp() {
        FtpTestServer server({QStringLiteral("--deny"), QStringLiteral("wash.json")});
        QVERIFY(server.isRunning());
        useServer(server.port());
        const auto renames = [&](const QString& name) {
            return matching(server.commandLog(), QStringLiteral("^\\d+ RNTO /wash/site1/") + name + u'$');
        };
        const auto stores = [&](const QString& name) {
            return matching(server.commandLog(),
                            QStringLiteral("^\\d+ STOR .*\\.") + name + QStringLiteral("\\.tmp-"));
        };
        cycle().publishNow();
        QVERIFY(uploaded());
        QCOMPARE(renames(QStringLiteral("wash.html")), 1);
        QCOMPARE(stores(QStringLiteral("wash.json")), 1);

        // Nothing changed: the pages stay where they are, the refused feed is tried again.
        cycle().publishNow();
        QVERIFY(uploaded());
        for (const QString& page : pages::files)
            QCOMPARE(renames(page), 1);
        QCOMPARE(stores(QStringLiteral("wash.json")), 2);
        QCOMPARE(m_reports.last().pagesConfirmed, 3);
        QCOMPARE(m_reports.last().filesSent, 0);
        QCOMPARE(m_notes.mid(m_notes.size() - 6),
                 (QList<StatusNote>{note(K::SendingFile), note(K::FilesSent, 1), note(K::SendingFile),
                                    note(K::FilesSent, 2), note(K::SendingFile), note(K::FilesSent, 3)}));

        // A minute on: the pages that show the time go again; the statistics page has not changed.
        m_rig->now = m_rig->now.addSecs(60);
        cycle().publishNow();
        QVERIFY(uploaded());
        QCOMPARE(renames(QStringLiteral("wash.html")), 2);
        QCOMPARE(renames(QStringLiteral("mobile.html")), 2);
        QCOMPARE(renames(QStringLiteral("wash2s.html")), 1);
        for (const QString& page : pages::files)
            QCOMPARE(server.contents(QStringLiteral("/wash/") + kSite + u'/' + page), local(page));
    }

    // An upload that fails at every cycle is one journal line when it begins and one when it ends.
    // The error log has a record of every cycle when a file fails on its own, and one for the whole
    // outage when the server fails them all; the next outage is told anew.
    void failingUploadIsToldOnce_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<StatusNote>("last");
        QTest::addColumn<QString>("reason"); // as the journal and the alert are told it, as it begins
        QTest::addColumn<QString>("logged"); // the error log's record, as far as it is counted
        QTest::addColumn<int>("records");    // of it after three failing uploads
        // A refused login keeps the status line on its words, with what to do.
        FtpFileResult refused;
        refused.failure = FtpFailure::LoginRefused;
        refused.detail = QStringLiteral("530 Authentication failed.");
        const StatusNote loginRefused(UploadStatus{K::FtpError, 0, ftpFailureReason(refused)});
        // clang-format off
        QTest::newRow("a file refused") << QStringList{"--deny", "wash.json"} << QByteArray(FtpTestServer::kPassword) << note(K::FilesSent, 3) << "wash.json: Сервер не дал записать файл в папку: 550" << "не отправлены: wash.json (Сервер не дал записать файл в папку: 550" << 3;
        QTest::newRow("login refused") << QStringList{"--quick-refusal"} << QByteArray("wrong") << loginRefused << "Сервер отклонил имя пользователя или пароль: 530" << "не отправлены: wash.html, wash2s.html, mobile.html, wash.json (Сервер отклонил имя пользователя или пароль: 530" << 1;
        // clang-format on
    }
    void failingUploadIsToldOnce() {
        QFETCH(QStringList, serverArgs);
        QFETCH(QByteArray, password);
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        QFETCH(int, records);
        QSignalSpy failing(&cycle(), &UploadCycle::failingChanged);
        FtpTestServer refusing(serverArgs);
        FtpTestServer server;
        QVERIFY(refusing.isRunning() && server.isRunning());
        useServer(refusing.port(), password);
        for (int c = 0; c < 3; ++c) {
            cycle().publishNow();
            QVERIFY(uploaded());
        }
        QTEST(core().state.status(), "last");
        QCOMPARE(failing.size(), 1);
        QCOMPARE(failing[0][0].toBool(), true);
        QVERIFY2(failing[0][1].toString().startsWith(reason), qPrintable(failing[0][1].toString()));
        useServer(server.port());
        cycle().publishNow();
        QVERIFY(uploaded());
        QCOMPARE(failing.size(), 2);
        QCOMPARE(failing[1][0].toBool(), false);
        QCOMPARE(server.contents(QStringLiteral("/wash/site1/wash.json")),
                 local(QStringLiteral("wash.json")));

        const QString failed = QStringLiteral(";upload-failed;") + QRegularExpression::escape(reason);
        QStringList journal = journalLines();
        QCOMPARE(matching(journal, failed), 1);
        QCOMPARE(matching(journal, QStringLiteral(";upload-restored;after ")), 1);
        QCOMPARE(matching(journal, QStringLiteral(";error;")), 0);
        QCOMPARE(errorLog().count(logged), records);

        useServer(refusing.port(), password);
        cycle().publishNow();
        QVERIFY(uploaded());
        QCOMPARE(matching(journalLines(), failed), 2);
        QCOMPARE(errorLog().count(logged), records + 1);
    }

    // The certificate the owner trusted is replaced on the server: nothing goes up, and once the new
    // one has been fetched the status line and the alert name both fingerprints; the new one is
    // only shown, never trusted.
    void changedCertificateStopsUploadsAndNamesBoth() {
        const QString trusted = m_home->filePath(QStringLiteral("trusted.pem"));
        const QString renewed = m_home->filePath(QStringLiteral("renewed.pem"));
        QVERIFY(makeSelfSignedCertificate(trusted, m_home->filePath(QStringLiteral("trusted.key"))));
        QVERIFY(makeSelfSignedCertificate(renewed, m_home->filePath(QStringLiteral("renewed.key"))));
        FtpTestServer server(
            {QStringLiteral("--tls"), renewed, m_home->filePath(QStringLiteral("renewed.key"))});
        QVERIFY(server.isRunning());
        useServer(server.port());
        // As the settings window keeps it: a file of the trusted folder, which the account verifies against.
        QVERIFY(QDir().mkpath(trustedCertificatesFolder()));
        const QString kept = trustedCertificatesFolder() + QStringLiteral("/127.0.0.1-kept.pem");
        const QString shown = trustedCertificatesFolder() + QStringLiteral("/127.0.0.1-shown.pem");
        QFile::remove(kept);
        QFile::remove(shown);
        QVERIFY(QFile::copy(trusted, kept) && QFile::copy(renewed, shown));
        const QString oldPrint = trustedFingerprint(kept);
        const QString newPrint = trustedFingerprint(shown);
        QFile::remove(shown);
        QVERIFY(oldPrint.contains(u':') && newPrint.contains(u':') && oldPrint != newPrint);
        // First the pages go up while the server's certificate is the trusted one; then the server's
        // is no longer the one trusted (here the kept file changes, which the account sees alike).
        QFile::remove(kept);
        QVERIFY(QFile::copy(renewed, kept));
        FtpOptions options = cycle().ftpOptions();
        options.tls = FtpTls::Require;
        options.caFile = kept;
        cycle().setFtpOptions(options);
        cycle().publishNow();
        QVERIFY(uploaded());
        QCOMPARE(server.contents(QStringLiteral("/wash/site1/wash.json")),
                 local(QStringLiteral("wash.json")));
        QFile::remove(kept);
        QVERIFY(QFile::copy(trusted, kept));
        cycle().setFtpOptions(options);
        // A minute later: the main page has a new time, the statistics page is held back.
        const auto upload = [this] {
            m_rig->now = m_rig->now.addSecs(60);
            cycle().publishNow();
            return uploaded();
        };

        QSignalSpy failing(&cycle(), &UploadCycle::failingChanged);
        QSignalSpy reason(&cycle(), &UploadCycle::failureReasonChanged);
        QVERIFY(upload());
        QCOMPARE(failing.size(), 1);
        QVERIFY2(failing[0][1].toString().contains(oldPrint), qPrintable(failing[0][1].toString()));
        // The fetch runs beside the uploads; each later one says what it found.
        QTRY_VERIFY_WITH_TIMEOUT((upload() && core().state.status().upload.detail.contains(newPrint)), 20000);
        // And it stays known: a page held back (unchanged statistics) is no sign the server verified.
        for (int again = 0; again < 2; ++again) {
            QVERIFY(upload());
            QVERIFY2(core().state.status().upload.detail.contains(newPrint),
                     qPrintable(core().state.status().upload.detail));
        }
        const QString status = core().state.status().upload.detail;
        QVERIFY2(status.contains(oldPrint), qPrintable(status));
        QVERIFY(!reason.isEmpty());
        QVERIFY(reason.last()[0].toString().contains(oldPrint) &&
                reason.last()[0].toString().contains(newPrint));
        QCOMPARE(failing.size(), 1);
        QVERIFY(!QFileInfo::exists(shown));
        QCOMPARE(trustedFingerprint(kept), oldPrint);
    }

    // Nothing goes out without a valid site identifier or a safe password, by any path.
    // The statistics page holds the current year; each earlier year goes to a page of its own, which
    // is on the server before its days leave the statistics page, which then links to it. While only
    // today's counts change the statistics page goes once in StatisticsEvery minutes; a change of
    // another day sends it at the next upload. The archives go once.
    void yearsArchivedAndStatisticsHeld() {
        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port());
        m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("StatisticsEvery"), QStringLiteral("3"));
        makeHistory();
        const auto renames = [&](const QString& name) {
            return matching(server.commandLog(), QStringLiteral("^\\d+ RNTO /wash/site1/") +
                                                     QRegularExpression::escape(name) + u'$');
        };
        const QString archive24 = QStringLiteral("wash2s-2024.html");
        const QString archive25 = QStringLiteral("wash2s-2025.html");

        // The first upload: the archives go, the statistics page still holds every day.
        QVERIFY(nextCycle());
        QCOMPARE(renames(archive24), 1);
        QCOMPARE(renames(archive25), 1);
        QVERIFY(remote(server, QStringLiteral("wash2s.html")).contains(">01.01.24</font></td>"));
        for (const QString& archive : {archive24, archive25})
            QCOMPARE(remote(server, archive), local(archive));
        QVERIFY(local(archive24).contains(">31.12.24</font></td>"));
        QVERIFY(!local(archive24).contains(">01.01.25</font></td>"));
        QVERIFY(!local(archive25).contains(">31.12.24</font></td>"));
        QVERIFY(local(archive25).contains(">01.01.25</font></td>"));
        QVERIFY(local(archive25).contains(">31.12.25</font></td>"));

        // With the archives confirmed the earlier days leave it, at once, and it links to them.
        QVERIFY(nextCycle());
        QCOMPARE(renames(QStringLiteral("wash2s.html")), 2);
        QByteArray statistics = remote(server, QStringLiteral("wash2s.html"));
        QCOMPARE(statistics, local(QStringLiteral("wash2s.html")));
        QVERIFY(!statistics.contains(">31.12.25</font></td>"));
        QVERIFY(statistics.contains(">01.01.26</font></td>"));
        QVERIFY(statistics.contains(">03.01.26</font></td>"));
        QVERIFY(statistics.contains("<a href=\"http://127.0.0.1/wash/site1/wash2s-2024.html\">2024</a>"));
        QVERIFY(statistics.contains("<a href=\"http://127.0.0.1/wash/site1/wash2s-2025.html\">2025</a>"));
        QVERIFY(QRegularExpression(QStringLiteral("02\\.01\\.26.*03\\.01\\.26.*2024</a>.*2025</a>"),
                                   QRegularExpression::DotMatchesEverythingOption)
                    .match(QString::fromLatin1(statistics))
                    .hasMatch());

        // Today's counts change every minute: the page goes once in three minutes, the phone page
        // every time.
        const QString today = m_rig->now.date().toString(QStringLiteral("dd.MM.yy"));
        QList<int> statisticsSends;
        for (int minute = 1; minute <= 7; ++minute) {
            PutIniValue(m_rig->file(QStringLiteral("stat.ini")), today, QStringLiteral("1"),
                        QString::number(100 + minute));
            const qsizetype before = renames(QStringLiteral("wash2s.html"));
            QVERIFY(nextCycle());
            statisticsSends << int(renames(QStringLiteral("wash2s.html")) - before);
            QCOMPARE(renames(QStringLiteral("mobile.html")), 2 + minute);
        }
        QCOMPARE(statisticsSends, (QList<int>{0, 0, 1, 0, 0, 1, 0}));
        QVERIFY(!remote(server, QStringLiteral("wash2s.html")).contains(">107</font></td>"));
        QCOMPARE(m_reports.last().pagesConfirmed, 3);

        // Yesterday changed: the page goes at the next upload, today's latest count with it.
        PutIniValue(m_rig->file(QStringLiteral("stat.ini")), QStringLiteral("02.01.26"), QStringLiteral("2"),
                    QStringLiteral("77"));
        QVERIFY(nextCycle());
        statistics = remote(server, QStringLiteral("wash2s.html"));
        QCOMPARE(statistics, local(QStringLiteral("wash2s.html")));
        QVERIFY(statistics.contains(">77</font></td>"));
        QVERIFY(statistics.contains(">107</font></td>"));
        // The archives went once.
        QCOMPARE(renames(archive24), 1);
        QCOMPARE(renames(archive25), 1);

        // A day of an archived year changes: its archive alone goes again.
        PutIniValue(m_rig->file(QStringLiteral("stat.ini")), QStringLiteral("05.05.24"), QStringLiteral("3"),
                    QStringLiteral("55"));
        QVERIFY(nextCycle());
        QCOMPARE(renames(archive24), 2);
        QCOMPARE(renames(archive25), 1);
        QVERIFY(remote(server, archive24).contains(">55</font></td>"));
    }

    // An archive the server refuses is tried at every upload and said once in the error log; its days
    // stay on the statistics page meanwhile, while the year the server took leaves it.
    void refusedArchiveKeepsItsDays() {
        FtpTestServer server({QStringLiteral("--deny"), QStringLiteral("wash2s-2025.html")});
        QVERIFY(server.isRunning());
        useServer(server.port());
        makeHistory();
        for (int cycles = 0; cycles < 4; ++cycles)
            QVERIFY(nextCycle());
        QCOMPARE(matching(server.commandLog(), QStringLiteral("^\\d+ STOR .*wash2s-2025\\.html\\.tmp-")), 4);
        QCOMPARE(remote(server, QStringLiteral("wash2s-2024.html")),
                 local(QStringLiteral("wash2s-2024.html")));
        const QByteArray statistics = remote(server, QStringLiteral("wash2s.html"));
        QVERIFY(!statistics.contains(">31.12.24</font></td>"));
        QVERIFY(statistics.contains(">01.01.25</font></td>"));
        QVERIFY(statistics.contains(">31.12.25</font></td>"));
        QVERIFY(statistics.contains("wash2s-2024.html"));
        QVERIFY(!statistics.contains("wash2s-2025.html"));
        QCOMPARE(errorLog().count(QStringLiteral("wash2s-2025.html")), 1);
        QVERIFY(!errorLog().contains(QStringLiteral("wash2s-2024.html")));
    }

    void refusalsSendNothing_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("netrcPerms");
        QTest::addColumn<K>("kind");
        const int priv = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QTest::newRow("site identifier refused at start-up") << "" << true << priv << K::SiteInvalid;
        QTest::newRow("no site identifier: not into the shared folder")
            << "" << false << priv << K::SiteInvalid;
        QTest::newRow("netrc readable by others")
            << kSite << false << (priv | int(QFileDevice::ReadOther)) << K::NetrcExposed;
    }
    void refusalsSendNothing() {
        QFETCH(QString, site);
        QFETCH(bool, refused);
        QFETCH(int, netrcPerms);
        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port(), FtpTestServer::kPassword, QFileDevice::Permissions(netrcPerms));
        core().state.setSite(site, QStringLiteral("127.0.0.1"), refused);
        QSignalSpy refusedSpy(&cycle(), &UploadCycle::uploadRefused);
        cycle().publishNow();
        QCOMPARE(refusedSpy.size(), 1);
        QTEST(core().state.status().upload.kind, "kind");
        QVERIFY(!cycle().isUploading());
        QVERIFY(QDir(server.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void passwordNeverInStatus() {
        FtpTestServer server({QStringLiteral("--echo-password")});
        QVERIFY(server.isRunning());
        const QByteArray offered = "offered-secret-8086";
        useServer(server.port(), offered);
        cycle().publishNow();
        QVERIFY(uploaded());
        // The refusal in words, the server's echo of the password masked.
        QCOMPARE(core().state.status().upload.kind, K::FtpError);
        QVERIFY(core().state.status().upload.detail.contains(
            QStringLiteral("отклонил имя пользователя или пароль")));
        for (const StatusNote& n : std::as_const(m_notes))
            QVERIFY2(!n.detail.contains(QLatin1String(offered), Qt::CaseInsensitive) &&
                         !n.upload.detail.contains(QLatin1String(offered), Qt::CaseInsensitive),
                     "the password shows");
    }

    // A server that accepts and never answers: the upload runs on, the next due tick does not start a
    // second one but says the last is still under way, and the night's frames still go out on time.
    void deadServerHoldsNothingUp() {
        FtpTestServer server({QStringLiteral("--dead")});
        QVERIFY(server.isRunning());
        useServer(server.port());
        PtyPair pty(PtyPair::Port::Closed);
        QCOMPARE(hexOf(m_rig->connectTo(pty)), QStringLiteral("FF A0 C1"));
        cycle().publishNow();
        QVERIFY(cycle().isUploading());
        cycle().setTicksSincePoll(4);
        cycle().tick();
        QCOMPARE(core().state.status(), note(K::UploadBusy));
        m_rig->tick(QDateTime(QDate(2020, 3, 7), QTime(23, 58, 59)));
        m_rig->tick(QDateTime(QDate(2020, 3, 7), QTime(23, 59, 0)));
        QCOMPARE(hexOf(pty.read(8)), QStringLiteral("FF A0 C4 14 03 07 17 3B"));
        QVERIFY(cycle().isUploading());
        QVERIFY(uploaded()); // the server's limits end it
        QCOMPARE(core().state.status().upload.kind, K::FtpError);
        QVERIFY2(core().state.status().upload.detail.startsWith(QStringLiteral("Сервер не ответил вовремя")),
                 qPrintable(core().state.status().upload.detail));
    }

    // The last publish at the close has a deadline: done comes by then whatever the server does.
    void shutdownPublishIsBounded() {
        FtpTestServer server({QStringLiteral("--dead")});
        QVERIFY(server.isRunning());
        useServer(server.port());
        bool done = false;
        cycle().publishForShutdown(300, [&] { done = true; });
        QVERIFY(cycle().isUploading());
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    }
};

QTEST_GUILESS_MAIN(TestUploadCycle)
#include "test_upload_cycle.moc"
