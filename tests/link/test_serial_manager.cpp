// Serial port manager against washsim on a pseudo-terminal: connect and its first poll, the state
// table, replies through the link, losing the line and getting it back by itself.
#include "frame_link.h"
#include "mod_ini.h"
#include "serial_manager.h"
#include "settings.h"
#include "sim_process.h"
#include "timers.h"
#include "window_model.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
// In init, COM7 is mapped onto m_link, the path handed to SimProcess::start. After an unplug that
// path disappears (failedWriteRunsTheRecovery waits for this).
const QString kPort = QStringLiteral("COM7");
// The exact text1 expected after one poll of a simulator started with kSimState. Tests compare it
// as a whole string.
const QString kPollReply =
    QStringLiteral("FF A0 14 03 07 09 05 1E 0A 14 00 0C 00 5A 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00");
// Command-line options passed to the simulator. kPollReply is valid only for these values, so
// changing one means updating that reply too.
const QStringList kSimState{QStringLiteral("--cars"),    QStringLiteral("12"),
                            QStringLiteral("--minutes"), QStringLiteral("90"),
                            QStringLiteral("--reset"),   QStringLiteral("20-03-07T09:05:30"),
                            QStringLiteral("--timers"),  QStringLiteral("10,20")};
} // namespace

class TestSerialManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // A link name of its own: QSerialPort's lock file is named after it.
        m_link = m_dir->filePath(QStringLiteral("wash-") + QFileInfo(m_dir->path()).fileName());
        m_settings = std::make_unique<Settings>(m_dir->path());
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), kPort, m_link);
        // COM8 names a converter that is not plugged in.
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), QStringLiteral("COM8"),
                    m_dir->filePath(QStringLiteral("absent")));
        m_model = std::make_unique<WindowModel>();
        m_timers = std::make_unique<Timers>();
        // FrameLink and SerialPortManager hold references to the model, timers, settings and each
        // other. For that reason cleanup resets them in the reverse order of creation.
        m_frames = std::make_unique<FrameLink>(*m_model, *m_timers);
        m_manager = std::make_unique<SerialPortManager>(*m_model, *m_timers, *m_settings, *m_frames);
        // Counts every poll(), whether it came through pollRequested or a direct call. It is reset
        // for each test.
        m_polls = 0;
        // Wired as the application wires them.
        connect(&(*m_timers)[Timers::TmrRxLED], &QTimer::timeout, m_frames.get(), &FrameLink::rxTimerTick);
        connect(&(*m_timers)[Timers::Timer6], &QTimer::timeout, m_manager.get(),
                &SerialPortManager::reconnectTick);
        connect(m_frames.get(), &FrameLink::sendFailed, m_manager.get(),
                &SerialPortManager::sendFailureRecovery);
        connect(m_manager.get(), &SerialPortManager::pollRequested, this, &TestSerialManager::poll);
        m_sim = std::make_unique<SimProcess>();
    }
    // Tears down in the reverse order of init, so no object outlives one it refers to.
    void cleanup() {
        m_sim.reset();
        m_manager.reset();
        m_frames.reset();
        m_timers.reset();
        m_model.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void connectPollsAtOnce_data() {
        QTest::addColumn<QString>("site");
        QTest::newRow("with a site identifier") << "demo";
        QTest::newRow("without a site identifier") << "";
    }
    void connectPollsAtOnce() {
        QFETCH(QString, site);
        QVERIFY(m_sim->start(m_link, kSimState));
        // text2 carries the site identifier. Timer1 is expected to run only when it is non-empty,
        // as the check below shows.
        m_model->setText(Ctl::text2(), site);
        m_model->setText(Ctl::combo(5), kPort);
        // With the port closed, connectDisconnect opens the port named by the text of combo(5).
        m_manager->connectDisconnect();

        QVERIFY(m_manager->isOpen());
        QCOMPARE(m_model->text(Ctl::butSam(2)), QStringLiteral("Отключить"));
        QCOMPARE(m_model->panel(4), QStringLiteral("Конвертер подключен"));
        QVERIFY(!m_model->enabled(Ctl::combo(5)));
        QVERIFY(!m_model->enabled(Ctl::butSam(1)));
        QCOMPARE(m_settings->read(Setting::SavedPort), kPort);
        QCOMPARE(m_timers->isActive(Timers::Timer1), !site.isEmpty());
        // The one poll is requested synchronously inside connectDisconnect, before any event has
        // been processed.
        QCOMPARE(m_polls, 1);
        // The simulator logs the bytes it receives, which shows the poll actually reached the
        // line.
        QVERIFY(m_sim->waitFor(QStringLiteral("RX FF A0 C1")) >= 0);

        // The reply comes back through the receive handler and is handed to the decoder.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->text(Ctl::text1()), kPollReply, 3000);
        QVERIFY(m_timers->isActive(Timers::Timer2));
    }

    // The line's own settings, read back from the pty master (which reports its slave's terminal
    // settings); the slave starts out at other settings, so only the connect can have set these.
    void connectSetsTheLineTo9600_8N1() {
        // A bare pty takes the place of the simulator here, so the test can read both the slave's
        // terminal settings and the bytes the connect writes.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(master >= 0);
        // qScopeGuard closes the master on every exit path, including the early return of a failed
        // QVERIFY.
        auto closeMaster = qScopeGuard([master] { ::close(master); });
        // grantpt and unlockpt must succeed before the slave named by ptsname can be opened.
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        termios before{};
        QVERIFY(::tcgetattr(master, &before) == 0);
        ::cfsetispeed(&before, B19200);
        ::cfsetospeed(&before, B19200);
        // 19200 baud, 7 bits, parity and two stop bits differ from 9600 8N1 in every field checked
        // below.
        before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
        QVERIFY(::tcsetattr(master, TCSANOW, &before) == 0);
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), QStringLiteral("COM12"),
                    QString::fromLocal8Bit(::ptsname(master)));

        connectTo(QStringLiteral("COM12"));
        QCOMPARE(m_settings->read(Setting::SavedPort), QStringLiteral("COM12"));
        termios line{};
        QVERIFY(::tcgetattr(master, &line) == 0);
        QCOMPARE(::cfgetospeed(&line), speed_t(B9600));
        QCOMPARE(::cfgetispeed(&line), speed_t(B9600));
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(line.c_cflag & PARENB, tcflag_t(0));
        QCOMPARE(line.c_cflag & CSTOPB, tcflag_t(0));

        // The connect's poll is on the line at once.
        QByteArray got;
        QDeadlineTimer deadline(3000);
        // Waits up to 3 s for three bytes. processEvents lets the port's queued write go out, and
        // the 10 ms poll timeout keeps the loop from spinning.
        while (got.size() < 3 && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[16];
                if (const ssize_t n = ::read(master, buf, sizeof buf); n > 0)
                    got.append(buf, n);
            }
        }
        // These are the raw bytes for the "FF A0 C1" text that poll() places in txtInput.
        QCOMPARE(got, QByteArray("\xFF\xA0\xC1"));
        // The port is closed here, before the scope guard closes the master.
        m_manager->closePort();
    }

    void splitReplyHandedOnWhole() {
        // Seven chunks 25 ms apart: the reply spans 150 ms, longer than one TmrRxLED period.
        QVERIFY(m_sim->start(m_link, kSimState + QStringList{QStringLiteral("--split"), QStringLiteral("5"),
                                                             QStringLiteral("--split-gap-ms"),
                                                             QStringLiteral("25")}));
        connectTo(kPort);
        // The spy starts after the connect, so it counts only the timeouts that follow the reply.
        QSignalSpy handOffs(&(*m_timers)[Timers::TmrRxLED], &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->text(Ctl::text1()).isEmpty(), 3000);
        QCOMPARE(m_model->text(Ctl::text1()), kPollReply);
        // The chunks arrive 25 ms apart, and only one TmrRxLED timeout fires across them. So text1
        // received the reply in one piece.
        QCOMPARE(handOffs.count(), 1);
    }

    void emptyPortTextChangesNothing() {
        m_model->setText(Ctl::combo(5), QString());
        m_manager->connectDisconnect();
        expectDisconnected();
        QVERIFY(!QFileInfo::exists(m_settings->configPath()) ||
                GetIniValue(m_settings->configPath(), QStringLiteral("com_name"), QStringLiteral("Name"),
                            QStringLiteral("<none>")) == u"<none>");
        QCOMPARE(m_polls, 0);
    }

    void absentPortChangesNothing() {
        // COM8 maps onto a path that is never created, so the connect is refused. No saved port is
        // written and no poll is requested.
        m_model->setText(Ctl::combo(5), QStringLiteral("COM8"));
        m_manager->connectDisconnect();
        expectDisconnected();
        QCOMPARE(m_settings->read(Setting::SavedPort, QStringLiteral("<none>")), QStringLiteral("<none>"));
        QCOMPARE(m_polls, 0);
    }

    void disconnectForgetsThePort() {
        QVERIFY(m_sim->start(m_link, kSimState));
        m_model->setText(Ctl::text2(), QStringLiteral("demo"));
        connectTo(kPort);
        QCOMPARE(m_settings->read(Setting::SavedPort), kPort);
        m_manager->connectDisconnect();
        QVERIFY(!m_manager->isOpen());
        expectDisconnected();
        QCOMPARE(GetIniValue(m_settings->configPath(), QStringLiteral("com_name"), QStringLiteral("Name"),
                             QStringLiteral("<none>")),
                 QString());
        QVERIFY(!m_timers->isActive(Timers::Timer1));
    }

    void rescanListsPresentPortsAndFindsTheSavedOne() {
        QVERIFY(m_sim->start(m_link, kSimState));
        m_model->setText(Ctl::combo(5), QStringLiteral("COM8"));
        m_manager->rescan();
        // The list keeps only ports whose mapped paths exist. COM8 is mapped but its path was
        // never created.
        QVERIFY(m_model->items(Ctl::combo(5)).contains(kPort));
        QVERIFY(!m_model->items(Ctl::combo(5)).contains(QStringLiteral("COM8")));
        // Not the saved port: the shown text stays and nothing connects.
        QCOMPARE(m_model->text(Ctl::combo(5)), QStringLiteral("COM8"));
        QVERIFY(!m_manager->isOpen());

        // comName holds the saved port, and a rescan connects only when that port appears in the
        // list.
        m_model->setText(Ctl::comName(), kPort);
        m_manager->rescan();
        QVERIFY(m_manager->isOpen());
        QCOMPARE(m_model->text(Ctl::combo(5)), kPort);
        QCOMPARE(m_model->panel(4), QStringLiteral("Конвертер подключен"));
        QVERIFY(m_sim->waitFor(QStringLiteral("RX FF A0 C1")) >= 0);
    }

    void unplugReconnectsToTheSavedPort() {
        QVERIFY(m_sim->start(m_link, kSimState));
        m_model->setText(Ctl::comName(), kPort);
        m_model->setText(Ctl::text2(), QStringLiteral("demo"));
        // Marks the saved port as found. After the unplug it must read false, which makes the
        // reconnect ticks look for it again.
        m_manager->setSavedPortPresent(true);
        connectTo(kPort);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->text(Ctl::text1()).isEmpty(), 3000);

        m_sim->send(QStringLiteral("unplug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("UNPLUGGED")) >= 0);
        // The hang-up is noticed without waiting for the next poll to fail.
        QTRY_VERIFY_WITH_TIMEOUT(m_timers->isActive(Timers::Timer6), 3000);
        QVERIFY(!m_manager->isOpen());
        expectDisconnected();
        QVERIFY(!m_timers->isActive(Timers::Timer1));
        QVERIFY(!m_manager->savedPortPresent());
        QCOMPARE(m_settings->read(Setting::SavedPort), kPort); // remembered for the next start

        // While the converter is away the list is refilled without it.
        QSignalSpy ticks(&(*m_timers)[Timers::Timer6], &QTimer::timeout);
        QVERIFY(ticks.wait(3000));
        QVERIFY(!m_model->items(Ctl::combo(5)).contains(kPort));

        // The line count is taken before the plug, so waitFor ignores the READY printed at start.
        const int from = m_sim->lineCount();
        m_sim->send(QStringLiteral("plug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("READY"), from) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isOpen(), 2500);
        QCOMPARE(m_model->panel(4), QStringLiteral("Конвертер подключен"));
        QVERIFY(!m_timers->isActive(Timers::Timer6));
        QVERIFY(m_timers->isActive(Timers::Timer1));
        // Two polls: one from the hand connect and one from the reconnect that happens by itself.
        QCOMPARE(m_polls, 2);
        QVERIFY(m_sim->waitFor(QStringLiteral("RX FF A0 C1"), from) >= 0);
    }

    void failedWriteRunsTheRecovery() {
        // The poll goes out after the line is gone but before any notification could tell: the
        // link vanishes only after the hang-up, and no events run until the poll.
        QVERIFY(m_sim->start(m_link, kSimState));
        m_model->setText(Ctl::comName(), kPort);
        connectTo(kPort);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->text(Ctl::text1()).isEmpty(), 3000);
        m_sim->send(QStringLiteral("unplug"));
        QVERIFY(m_sim->waitForWritten());
        QDeadlineTimer deadline(3000);
        // Sleeps instead of processing events, so the manager has no chance to notice the hang-up
        // before the poll.
        while (QFileInfo::exists(m_link) && !deadline.hasExpired())
            QThread::msleep(2);
        QVERIFY(!QFileInfo::exists(m_link));
        QVERIFY(m_manager->isOpen());

        QSignalSpy failed(m_frames.get(), &FrameLink::sendFailed);
        // poll() is called directly, so the write hits the dead line. sendFailed reaches
        // sendFailureRecovery through the connection made in init, and both run on this thread.
        poll();
        QCOMPARE(failed.count(), 1);
        QVERIFY(!m_manager->isOpen());
        QVERIFY(m_timers->isActive(Timers::Timer6));
        expectDisconnected();
    }

    void handConnectWithoutSavedPortIsNotRestored() {
        QVERIFY(m_sim->start(m_link, kSimState));
        connectTo(kPort); // the run started without a saved port: com_name is empty
        m_sim->send(QStringLiteral("unplug"));
        QTRY_VERIFY_WITH_TIMEOUT(m_timers->isActive(Timers::Timer6), 3000);
        const int from = m_sim->lineCount();
        m_sim->send(QStringLiteral("plug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("READY"), from) >= 0);
        // The port is listed again by the ticks, but nothing connects to it.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->items(Ctl::combo(5)).contains(kPort), 3000);
        QSignalSpy ticks(&(*m_timers)[Timers::Timer6], &QTimer::timeout);
        QVERIFY(ticks.wait(3000));
        QVERIFY(!m_manager->isOpen());
        QVERIFY(m_timers->isActive(Timers::Timer6));
        expectDisconnected();
        // Only the hand connect polled, which shows the replugged port never reconnected.
        QCOMPARE(m_polls, 1);
    }

    void handConnectEndsTheReconnecting() {
        QVERIFY(m_sim->start(m_link, kSimState));
        m_model->setText(Ctl::comName(), kPort);
        m_manager->sendFailureRecovery(); // as if a write had failed: reconnecting
        QVERIFY(m_timers->isActive(Timers::Timer6));
        (*m_timers)[Timers::Timer6].stop(); // the operator is quicker than the tick
        // Restarted so that Timer6 is active when the hand connect begins; the connect must stop
        // it.
        m_timers->start(Timers::Timer6);
        connectTo(kPort);
        QVERIFY(!m_timers->isActive(Timers::Timer6));
        // A scan that finds the saved port now must not take the link down.
        m_manager->reconnectTick();
        QVERIFY(m_manager->isOpen());
        QCOMPARE(m_model->text(Ctl::butSam(2)), QStringLiteral("Отключить"));
    }

private:
    // Marks a poll as pending and clears text1, so the next non-empty text1 can only come from
    // this poll's reply. It then puts the command text in txtInput and sends it through Get_COM.
    void poll() {
        ++m_polls;
        m_model->setPending(Pending::Poll);
        m_model->setText(Ctl::text1(), QString());
        m_model->setText(Ctl::txtInput(), QStringLiteral("FF A0 C1"));
        m_frames->Get_COM();
    }
    // A QVERIFY inside a helper returns only from the helper. The calling test goes on after the
    // failure has been recorded.
    void connectTo(const QString& port) {
        m_model->setText(Ctl::combo(5), port);
        m_manager->connectDisconnect();
        QVERIFY(m_manager->isOpen());
    }
    // Checks the disconnected look of the window: the button label, the panel 4 text, and combo(5)
    // and butSam(1) enabled again.
    void expectDisconnected() {
        QCOMPARE(m_model->text(Ctl::butSam(2)), QStringLiteral("ПОДКЛЮЧИТЬ"));
        QCOMPARE(m_model->panel(4), QStringLiteral("Конвертер отключен"));
        QVERIFY(m_model->enabled(Ctl::combo(5)));
        QVERIFY(m_model->enabled(Ctl::butSam(1)));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_link;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<WindowModel> m_model;
    std::unique_ptr<Timers> m_timers;
    std::unique_ptr<FrameLink> m_frames;
    std::unique_ptr<SerialPortManager> m_manager;
    std::unique_ptr<SimProcess> m_sim;
    int m_polls = 0;
};

QTEST_GUILESS_MAIN(TestSerialManager)
#include "test_serial_manager.moc"
