// Faults the terminal must ride out without losing or making up anything: the converter unplugged
// and plugged again (the outage published meanwhile), garbage and short answers, the FTP server gone
// and back, a program folder that refuses writes, a record file that cannot be written for many polls,
// and config.ini and stat.ini holding junk. The real
// terminal (without its window) runs against the simulator on a pseudo-terminal and a real FTP
// server; ticks of the upload cycle are called directly.
#include "base/cp1251.h"
#include "base/mod_ini.h"
#include "support/file_size_limit.h"
#include "support/ftp_test_server.h"
#include "support/sim_process.h"
#include "support/test_placement.h"
#include "terminal/terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int lineCount(const QByteArray& bytes) {
    return int(bytes.count("\r\n"));
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    SimProcess* m_sim = nullptr;
    QString m_link;

    QString file(const QString& name) const { return m_dir->filePath(name); }
    QString today() const { return QDate::currentDate().toString(QStringLiteral("dd.MM.yy")); }
    QString journal() const {
        return file(QStringLiteral("LOG/events-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM")) +
                    QStringLiteral(".csv"));
    }
    int journalCount(const char* event) const {
        return int(fileBytes(journal()).count(QByteArray(QByteArray(";") + event + ";")));
    }

    void configure(int ftpPort) {
        const QString ini = file(QStringLiteral("config.ini"));
        PutIniValue(ini, QStringLiteral("SERVER"), QStringLiteral("Name"), QStringLiteral("127.0.0.1"));
        PutIniValue(ini, QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("faults"));
        PutIniValue(ini, QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM9"));
        PutIniValue(ini, QStringLiteral("PORTS"), QStringLiteral("COM9"), m_link);
        PutIniValue(ini, QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        PutIniValue(ini, QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(ftpPort));
        PutIniValue(ini, QStringLiteral("FTP"), QStringLiteral("User"), QLatin1String(FtpTestServer::kUser));
        PutIniValue(ini, QStringLiteral("FTP"), QStringLiteral("TLS"), QStringLiteral("off"));
        QFile netrc(QDir::homePath() + QStringLiteral("/.netrc"));
        QVERIFY(netrc.open(QIODevice::WriteOnly));
        netrc.write(QByteArray("machine 127.0.0.1 login ") + FtpTestServer::kUser + " password " +
                    FtpTestServer::kPassword + "\n");
        netrc.close();
        netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Starts the terminal and waits until its first poll's answer is decoded.
    void startTerminal(Terminal& t, TestPlacement& place) {
        QSignalSpy decoded(&t.core().commands, &ControllerCommands::replyDecoded);
        t.load(place);
        QVERIFY(decoded.wait(5000));
        QCOMPARE(t.state().cars()[0], 12);
        FtpOptions options = t.core().upload.ftpOptions();
        options.timeouts = FtpTimeouts{1, 2, 2, 0};
        t.core().upload.setFtpOptions(options);
    }
    // The fifth tick of a cycle: build and send; waits for the upload to end.
    static void uploadNow(Terminal& t) {
        QSignalSpy finished(&t.core().upload, &UploadCycle::uploadFinished);
        t.core().upload.setTicksSincePoll(4);
        t.core().upload.tick();
        QVERIFY(finished.wait(20000));
    }
    void sim(const QString& line) {
        const int from = m_sim->lineCount();
        m_sim->send(line);
        QVERIFY2(m_sim->waitFor(QStringLiteral("OK"), from) >= 0, qPrintable(line));
    }

private Q_SLOTS:
    void init() {
        m_dir = new QTemporaryDir;
        m_link = file(QStringLiteral("ttyFAULT"));
        m_sim = new SimProcess;
        QVERIFY(m_sim->start(m_link, {QStringLiteral("--cars"), QStringLiteral("12,0,0,0,0,7"),
                                      QStringLiteral("--minutes"), QStringLiteral("90,0,0,0,0,3")}));
    }
    void cleanup() {
        delete m_sim;
        delete m_dir;
    }

    // Fault: the converter is unplugged mid-run and plugged in again.
    // Expected: the link is lost at once; while it is down the pages keep going up, telling the owner
    // the converter is off and no controller answers, and no poll is sent; it comes back by itself and
    // polls; the report and stat.ini stay whole; the journal tells the story once.
    void converterUnpluggedAndReplugged() {
        FtpTestServer ftp;
        configure(ftp.port());
        Terminal t(m_dir->path());
        TestPlacement place;
        startTerminal(t, place);
        QCOMPARE(lineCount(fileBytes(file(QStringLiteral("LOG/") + today() + QStringLiteral(".txt")))), 32);

        const int polls = m_sim->count(QStringLiteral("RX FF A0 C1"));
        m_sim->send(QStringLiteral("unplug"));
        QTRY_COMPARE_WITH_TIMEOUT(t.state().link(), LinkState::Lost, 5000);
        QVERIFY(t.core().link.isWatching());
        QVERIFY(t.core().upload.isRunning());
        QCOMPARE(t.core().commands.poll(), ControllerCommands::Refusal::NotConnected);
        // Two upload periods of the outage: the owner sees it.
        for (int period = 0; period < 2; ++period) {
            t.core().upload.setTicksSincePoll(t.core().upload.periodSeconds());
            t.core().upload.tick(); // the poll falls due: it waits for the link
            uploadNow(t);
            const QByteArray page = ftp.contents(QStringLiteral("/wash/faults/wash.html"));
            QVERIFY(page.contains(cp1251::encode(u">Конвертер отключен</font>")));
            QVERIFY(page.contains(cp1251::encode(u">Контроллер не обнаружен</font>")));
        }
        QCOMPARE(m_sim->count(QStringLiteral("RX FF A0 C1")), polls);

        QSignalSpy decoded(&t.core().commands, &ControllerCommands::replyDecoded);
        m_sim->send(QStringLiteral("plug"));
        QVERIFY(decoded.wait(5000));
        QCOMPARE(t.state().link(), LinkState::Connected);
        QVERIFY(!t.core().link.isWatching());
        QCOMPARE(GetIniValue(file(QStringLiteral("stat.ini")), today(), QStringLiteral("6"), {}),
                 QStringLiteral("7"));
        QCOMPARE(journalCount("link-lost"), 1);
        QCOMPARE(journalCount("link-up"), 2);
    }

    // Fault: a garbled answer, then short ones.
    // Expected: the garbled one is not decoded and causes one new poll, whose good answer is decoded;
    // short answers are not decoded either (their fields would be made up); after the re-poll the
    // controller counts as not answering; the stored figures stay as the last good answer left them.
    void garbageAndShortAnswers() {
        FtpTestServer ftp;
        configure(ftp.port());
        Terminal t(m_dir->path());
        TestPlacement place;
        startTerminal(t, place);

        sim(QStringLiteral("garble once"));
        sim(QStringLiteral("set cars 1 13"));
        const int polls = m_sim->count(QStringLiteral("RX FF A0 C1"));
        QSignalSpy decoded(&t.core().commands, &ControllerCommands::replyDecoded);
        t.pollNow();
        QVERIFY(decoded.wait(5000));
        // The poll, the re-poll of the garbled answer, and the poll that confirms a count grown faster
        // than the second since the last answer allows.
        QCOMPARE(m_sim->count(QStringLiteral("RX FF A0 C1")), polls + 3);
        QCOMPARE(t.state().cars()[0], 13);

        sim(QStringLiteral("short 20"));
        sim(QStringLiteral("set cars 1 99"));
        QSignalSpy silent(&t.core().commands, &ControllerCommands::controllerSilent);
        t.pollNow();
        QVERIFY(silent.wait(5000));
        QCOMPARE(t.state().address(), QString());
        QCOMPARE(t.state().cars()[0], 13);
        QCOMPARE(GetIniValue(file(QStringLiteral("stat.ini")), today(), QStringLiteral("1"), {}),
                 QStringLiteral("13"));
        QCOMPARE(lineCount(fileBytes(file(QStringLiteral("LOG/") + today() + QStringLiteral(".txt")))), 32);

        // The silence is said once, however many polls it lasts, and its end once.
        QVERIFY(t.state().controllerSilent());
        silent.clear();
        t.pollNow();
        QVERIFY(silent.wait(5000));
        QCOMPARE(journalCount("controller-silent"), 1);
        sim(QStringLiteral("short 0"));
        t.pollNow();
        QVERIFY(decoded.wait(5000));
        QVERIFY(!t.state().controllerSilent());
        QCOMPARE(t.state().cars()[0], 99);
        QCOMPARE(journalCount("controller-answering"), 1);
    }

    // Fault: the terminal starts again while the converter is unplugged.
    // Expected: until an answer comes, the window and the pages show the day's last known counts
    // beside the converter's true state, not zeros that nobody counted.
    void restartWithConverterUnpluggedKeepsTheDaysCounts() {
        FtpTestServer ftp;
        configure(ftp.port());
        {
            Terminal first(m_dir->path());
            TestPlacement place;
            startTerminal(first, place);
        }
        m_sim->send(QStringLiteral("unplug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("UNPLUGGED")) >= 0);
        Terminal t(m_dir->path());
        TestPlacement place;
        QSignalSpy started(&t, &Terminal::started);
        t.load(place);
        QVERIFY(started.wait(3000));
        QCOMPARE(t.state().link(), LinkState::Connecting);
        QCOMPARE(t.state().cars()[0], 12);
        QCOMPARE(t.state().minutes()[5], 3);
        QVERIFY(!t.state().polledAt().isValid());
        uploadNow(t);
        const QByteArray page = ftp.contents(QStringLiteral("/wash/faults/wash.html"));
        QVERIFY(page.contains(cp1251::encode(u">Конвертер отключен</font>")));
        QVERIFY(page.contains(cp1251::encode(u">Контроллер не обнаружен</font>")));
        QVERIFY(page.contains(">12</td>"));
        QVERIFY(page.contains(">19</td>")); // the total of the day's known counts
        QCOMPARE(GetIniValue(file(QStringLiteral("stat.ini")), today(), QStringLiteral("1"), {}),
                 QStringLiteral("12"));
    }

    // Fault: the FTP server stops and starts again.
    // Expected: the cycle without a server fails in bounded time and the journal says so once; the
    // next cycle sends everything, and the journal says for how long uploads failed.
    void ftpServerStoppedAndStartedAgain() {
        int port = 0;
        {
            FtpTestServer first;
            port = first.port();
            configure(port);
        } // stopped
        Terminal t(m_dir->path());
        TestPlacement place;
        startTerminal(t, place);
        uploadNow(t);
        // The status line keeps the server's failure in words, with what to do.
        QVERIFY(t.state().status().isUpload(UploadStatus::Kind::FtpError));
        QVERIFY2(t.state().status().upload.detail.startsWith(QStringLiteral("Сервер недоступен")),
                 qPrintable(t.state().status().upload.detail));
        uploadNow(t);
        QCOMPARE(journalCount("upload-failed"), 1);

        FtpTestServer again({QStringLiteral("--port"), QString::number(port)});
        QVERIFY(again.isRunning());
        uploadNow(t);
        QCOMPARE(t.state().status(), StatusNote(UploadStatus{UploadStatus::Kind::FilesSent, 3}));
        for (const char* page : {"wash.html", "wash2s.html", "mobile.html", "wash.json"})
            QCOMPARE(again.contents(QStringLiteral("/wash/faults/") + QLatin1String(page)),
                     fileBytes(file(QLatin1String(page))));
        QCOMPARE(journalCount("upload-restored"), 1);
    }

    // Fault: the program folder refuses writes (the disk is full) during a decode and a page build.
    // Expected: nothing crashes, every file keeps its former whole content, and the next run after
    // the disk has room writes them anew.
    void folderFullThenRecovers() {
        FtpTestServer ftp;
        configure(ftp.port());
        Terminal t(m_dir->path());
        TestPlacement place;
        startTerminal(t, place);
        t.core().publication.buildPages();
        const QString reportPath = file(QStringLiteral("LOG/") + today() + QStringLiteral(".txt"));
        const QStringList kept{reportPath,
                               file(QStringLiteral("stat.ini")),
                               file(QStringLiteral("wash.html")),
                               file(QStringLiteral("wash2s.html")),
                               file(QStringLiteral("mobile.html")),
                               file(QStringLiteral("wash.json")),
                               file(QStringLiteral("LOG/days.csv")),
                               file(QStringLiteral("config.ini"))};
        QList<QByteArray> before;
        for (const QString& f : kept)
            before << fileBytes(f);

        sim(QStringLiteral("set cars 1 13"));
        QSignalSpy decoded(&t.core().commands, &ControllerCommands::replyDecoded);
        {
            FileSizeLimit full(16); // smaller than any file the terminal keeps
            t.pollNow();
            QVERIFY(decoded.wait(5000));
            QCOMPARE(t.state().cars()[0], 13);
            t.core().publication.buildPages();
            t.connectOrDisconnect(); // the operator's disconnect: a port write into config.ini
        }
        for (int i = 0; i < kept.size(); ++i)
            QVERIFY2(fileBytes(kept[i]) == before[i], qPrintable(kept[i]));

        t.choosePort(QStringLiteral("COM9"));
        t.connectOrDisconnect(); // connects again and polls: the disk has room now
        QVERIFY(decoded.wait(5000));
        QVERIFY(cp1251::decode(fileBytes(reportPath)).contains(QStringLiteral("авто: 13")));
        t.core().publication.buildPages();
        QVERIFY(fileBytes(file(QStringLiteral("wash.html"))).contains(">13</td>"));
    }

    // Fault: a record file that cannot be written at any poll (a folder where the file should be,
    // somebody else's days.csv), until the owner clears it.
    // Expected: the error log has every failure, but the journal one error line when the fault begins
    // and one when it ends, however many polls it lasts. A day book saved with CR line ends is no
    // fault: it is the day book, and it is kept up to date.
    void aLastingFaultIsTwoJournalLines_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes"); // empty: a folder
        QTest::addColumn<int>("errorLines");
        const QByteArray header = "date;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;"
                                  "minutes_3;minutes_4;minutes_5;minutes_6;cars;minutes;tariff;cost";
        // clang-format off
        QTest::newRow("stat.ini a folder") << QStringLiteral("stat.ini") << QByteArray() << 2;
        QTest::newRow("the day's report a folder") << QStringLiteral("LOG/") + today() + QStringLiteral(".txt") << QByteArray() << 2;
        QTest::newRow("somebody else's days.csv") << QStringLiteral("LOG/days.csv") << QByteArray("date;cars\r\n2020-01-01;5\r\n") << 2;
        QTest::newRow("days.csv with CR line ends") << QStringLiteral("LOG/days.csv") << header + "\r2020-01-01;1;0;0;0;0;0;1;0;0;0;0;0;1;1;;\r" << 0;
        // clang-format on
    }
    void aLastingFaultIsTwoJournalLines() {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(int, errorLines);
        FtpTestServer ftp;
        configure(ftp.port());
        QDir(m_dir->path()).mkpath(QStringLiteral("LOG"));
        if (bytes.isEmpty()) {
            QVERIFY(QDir(m_dir->path()).mkpath(path));
        } else {
            QFile f(file(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        Terminal t(m_dir->path());
        TestPlacement place;
        startTerminal(t, place);
        QSignalSpy decoded(&t.core().commands, &ControllerCommands::replyDecoded);
        for (int poll = 0; poll < 3; ++poll) {
            t.pollNow();
            QVERIFY(decoded.wait(5000));
        }
        QCOMPARE(journalCount("error"), errorLines / 2);
        const QByteArray errors = fileBytes(file(QStringLiteral("ErrorLog.txt")));
        QCOMPARE(lineCount(errors), errorLines > 0 ? 4 : 0); // every failed poll: the start's and three
        if (errorLines == 0) {
            const QByteArray row = QDate::currentDate().toString(Qt::ISODate).toLatin1() +
                                   QByteArray(";12;0;0;0;0;7;90;0;0;0;0;3;19;93;");
            QVERIFY(fileBytes(file(path)).contains(row));
            return;
        }
        // The owner clears it: the end is said once.
        if (bytes.isEmpty())
            QVERIFY(QDir(file(path)).removeRecursively());
        else
            QVERIFY(QFile::remove(file(path)));
        for (int poll = 0; poll < 2; ++poll) {
            t.pollNow();
            QVERIFY(decoded.wait(5000));
        }
        QCOMPARE(journalCount("error"), errorLines);
        QVERIFY(cp1251::decode(fileBytes(file(QStringLiteral("ErrorLog.txt"))))
                    .contains(QStringLiteral("Сбой устранён (длился ")));
        QVERIFY(QFileInfo(file(path)).isFile());
    }

    // Fault: config.ini and stat.ini hold junk and binary bytes.
    // Expected: what can be read is read, the rest falls back to defaults; pages are built whole.
    void junkSettingsFiles() {
        QByteArray junk;
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919) & 0xFF));
        QFile cfg(file(QStringLiteral("config.ini")));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(junk + "\r\n[FORM]\r\nTop=\x01\x02\r\nLeft=-\r\n" + junk);
        cfg.close();
        QFile stat(file(QStringLiteral("stat.ini")));
        QVERIFY(stat.open(QIODevice::WriteOnly));
        stat.write("[01.01.20]\r\n1=\xff\xfe\r\n2=12abc\r\n" + junk);
        stat.close();
        QDir(m_dir->path()).mkpath(QStringLiteral("LOG"));
        QFile day(file(QStringLiteral("LOG/01.01.20.txt")));
        QVERIFY(day.open(QIODevice::WriteOnly));
        day.close();

        Terminal t(m_dir->path());
        TestPlacement place;
        QSignalSpy started(&t, &Terminal::started);
        t.load(place);
        QVERIFY(started.wait(3000));
        QCOMPARE(place.positionTwips(), QPoint(45, 390)); // unreadable positions are ignored
        t.core().publication.buildPages();
        QCOMPARE(lineCount(fileBytes(file(QStringLiteral("wash.html")))), 89);
        const QByteArray stats = fileBytes(file(QStringLiteral("wash2s.html")));
        QCOMPARE(lineCount(stats), 27 + 10 * int(t.core().stats.dayList().size()));
        QVERIFY(stats.contains("12abc</font></td>"));
        QCOMPARE(GetIniValue(file(QStringLiteral("config.ini")), QStringLiteral("SERVER"),
                             QStringLiteral("Name"), {}),
                 QStringLiteral("wash.example.com"));
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "test_faults.moc"
