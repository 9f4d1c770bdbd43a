// The daily schedule: the fields of each tick, and the night's clock sync, reset and poll on the
// line, including late ticks and a clock set back over midnight.
#include "posts_rig.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
QDateTime at(int day, int h, int m, int s) {
    return QDateTime(QDate(2020, 3, day), QTime(h, m, s));
}
const QString kSync = QStringLiteral("FF A0 C4 14 03 07 17 3B");
const QString kReset = QStringLiteral("FF A0 C2");
const QString kPoll = QStringLiteral("FF A0 C1");
} // namespace

class TestDailySchedule : public QObject {
    Q_OBJECT
    std::unique_ptr<PostsRig> m_rig;

    // Ticks once a second from..to (inclusive) and gives what went on the line at each tick.
    QStringList run(const QDateTime& from, const QDateTime& to) {
        QStringList sent;
        for (QDateTime t = from; t <= to; t = t.addSecs(1)) {
            const QString bytes = hexOf(m_rig->sentBy([&] { m_rig->tick(t); }));
            if (!bytes.isEmpty())
                sent << t.toString(QStringLiteral("HH:mm:ss ")) + bytes;
        }
        return sent;
    }

private Q_SLOTS:
    void init() {
        m_rig = std::make_unique<PostsRig>();
        QVERIFY(m_rig->pty.ok());
    }
    void cleanup() { m_rig.reset(); }

    void tickFillsTheFields() {
        m_rig->tick(at(7, 9, 5, 3));
        WindowModel& m = m_rig->model;
        QCOMPARE(m.panel(2), QStringLiteral("07.03.2020"));
        QCOMPARE(m.panel(3), QStringLiteral("09:05:03"));
        QCOMPARE(m_rig->schedule.reportFileName(), QStringLiteral("07.03.20.txt"));
        QCOMPARE(m_rig->schedule.statSection(), QStringLiteral("07.03.20"));
        QCOMPARE(m.text(Ctl::ttDd(0)), QStringLiteral("20.03.07"));
        QCOMPARE(m.text(Ctl::ttDd(1)), QStringLiteral("09:05:03"));
        const QStringList parts{"20", "03", "07", "09", "05"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m.text(Ctl::ttDd(2 + i)), parts[i]);
    }

    void newDateFromTheFirstSecond() {
        m_rig->tick(at(7, 23, 59, 59));
        m_rig->tick(at(8, 0, 0, 0));
        QCOMPARE(m_rig->schedule.reportFileName(), QStringLiteral("08.03.20.txt"));
        QCOMPARE(m_rig->schedule.statSection(), QStringLiteral("08.03.20"));
    }

    void startUpSetsTheDayBeforeAnyTick() {
        DailySchedule fresh(m_rig->model, m_rig->frames);
        fresh.setDay(at(31, 18, 0, 0));
        QCOMPARE(fresh.reportFileName(), QStringLiteral("31.03.20.txt"));
        QCOMPARE(fresh.statSection(), QStringLiteral("31.03.20"));
    }

    // Every tick on time, the converter connected: sync, reset and poll each exactly once, on their
    // second; the reset clears the car captions and the upload countdown.
    void midnightSequence() {
        QSignalSpy secondsReset(&m_rig->commands, &PostCommands::uploadSecondsReset);
        for (int p = 0; p < 6; ++p)
            m_rig->model.setText(Ctl::posts(p), QStringLiteral("7"));
        m_rig->model.setText(Ctl::ttDd(13), QStringLiteral("90"));
        m_rig->model.setText(Ctl::labS(23), QStringLiteral("42"));
        const QStringList sent = run(at(7, 23, 59, 25), at(8, 0, 0, 17));
        QCOMPARE(sent, (QStringList{"23:59:30 " + kSync, "00:00:15 " + kReset}));
        QCOMPARE(secondsReset.size(), 1);
        for (int p = 0; p < 6; ++p)
            QCOMPARE(m_rig->model.text(Ctl::posts(p)), QStringLiteral("0"));
        QCOMPARE(m_rig->model.text(Ctl::ttDd(13)), QStringLiteral("90")); // minutes wait for the poll
        QCOMPARE(m_rig->model.text(Ctl::labS(23)), QStringLiteral("0"));
        QCOMPARE(m_rig->model.pending(), Pending::Reset);
        QCOMPARE(run(at(8, 0, 0, 18), at(8, 0, 0, 30)), QStringList{"00:00:20 " + kPoll});
        QCOMPARE(m_rig->model.pending(), Pending::Poll);
        QCOMPARE(m_rig->model.text(Ctl::labS(22)), QStringLiteral("0")); // the night's poll counts no packet
    }

