// Faults the terminal must ride out without losing anything: the converter unplugged and plugged
// again, garbage and short replies, the FTP server gone mid-cycle, a program folder that refuses
// writes, and config.ini and stat.ini holding junk. The real terminal (without its window) runs
// against the simulator on a pseudo-terminal and a real FTP server; ticks are called directly.
#include "cp1251.h"
#include "frame_link.h"
#include "ftp_test_server.h"
#include "mod_ini.h"
#include "pages.h"
#include "post_commands.h"
#include "serial_manager.h"
#include "sim_process.h"
#include "terminal.h"
#include "test_placement.h"
#include "upload_cycle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int lineCount(const QByteArray& bytes) {
    return int(bytes.count("\r\n"));
}

// The disk refuses every write larger than `limit` bytes while it lives (a full disk, as far as the
// program can tell).
class FullDisk {
public:
    explicit FullDisk(rlim_t limit) {
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previous);
    }

private:
    rlimit m_saved{};
    void (*m_previous)(int) = nullptr;
};

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    SimProcess* m_sim = nullptr;
    QString m_link;

    QString file(const QString& name) const { return m_dir->filePath(name); }

    void configure(int ftpPort) {
        const QString ini = file(QStringLiteral("config.ini"));
        PutIniValue(ini, QStringLiteral("SERVER"), QStringLiteral("Name"), QStringLiteral("127.0.0.1"));
        PutIniValue(ini, QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("faults"));
        PutIniValue(ini, QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM9"));
        PutIniValue(ini, QStringLiteral("PORTS"), QStringLiteral("COM9"), m_link);
        PutIniValue(ini, QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        PutIniValue(ini, QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(ftpPort));
        PutIniValue(ini, QStringLiteral("FTP"), QStringLiteral("User"), QLatin1String(FtpTestServer::kUser));
        QFile netrc(QDir::homePath() + QStringLiteral("/.netrc"));
        QVERIFY(netrc.open(QIODevice::WriteOnly));
        netrc.write(QByteArray("machine 127.0.0.1 login ") + FtpTestServer::kUser + " password " +
                    FtpTestServer::kPassword + "\n");
        netrc.close();
        netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Starts the terminal and waits until its first poll reply is decoded.
    void startTerminal(Terminal& t, TestPlacement& place) {
        t.upload().setFtpTimeouts(FtpTimeouts{1, 2, 2});
        t.load(place);
        QTRY_COMPARE_WITH_TIMEOUT(t.model().panel(4), texts::connected, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(t.model().text(Ctl::posts(0)), QStringLiteral("12"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(t.model().pending(), Pending::None, 5000);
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
    // Expected: the link drops to reconnecting at once, comes back by itself and polls; the report
    // and stat.ini stay whole throughout.
    void converterUnpluggedAndReplugged() {
        FtpTestServer ftp;
        configure(ftp.port());
        Terminal t(m_dir->path());
        TestPlacement place;
        startTerminal(t, place);
        const QByteArray report =
            fileBytes(t.programFolder() + QStringLiteral("/LOG/") +
                      QDate::currentDate().toString(QStringLiteral("dd.MM.yy")) + QStringLiteral(".txt"));
        QCOMPARE(lineCount(report), 32);

        const int polls = m_sim->count(QStringLiteral("RX FF A0 C1"));
        m_sim->send(QStringLiteral("unplug"));
        QTRY_COMPARE_WITH_TIMEOUT(t.model().panel(4), texts::disconnected, 5000);
        QVERIFY(t.timers().isActive(Timers::Timer6));
        QVERIFY(!t.timers().isActive(Timers::Timer1));
        t.commands().poll(); // nothing is sent while the link is down
        QCOMPARE(m_sim->count(QStringLiteral("RX FF A0 C1")), polls);

        m_sim->send(QStringLiteral("plug"));
        QTRY_COMPARE_WITH_TIMEOUT(t.model().panel(4), texts::connected, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->count(QStringLiteral("RX FF A0 C1")) > polls, 5000);
        QVERIFY(!t.timers().isActive(Timers::Timer6));
        QVERIFY(t.timers().isActive(Timers::Timer1));
        QCOMPARE(GetIniValue(file(QStringLiteral("stat.ini")),
                             QDate::currentDate().toString(QStringLiteral("dd.MM.yy")), QStringLiteral("6"),
                             {}),
                 QStringLiteral("7"));
    }

    // Fault: a garbled reply, then a short one.
    // Expected: the garbled one is not decoded and causes one new poll; the short one decodes its
    // missing fields as 0; nothing crashes and the report keeps its 32 lines.
    void garbageAndShortReplies() {
        FtpTestServer ftp;
        configure(ftp.port());
        Terminal t(m_dir->path());
        TestPlacement place;
        startTerminal(t, place);

        const int polls = m_sim->count(QStringLiteral("RX FF A0 C1"));
        m_sim->send(QStringLiteral("garble once"));
        QVERIFY(m_sim->waitForWritten());
        QTest::qWait(50);
        t.commands().poll();
        // The bad reply makes the decoder poll once more by itself.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->count(QStringLiteral("RX FF A0 C1")), polls + 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(t.model().pending(), Pending::None, 5000);
        QCOMPARE(t.model().text(Ctl::posts(0)), QStringLiteral("12"));

        m_sim->send(QStringLiteral("short 20"));
        QVERIFY(m_sim->waitForWritten());
        QTest::qWait(50);
        // The answer of the extra poll still waits in the receive text; the next hand-off carries it
        // in front, so poll until a short reply has been decoded.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (t.model().pending() == Pending::None)
                    t.commands().poll();
                return t.model().text(Ctl::posts(5)) == QStringLiteral("0");
            }(),
            10000);
        const QByteArray report =
            fileBytes(t.programFolder() + QStringLiteral("/LOG/") +
                      QDate::currentDate().toString(QStringLiteral("dd.MM.yy")) + QStringLiteral(".txt"));
        QCOMPARE(lineCount(report), 32);
    }

    // Fault: the FTP server stops mid-cycle and starts again.
    // Expected: the cycle without a server reports the failure in bounded time; the next cycle
    // uploads all three pages.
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
        t.upload().setSeconds(4);
        t.upload().tick(); // fifth tick: build and upload, with no server there
        QCOMPARE(t.model().panel(1), texts::sendFailed);

        FtpTestServer again({QStringLiteral("--port"), QString::number(port)});
        QVERIFY(again.isRunning());
        t.upload().setSeconds(4);
        t.upload().tick();
        QCOMPARE(t.model().panel(1), texts::sendDone + QStringLiteral(" 3"));
        for (const char* page : {"wash.html", "wash2s.html", "mobile.html"})
            QCOMPARE(again.contents(QStringLiteral("/wash/faults/") + QLatin1String(page)),
                     fileBytes(file(QLatin1String(page))));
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
        t.pages().formates();
        const QString reportPath =
            file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("dd.MM.yy")) +
                 QStringLiteral(".txt"));
        const QStringList kept{reportPath,
                               file(QStringLiteral("stat.ini")),
                               file(QStringLiteral("wash.html")),
                               file(QStringLiteral("wash2s.html")),
                               file(QStringLiteral("mobile.html")),
                               file(QStringLiteral("config.ini"))};
        QList<QByteArray> before;
        for (const QString& f : kept)
            before << fileBytes(f);

        m_sim->send(QStringLiteral("set cars 1 13"));
        QVERIFY(m_sim->waitForWritten());
        QTest::qWait(50);
        {
            FullDisk full(16); // smaller than any file the terminal keeps
            t.commands().poll();
            QTRY_COMPARE_WITH_TIMEOUT(t.model().text(Ctl::posts(0)), QStringLiteral("13"), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(t.model().pending(), Pending::None, 5000);
            t.pages().formates();
            t.model().setText(Ctl::combo(5), QStringLiteral("COM9")); // a port write into config.ini
            t.serial().connectDisconnect();
        }
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(fileBytes(kept[i]), before[i]);

        t.serial().connectDisconnect(); // connects again and polls: the disk has room now
        QTRY_VERIFY_WITH_TIMEOUT(cp1251::decode(fileBytes(reportPath)).contains(QStringLiteral("авто: 13")),
                                 5000);
        t.pages().formates();
        QVERIFY(fileBytes(file(QStringLiteral("wash.html"))).contains(">13</td>"));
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
        t.load(place);
        QCOMPARE(place.positionTwips(), QPoint(45, 390)); // unreadable positions are ignored
        t.pages().formates();
        QCOMPARE(lineCount(fileBytes(file(QStringLiteral("wash.html")))), 89);
        const QByteArray stats = fileBytes(file(QStringLiteral("wash2s.html")));
        QCOMPARE(lineCount(stats), 27 + 10 * t.model().listCount(Ctl::list2()));
        QVERIFY(stats.contains("12abc</font></td>"));
        QCOMPARE(GetIniValue(file(QStringLiteral("config.ini")), QStringLiteral("SERVER"),
                             QStringLiteral("Name"), {}),
                 QStringLiteral("wash.example.com"));
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "test_faults.moc"
