// The daily schedule: the night's actions on their seconds, late ticks that still carry them out in
// order and apart, a clock set back, and the day a moment counts to.
#include "posts/daily_schedule.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
QDateTime at(int day, int h, int m, int s) {
    return QDateTime(QDate(2020, 3, day), QTime(h, m, s));
}
using A = DailySchedule::Action;
} // namespace

class TestDailySchedule : public QObject {
    Q_OBJECT
    std::unique_ptr<DailySchedule> m_schedule;
    QStringList m_done;

    // Ticks once a second from..to (inclusive); gives "hh:mm:ss action" for what fell due.
    QStringList run(const QDateTime& from, const QDateTime& to) {
        m_done.clear();
        for (QDateTime t = from; t <= to; t = t.addSecs(1))
            m_schedule->tick(t);
        return m_done;
    }
    void tick(const QDateTime& t) { m_schedule->tick(t); }

private Q_SLOTS:
    void init() {
        m_schedule = std::make_unique<DailySchedule>([] { return at(7, 12, 0, 0); });
        m_done.clear();
        connect(m_schedule.get(), &DailySchedule::actionDue, this, [this](A action, const QDateTime& now) {
            static const char* names[] = {"sync", "closing poll", "reset", "poll"};
            m_done << now.toString(QStringLiteral("HH:mm:ss ")) + QLatin1String(names[int(action)]);
        });
    }

    // Every tick on time: the clock sync at the start of its minute, the closing poll just before
    // the reset, the reset, the new day's poll, each once.
    void nightOnTime() {
        QCOMPARE(run(at(7, 23, 58, 50), at(8, 0, 0, 30)),
                 (QStringList{"23:59:00 sync", "00:00:14 closing poll", "00:00:15 reset", "00:00:20 poll"}));
    }

    void tickTellsTheTime() {
        QSignalSpy ticked(m_schedule.get(), &DailySchedule::ticked);
        tick(at(7, 9, 5, 3));
        QCOMPARE(ticked.size(), 1);
        QCOMPARE(ticked[0][0].toDateTime(), at(7, 9, 5, 3));
        QCOMPARE(m_schedule->lastTick(), at(7, 9, 5, 3));
    }

    // A tick that comes late carries out what it passed over, in order: the reset one second behind
    // the closing poll, so that the poll's answer is in before the counters go, and the new day's
    // poll five seconds behind the reset.
    void lateTicksKeepTheActionsApart() {
        tick(at(8, 0, 0, 10));
        QCOMPARE(run(at(8, 0, 0, 40), at(8, 0, 0, 50)),
                 (QStringList{"00:00:40 closing poll", "00:00:41 reset", "00:00:46 poll"}));
    }

    // Busy from before the clock sync until after the night: what is over 60 s late is missed, the
    // rest still goes, in order.
    void longStallMissesOnlyWhatIsTooLate() {
        tick(at(7, 23, 58, 59));
        QCOMPARE(run(at(7, 23, 59, 50), at(7, 23, 59, 51)), QStringList{"23:59:50 sync"});
        tick(at(8, 0, 0, 5));
        QCOMPARE(run(at(8, 0, 1, 15), at(8, 0, 1, 30)),
                 (QStringList{"00:01:15 reset", "00:01:20 poll"})); // the closing poll is 61 s late
    }

    // A put-off action is not lost when the clock is set back before it was due.
    void owedActionSurvivesAClockSetBack() {
        tick(at(8, 0, 0, 10));
        QCOMPARE(run(at(8, 0, 0, 40), at(8, 0, 0, 40)), QStringList{"00:00:40 closing poll"});
        QCOMPARE(run(at(8, 0, 0, 30), at(8, 0, 0, 30)), QStringList{"00:00:30 reset"});
        QCOMPARE(run(at(8, 0, 0, 31), at(8, 0, 0, 34)), QStringList());
        QCOMPARE(run(at(8, 0, 0, 35), at(8, 0, 0, 35)), QStringList{"00:00:35 poll"});
    }

    // After the night has run, the clock is set back before midnight: the actions after midnight run
    // again when their seconds come round; the sync, long past, does not.
    void clockSetBackRepeatsTheNight() {
        QCOMPARE(run(at(7, 23, 58, 58), at(8, 0, 0, 25)).size(), 4);
        QCOMPARE(run(at(7, 23, 59, 50), at(8, 0, 0, 25)),
                 (QStringList{"00:00:14 closing poll", "00:00:15 reset", "00:00:20 poll"}));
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
        QTest::newRow("sync late across midnight") << at(7, 23, 58, 59) << at(7, 23, 59, 59) << sync << true;
        QTest::newRow("first tick on the second") << QDateTime() << at(8, 0, 0, 15) << reset << true;
        QTest::newRow("first tick after the second") << QDateTime() << at(8, 0, 0, 16) << reset << false;
        QTest::newRow("clock set back past it") << at(8, 0, 0, 40) << at(8, 0, 0, 16) << reset << false;
        QTest::newRow("clock jumped a day ahead") << at(7, 0, 0, 14) << at(8, 0, 0, 15) << reset << true;
    }
    void due() {
        QFETCH(QDateTime, previous);
        QFETCH(QDateTime, now);
        QFETCH(QTime, action);
        if (previous.isValid())
            tick(previous);
        QTEST(m_schedule->due(action, now), "due");
    }

    // The controller's day runs from one reset to the next: the seconds after midnight before the
    // reset still belong to the day that ended.
    void countingDay_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("day");
        QTest::newRow("evening") << at(7, 23, 59, 59) << QDate(2020, 3, 7);
        QTest::newRow("midnight") << at(8, 0, 0, 0) << QDate(2020, 3, 7);
        QTest::newRow("closing poll") << at(8, 0, 0, 14) << QDate(2020, 3, 7);
        QTest::newRow("the reset's second") << at(8, 0, 0, 15) << QDate(2020, 3, 8);
        QTest::newRow("morning") << at(8, 9, 0, 0) << QDate(2020, 3, 8);
    }
    void countingDay() {
        QFETCH(QDateTime, now);
        QTEST(DailySchedule::countingDay(now), "day");
    }
};

QTEST_GUILESS_MAIN(TestDailySchedule)
#include "test_daily_schedule.moc"
