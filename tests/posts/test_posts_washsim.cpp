// End to end against the controller simulator on a pseudo-terminal: connect, the poll the connect
// asks for, the decoded counters, the day's report and stat.ini; then the set-up commands change the
// simulator's state the way the next poll shows.
#include "atomic_file.h"
#include "cp1251.h"
#include "daily_schedule.h"
#include "frame_link.h"
#include "mod_ini.h"
#include "period_report.h"
#include "post_commands.h"
#include "serial_manager.h"
#include "settings.h"
#include "statistics.h"
#include "timers.h"
#include <QIODevice> // frame_link.h keeps a QPointer<QIODevice>, which needs the whole type

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestPostsWashsim : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_sim;
    QByteArray m_simOut;

    // Waits for a line of the simulator's output that starts with prefix; returns it.
    QByteArray simLine(const QByteArray& prefix, int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            qsizetype nl;
            while ((nl = m_simOut.indexOf('\n')) >= 0) {
                const QByteArray line = m_simOut.left(nl);
                m_simOut.remove(0, nl + 1);
                if (line.startsWith(prefix))
                    return line;
            }
            if (!m_sim.waitForReadyRead(50))
                QCoreApplication::processEvents();
            m_simOut += m_sim.readAllStandardOutput();
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase() {
        const QString link = m_dir.filePath(QStringLiteral("controller"));
        m_sim.setProgram(QStringLiteral(WASHTERM_BIN_DIR "/washsim"));
        m_sim.setArguments({"--link", link, "--cars", "12,0,3,0,0,65535", "--minutes", "90,0,60,0,0,1",
                            "--reset", "20-03-07T09:05:30", "--timers", "10,20"});
        m_sim.start();
        QVERIFY2(m_sim.waitForStarted(5000), qPrintable(m_sim.errorString()));
        QVERIFY(!simLine("READY").isEmpty());
        PutIniValue(m_dir.filePath(QStringLiteral("config.ini")), QStringLiteral("PORTS"),
                    QStringLiteral("COM5"), link);
    }

    void cleanupTestCase() {
        m_sim.terminate();
        m_sim.waitForFinished(5000);
    }

    void connectPollDecodeAndRecord() {
        WindowModel model;
        Timers timers;
        Settings settings(m_dir.path());
        FrameLink frames(model, timers);
        SerialPortManager serial(model, timers, settings, frames);
        const QDateTime now(QDate(2020, 3, 7), QTime(18, 42, 7));
        PeriodReport report(model, m_dir.path(), [&] { return now; });
        Statistics stats(model, m_dir.path());
        DailySchedule schedule(model, frames);
        PostCommands commands(model, timers, settings, frames, report, stats, schedule);
        schedule.setCommands(&commands);
        schedule.setDay(now);
        connect(&timers[Timers::TmrRxLED], &QTimer::timeout, &frames, &FrameLink::rxTimerTick);
        connect(&timers[Timers::Timer2], &QTimer::timeout, &commands, &PostCommands::decodeRun);
        connect(&frames, &FrameLink::sendFailed, &serial, &SerialPortManager::sendFailureRecovery);
        connect(&serial, &SerialPortManager::pollRequested, &commands, &PostCommands::poll);
        connect(&model, &WindowModel::comboClick, &commands, &PostCommands::onComboClick);
        model.setText(Ctl::ttDd(24), QStringLiteral("2"));

        model.setText(Ctl::combo(5), QStringLiteral("COM5"));
        serial.connectDisconnect();
        QCOMPARE(model.panel(4), texts::connected);
        QCOMPARE(simLine("RX"), QByteArray("RX FF A0 C1"));
        QTRY_COMPARE_WITH_TIMEOUT(model.panel(1), texts::preparing, 5000);
        QCOMPARE(model.pending(), Pending::None);

        QCOMPARE(model.text(Ctl::dannies(1)), QStringLiteral("07.03.20"));
        QCOMPARE(model.text(Ctl::dannies(2)), QStringLiteral("09:05:30"));
        QCOMPARE(model.text(Ctl::combo(2)), QStringLiteral("10"));
        QCOMPARE(model.text(Ctl::combo(3)), QStringLiteral("20"));
        QCOMPARE(model.text(Ctl::posts(5)), QStringLiteral("65535"));
        QCOMPARE(model.text(Ctl::labS(20)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  65550"));
        QCOMPARE(model.text(Ctl::ttDd(23)), QStringLiteral("302"));
        QCOMPARE(model.text(Ctl::labS(24)), QStringLiteral("2ч. 31м."));
        QCOMPARE(model.pageTotalCars(), QStringLiteral("65550"));

        QByteArray file;
        QVERIFY(readWholeFile(m_dir.filePath(QStringLiteral("LOG/07.03.20.txt")), file));
        QCOMPARE(cp1251::decode(file), model.text(Ctl::text3()) + QStringLiteral("\r\n"));
        QVERIFY(
            model.text(Ctl::text3()).endsWith(QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  151   (2ч. 31м.)")));
        QCOMPARE(GetIniValue(m_dir.filePath(QStringLiteral("stat.ini")), QStringLiteral("07.03.20"),
                             QStringLiteral("6"), QString()),
                 QStringLiteral("65535"));

        // The timers the operator stores and a counter reset are what the next poll reads back.
        model.setTextTyped(Ctl::combo(2), QStringLiteral("0"));
        model.setTextTyped(Ctl::combo(3), QStringLiteral("250"));
        commands.saveTimers();
        QCOMPARE(simLine("RX"), QByteArray("RX FF A0 C3 00 FA"));
        QTRY_COMPARE_WITH_TIMEOUT(model.pending(), Pending::None, 5000);
        commands.resetCounters();
        QCOMPARE(simLine("RX"), QByteArray("RX FF A0 C2"));
        QTRY_COMPARE_WITH_TIMEOUT(model.pending(), Pending::None, 5000);
        model.setPanel(1, QString());
        commands.poll();
        QTRY_COMPARE_WITH_TIMEOUT(model.panel(1), texts::preparing, 5000);
        QCOMPARE(model.text(Ctl::combo(3)), QStringLiteral("250"));
        QCOMPARE(model.text(Ctl::posts(5)), QStringLiteral("0"));
        QCOMPARE(model.text(Ctl::ttDd(20)), QStringLiteral("0"));
        QCOMPARE(model.text(Ctl::labS(24)), QStringLiteral("2ч. 31м.")); // kept until over 59 again

        serial.closePort();
    }

    // The window was busy over the night's reset and poll, so both fall due in one late tick. The
    // poll's answer must be decoded alone, not behind the reset's acknowledgement.
    void lateNightPollDecodedAlone() {
        WindowModel model;
        Timers timers;
        Settings settings(m_dir.path());
        FrameLink frames(model, timers);
        SerialPortManager serial(model, timers, settings, frames);
        QDateTime now(QDate(2020, 3, 8), QTime(0, 0, 10));
        PeriodReport report(model, m_dir.path(), [&] { return now; });
        Statistics stats(model, m_dir.path());
        DailySchedule schedule(model, frames);
        PostCommands commands(model, timers, settings, frames, report, stats, schedule);
        schedule.setCommands(&commands);
        connect(&timers[Timers::TmrRxLED], &QTimer::timeout, &frames, &FrameLink::rxTimerTick);
        connect(&timers[Timers::Timer2], &QTimer::timeout, &commands, &PostCommands::decodeRun);
        connect(&frames, &FrameLink::sendFailed, &serial, &SerialPortManager::sendFailureRecovery);
        connect(&serial, &SerialPortManager::pollRequested, &commands, &PostCommands::poll);
        connect(&model, &WindowModel::comboClick, &commands, &PostCommands::onComboClick);

        m_sim.write("set timers 10 20\nset cars 1 9\n");
        QVERIFY(!simLine("OK set cars").isEmpty());
        model.setText(Ctl::combo(5), QStringLiteral("COM5"));
        serial.connectDisconnect();
        QCOMPARE(simLine("RX"), QByteArray("RX FF A0 C1"));
        QTRY_COMPARE_WITH_TIMEOUT(model.panel(1), texts::preparing, 5000);
        QCOMPARE(model.text(Ctl::posts(0)), QStringLiteral("9"));

        model.setPanel(1, QString());
        schedule.tick(now);
        now = QDateTime(QDate(2020, 3, 8), QTime(0, 0, 40));
        schedule.tick(now);
        QCOMPARE(simLine("RX"), QByteArray("RX FF A0 C2"));
        QTRY_COMPARE_WITH_TIMEOUT(model.pending(), Pending::None, 5000);
        for (int s = 41; s <= 50; ++s) {
            now = QDateTime(QDate(2020, 3, 8), QTime(0, 0, s));
            schedule.tick(now);
        }
        QCOMPARE(simLine("RX"), QByteArray("RX FF A0 C1"));
        QTRY_COMPARE_WITH_TIMEOUT(model.panel(1), texts::preparing, 5000);
        for (int p = 0; p < 6; ++p)
            QCOMPARE(model.text(Ctl::posts(p)), QStringLiteral("0"));
        QCOMPARE(model.text(Ctl::ttDd(20)), QStringLiteral("0"));
        QCOMPARE(model.text(Ctl::combo(2)), QStringLiteral("10"));
        QCOMPARE(model.text(Ctl::combo(3)), QStringLiteral("20"));
        QCOMPARE(GetIniValue(m_dir.filePath(QStringLiteral("stat.ini")), QStringLiteral("08.03.20"),
                             QStringLiteral("1"), QString()),
                 QStringLiteral("0"));

        serial.closePort();
    }
};

QTEST_GUILESS_MAIN(TestPostsWashsim)
#include "test_posts_washsim.moc"
