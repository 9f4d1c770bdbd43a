// The poll and its decode run, and the set-up commands, with a pseudo-terminal as the controller.
#include "atomic_file.h"
#include "cp1251.h"
#include "posts_rig.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The worked example's reply: reset 07.03.20 09:05:30, timers 10 and 20, post 1 12 cars and 90 minutes.
QByteArray exampleReply() {
    // After the FF A0 header come year 0x14 = 20, month 3, day 7, 09:05, 0x1E = 30 s, and the
    // timers 0x0A = 10 and 0x14 = 20. Then post 1's cars 00 0C = 12 and its minutes 00 5A = 90, as
    // big-endian words.
    QByteArray r = QByteArray::fromHex("FF A0 14 03 07 09 05 1E 0A 14 00 0C 00 5A");
    // Twenty zero bytes leave posts 2 to 6 at zero and bring the reply to its full 34 bytes.
    r.append(QByteArray(20, '\0'));
    return r;
}

} // namespace

class TestPostCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<PostsRig> m_rig;

    WindowModel& model() { return m_rig->model; }

private Q_SLOTS:
    void init() {
        m_rig = std::make_unique<PostsRig>();
        QVERIFY(m_rig->pty.ok());
    }
    void cleanup() { m_rig.reset(); }

    // Poll -> reply on the line -> hand-off -> Timer2 -> decoded counters, report, statistics.
    void pollAndDecodeOverTheLine() {
        // The 450 checked below is the 90 decoded minutes times this 5.
        model().setText(Ctl::ttDd(24), QStringLiteral("5"));
        model().setItems(Ctl::combo(2), {"0", "10", "20"});
        // Position 2 is not where the decoded timer of 10 sits. Reading back "2" afterwards shows
        // that setting the text left the stored position alone.
        model().setListIndex(Ctl::combo(2), 2);
        // A sent poll adds one to labS(22), which the disconnected and bad-start tests expect to
        // stay at 0.
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->commands.poll(); })), QStringLiteral("FF A0 C1"));
        QCOMPARE(model().text(Ctl::labS(22)), QStringLiteral("1"));
        QCOMPARE(model().pending(), Pending::Poll);
        QVERIFY(model().enabled(Ctl::command(2)));

        // The reply goes out in two writes, 15 bytes then 19, so it only decodes if the pieces are
        // joined into one answer.
        m_rig->pty.reply(exampleReply().left(15));
        m_rig->pty.reply(exampleReply().mid(15));
        // The decode runs from the event loop after the hand-off, so the test waits up to 5 s for
        // pending to clear.
        QTRY_COMPARE_WITH_TIMEOUT(model().pending(), Pending::None, 5000);
        QCOMPARE(model().text(Ctl::posts(0)), QStringLiteral("12"));
        QCOMPARE(model().text(Ctl::ttDd(23)), QStringLiteral("450"));
        // 90 minutes is shown as 1 hour 30 minutes.
        QCOMPARE(model().text(Ctl::labS(24)), QStringLiteral("1ч. 30м."));
        QCOMPARE(model().panel(1), texts::preparing);
        QCOMPARE(model().pageTotalCars(), QStringLiteral("12"));
        QCOMPARE(model().pageTotalMinutes(), QStringLiteral("90"));
        QVERIFY(!m_rig->timers.isActive(Timers::Timer2));
        // The decoded timers' Click stored the list position, which setting the text does not move,
        // and the run ends with Command4 disabled.
        QCOMPARE(m_rig->settings.read(Setting::Combo2), QStringLiteral("2"));
        QVERIFY(!model().enabled(Ctl::command(4)));

        QByteArray report;
        QVERIFY(readWholeFile(m_rig->dir.filePath(QStringLiteral("LOG/07.03.20.txt")), report));
        // The report text is written in CP1251 with CRLF line ends, so the expected bytes are
        // encoded the same way.
        QVERIFY(report.contains(cp1251::encode(u"\r\nКоличество авто: 12\r\nВсего минут: 90\r\n")));
        QCOMPARE(model().items(Ctl::list2()), QStringList{QStringLiteral("07.03.20")});
        QByteArray stat;
        QVERIFY(readWholeFile(m_rig->dir.filePath(QStringLiteral("stat.ini")), stat));
        // There is one section per day, named by the reset date, with one line per post from 1 to
        // 6.
        QCOMPARE(stat, QByteArray("[07.03.20]\r\n1=12\r\n2=0\r\n3=0\r\n4=0\r\n5=0\r\n6=0\r\n"));
    }

    void disconnectedCommandsDoNothing() {
        // With panel 4 showing disconnected, every command must leave the line silent and the
        // state unchanged.
        model().setPanel(4, texts::disconnected);
        model().setText(Ctl::combo(2), QStringLiteral("1"));
        model().setText(Ctl::combo(3), QStringLiteral("2"));
        const QByteArray sent = m_rig->sentBy([&] {
            m_rig->commands.poll();
            m_rig->commands.clockSync();
            m_rig->commands.resetCounters();
            m_rig->commands.saveTimers();
        });
        QCOMPARE(hexOf(sent), QString());
        QCOMPARE(model().text(Ctl::labS(22)), QStringLiteral("0"));
        QCOMPARE(model().pending(), Pending::None);
    }

    void badReplyStartPollsOnce_data() {
        QTest::addColumn<QString>("reply");
        // Both rows break only the two header bytes; the rest is the example's head.
        QTest::newRow("FF A1") << "FF A1 14 03 07 09 05 1E 0A 14";
        QTest::newRow("FE A0") << "FE A0 14 03 07 09 05 1E 0A 14";
    }
    void badReplyStartPollsOnce() {
        QFETCH(QString, reply);
        model().setText(Ctl::posts(0), QStringLiteral("3"));
        model().setEnabled(Ctl::command(4), true);
        model().setPending(Pending::Poll);
        // text1 carries the handed-on reply as hex text, which is what decodeRun reads.
        model().setText(Ctl::text1(), reply);
        m_rig->timers.start(Timers::Timer2);
        // Instead of being decoded, a wrong header makes decodeRun send exactly one new poll. The
        // counts stay at 3, and the run's flags and Timer2 are cleared.
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->commands.decodeRun(); })), QStringLiteral("FF A0 C1"));
        QCOMPARE(model().text(Ctl::labS(22)), QStringLiteral("1"));
        QCOMPARE(model().text(Ctl::posts(0)), QStringLiteral("3"));
        QCOMPARE(model().pending(), Pending::None);
        QVERIFY(!model().enabled(Ctl::command(4)));
        QVERIFY(!m_rig->timers.isActive(Timers::Timer2));
        // Nothing was decoded, so no report directory may appear.
        QVERIFY(!QFile::exists(m_rig->dir.filePath(QStringLiteral("LOG"))));
    }

    // A reply handed on after another command took over is not decoded.
    void otherPendingCommandSkipsDecoding() {
        // The pending mark names the command the reply belongs to. For a clock answer, decodeRun
        // only clears it.
        model().setPending(Pending::Clock);
        model().setText(Ctl::text1(), hexOf(exampleReply()));
        m_rig->commands.decodeRun();
        QCOMPARE(model().text(Ctl::posts(0)), QStringLiteral("0"));
        QCOMPARE(model().pending(), Pending::None);
    }

    // A reply handed on while the run waits restarts Timer2 (a restarted timer fires again even
    // though its slot is still running): that tick must not start a second run.
    void noSecondRunDuringTheWait() {
        model().setPending(Pending::Poll);
        model().setText(Ctl::text1(), hexOf(exampleReply()));
        int listRebuilds = 0;
        bool handedOn = false;
        // The run rebuilds the day list just before its wait; the hand-off is queued from there, so
        // it lands inside the wait.
        connect(&model(), &WindowModel::changed, this, [&](Ctl c) {
            // Only the first rebuild of the day list triggers the hand-off; later rebuilds are
            // counted so that a second run would show.
            if (c != Ctl::list2() || ++listRebuilds != 1)
                return;
            // A zero-delay single shot is queued rather than run at once, so it executes inside
            // the run's wait loop.
            QTimer::singleShot(0, this, [&] {
                QByteArray other = exampleReply();
                // Byte 11 is the low byte of post 1's cars, so this reply would show 5 cars if it
                // were decoded.
                other[11] = 5; // post 1: 5 cars
                model().setText(Ctl::text1(), hexOf(other));
                m_rig->timers.start(Timers::Timer2);
                handedOn = true;
            });
        });
        m_rig->timers.start(Timers::Timer2);
        QTRY_VERIFY_WITH_TIMEOUT(handedOn && model().pending() == Pending::None, 5000);
        // One rebuild means one run. Post 1 staying at 12 means the second reply was never
        // decoded.
        QCOMPARE(listRebuilds, 1);
        QCOMPARE(model().text(Ctl::posts(0)), QStringLiteral("12"));
        QVERIFY(!m_rig->timers.isActive(Timers::Timer2));
    }

    // What the nested tick finds: the run in progress, untouched.
    void nestedTickLeavesTheRunAlone() {
        model().setPending(Pending::Poll);
        model().setText(Ctl::text1(), hexOf(exampleReply()));
        bool nestedChecked = false;
        // setWait replaces the run's wait with this callback, which gets the wait length in
        // tenths. It lets the test act while the run is in progress.
        m_rig->commands.setWait([&](int tenths) {
            QCOMPARE(tenths, 1);
            QVERIFY(m_rig->commands.decoding());
            model().setText(Ctl::text1(), QStringLiteral("FE A0")); // a new hand-off meanwhile
            // While a decode is in progress, the nested call must neither decode nor re-poll on
            // the bad start.
            m_rig->commands.decodeRun();
            QCOMPARE(model().pending(), Pending::Poll);
            QCOMPARE(model().text(Ctl::labS(22)), QStringLiteral("0")); // no poll from the bad start
            // A nightly reset during the wait is reflected in the page totals.
            model().setText(Ctl::posts(0), QStringLiteral("0"));
            nestedChecked = true;
        });
        m_rig->commands.decodeRun();
        QVERIFY(nestedChecked);
        QVERIFY(!m_rig->commands.decoding());
        QCOMPARE(model().pageTotalCars(), QStringLiteral("0"));
        QCOMPARE(model().pageTotalMinutes(), QStringLiteral("90"));
    }

    void clockSyncSendsTheSchedulesTime() {
        QSignalSpy secondsReset(&m_rig->commands, &PostCommands::uploadSecondsReset);
        // clockSync takes its time from the schedule's last tick, not from the wall clock.
        m_rig->tick(QDateTime(QDate(2020, 3, 7), QTime(23, 59, 12)));
        // 23:59:12 goes out as 17 3B; the seconds are dropped.
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->commands.clockSync(); })),
                 QStringLiteral("FF A0 C4 14 03 07 17 3B"));
        QCOMPARE(model().text(Ctl::txtInput()), QStringLiteral("FF A0 C4 14 03 07 17 3B"));
        QCOMPARE(model().pending(), Pending::Clock);
        // Each sync emits uploadSecondsReset once.
        QCOMPARE(secondsReset.size(), 1);
        m_rig->tick(QDateTime(QDate(2020, 3, 8), QTime(0, 5, 59)));
        // After a tick on the next day, the frame carries 08 00 05; 59 seconds are again dropped.
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->commands.clockSync(); })),
                 QStringLiteral("FF A0 C4 14 03 08 00 05"));
    }

    void resetClearsCarsOnly() {
        model().setText(Ctl::posts(2), QStringLiteral("4"));
        model().setText(Ctl::ttDd(15), QStringLiteral("33"));
        model().setText(Ctl::text1(), QStringLiteral("FF A0"));
        // The reset clears each post's car count and text1 but leaves ttDd fields such as ttDd(15)
        // as they were.
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->commands.resetCounters(); })), QStringLiteral("FF A0 C2"));
        QCOMPARE(model().text(Ctl::posts(2)), QStringLiteral("0"));
        QCOMPARE(model().text(Ctl::ttDd(15)), QStringLiteral("33"));
        QCOMPARE(model().text(Ctl::text1()), QString());
        QCOMPARE(model().pending(), Pending::Reset);
    }

    void saveTimers_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("sent");
        QTest::newRow("0 and 250") << "0"
                                   << "250"
                                   << "FF A0 C3 00 FA";
        // 255 is sent as is, even though it is past the 250 that the combo lists in this test
        // hold.
        QTest::newRow("255 from the controller") << "255"
                                                 << "255"
                                                 << "FF A0 C3 FF FF";
        // An empty or out-of-range timer sends nothing, shows kBadTimers in panel 1 and leaves no
        // pending mark.
        QTest::newRow("nothing restored") << ""
                                          << "20"
                                          << "";
        QTest::newRow("out of range") << "300"
                                      << "20"
                                      << "";
    }
    void saveTimers() {
        QFETCH(QString, entry);
        QFETCH(QString, exit);
        QFETCH(QString, sent);
        // setTextTyped stands for text entered into the combo rather than a picked list position.
        model().setTextTyped(Ctl::combo(2), entry);
        model().setTextTyped(Ctl::combo(3), exit);
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->commands.saveTimers(); })), sent);
        if (sent.isEmpty()) {
            QCOMPARE(model().panel(1), PostCommands::kBadTimers);
            QCOMPARE(model().pending(), Pending::None);
        } else {
            QCOMPARE(model().pending(), Pending::Timers);
        }
    }

    void comboClicksStoreTheirPositions() {
        QStringList timers;
        // With the list running 0 to 250, each position equals its value, so the stored positions
        // read as numbers.
        for (int i = 0; i <= 250; ++i)
            timers << QString::number(i);
        model().setItems(Ctl::combo(2), timers);
        model().setItems(Ctl::combo(3), timers);
        model().setItems(Ctl::combo(4), {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
        model().setEnabled(Ctl::command(4), false);

        // Clicking combo 4 stores its position but does not enable Command4.
        model().setListIndex(Ctl::combo(4), 4);
        QCOMPARE(m_rig->settings.read(Setting::Combo4), QStringLiteral("4"));
        QVERIFY(!model().enabled(Ctl::command(4)));

        // A click on either timer combo stores its position and enables Command4.
        model().setListIndex(Ctl::combo(3), 120);
        QCOMPARE(m_rig->settings.read(Setting::Combo3), QStringLiteral("120"));
        QVERIFY(model().enabled(Ctl::command(4)));

        model().setEnabled(Ctl::command(4), false);
        model().setListIndex(Ctl::combo(2), 7);
        QCOMPARE(m_rig->settings.read(Setting::Combo2), QStringLiteral("7"));
        QVERIFY(model().enabled(Ctl::command(4)));
    }

    // Command5 and start-up: the report into the day's file, then the statistics.
    void reportAndStatsUseTheDayNames() {
        // setDay fixes the day that names the report file, the day list entry and the statistics
        // section.
        m_rig->schedule.setDay(QDateTime(QDate(2020, 3, 6), QTime(8, 0)));
        m_rig->commands.writeReportAndStats();
        QVERIFY(QFile::exists(m_rig->dir.filePath(QStringLiteral("LOG/06.03.20.txt"))));
        QCOMPARE(model().items(Ctl::list2()), QStringList{QStringLiteral("06.03.20")});
        QByteArray stat;
        QVERIFY(readWholeFile(m_rig->dir.filePath(QStringLiteral("stat.ini")), stat));
        QVERIFY(stat.startsWith("[06.03.20]\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestPostCommands)
#include "test_post_commands.moc"