    // The reset and the poll go out even with the converter disconnected; the clock sync does not.
    void resetAndPollIgnoreTheConverterState() {
        m_rig->model.setPanel(4, texts::disconnected);
        const QStringList sent = run(at(7, 23, 59, 29), at(8, 0, 0, 21));
        QCOMPARE(sent, (QStringList{"00:00:15 " + kReset, "00:00:20 " + kPoll}));
    }

    // A tick that comes late still carries out the action whose second it passed over, once.
    void lateTicksCatchUp() {
        m_rig->tick(at(7, 23, 59, 29));
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->tick(at(7, 23, 59, 41)); })), kSync);
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->tick(at(7, 23, 59, 42)); })), QString());
        m_rig->tick(at(8, 0, 0, 10));
        // The window was busy for half a minute: both fall due in one tick. The reset goes now, the
        // poll five seconds behind it, so that the reset's answer is handed on before the poll's
        // answer comes.
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->tick(at(8, 0, 0, 40)); })), kReset);
        QCOMPARE(run(at(8, 0, 0, 41), at(8, 0, 1, 30)), QStringList{"00:00:45 " + kPoll});
    }

    // Busy from before the clock sync until after the poll's second: all three fall due together.
    void allThreeDueTogetherKeepThePollApart() {
        m_rig->tick(at(7, 23, 59, 25));
        // The late sync sets the controller's clock to the time of the tick that sends it.
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->tick(at(8, 0, 0, 24)); })),
                 QStringLiteral("FF A0 C4 14 03 08 00 00 ") + kReset);
        QCOMPARE(m_rig->model.pending(), Pending::Reset);
        // Ticks lost again: the owed poll goes at the first tick after its gap, once.
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->tick(at(8, 0, 0, 40)); })), kPoll);
        QCOMPARE(run(at(8, 0, 0, 41), at(8, 0, 1, 30)), QStringList());
    }

    // A put-off poll is not lost when the clock is set back before it was due.
    void owedPollSurvivesAClockSetBack() {
        m_rig->tick(at(8, 0, 0, 10));
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->tick(at(8, 0, 0, 30)); })), kReset);
        QCOMPARE(hexOf(m_rig->sentBy([&] { m_rig->tick(at(8, 0, 0, 20)); })), kPoll);
    }

    void due_data() {
        QTest::addColumn<QDateTime>("previous"); // invalid: the first tick of the run
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QTime>("action");
        QTest::addColumn<bool>("due");
        const QTime reset = DailySchedule::kResetAt;
        const QTime sync = DailySchedule::kClockSyncAt;
        QTest::newRow("on its second") << at(8, 0, 0, 14) << at(8, 0, 0, 15) << reset << true;
        QTest::newRow("one second early") << at(8, 0, 0, 13) << at(8, 0, 0, 14) << reset << false;
        QTest::newRow("skipped second") << at(8, 0, 0, 14) << at(8, 0, 0, 16) << reset << true;
        QTest::newRow("60 s late") << at(8, 0, 0, 10) << at(8, 0, 1, 15) << reset << true;
        QTest::newRow("61 s late") << at(8, 0, 0, 10) << at(8, 0, 1, 16) << reset << false;
        QTest::newRow("already done") << at(8, 0, 0, 15) << at(8, 0, 0, 16) << reset << false;
        QTest::newRow("sync late across midnight") << at(7, 23, 59, 20) << at(8, 0, 0, 5) << sync << true;
        QTest::newRow("first tick on the second") << QDateTime() << at(8, 0, 0, 15) << reset << true;
        QTest::newRow("first tick after the second") << QDateTime() << at(8, 0, 0, 16) << reset << false;
        QTest::newRow("clock set back past it") << at(8, 0, 0, 40) << at(8, 0, 0, 16) << reset << false;
        QTest::newRow("clock jumped a day ahead") << at(7, 0, 0, 14) << at(8, 0, 0, 15) << reset << true;
    }
    void due() {
        QFETCH(QDateTime, previous);
        QFETCH(QDateTime, now);
        QFETCH(QTime, action);
        DailySchedule schedule(m_rig->model, m_rig->frames);
        if (previous.isValid())
            schedule.tick(previous);
        QTEST(schedule.due(action, now), "due");
    }

    // After the night has run, the clock is set back before midnight: the reset and the poll run
    // again when their seconds come round; the sync, long past, does not.
    void clockSetBackRepeatsTheNight() {
        QCOMPARE(run(at(7, 23, 59, 28), at(8, 0, 0, 25)).size(), 3);
        const QStringList again = run(at(7, 23, 59, 50), at(8, 0, 0, 25));
        QCOMPARE(again, (QStringList{"00:00:15 " + kReset, "00:00:20 " + kPoll}));
    }
};

QTEST_GUILESS_MAIN(TestDailySchedule)
#include "test_daily_schedule.moc"
