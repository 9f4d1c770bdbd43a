// The day's figures as the sum of the controller's counting segments: a reset in the middle of the
// day keeps what came before it, a restart loses nothing, a new day starts from nothing.
#include "posts/day_tally.h"
#include "support/pty_pair.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// An answer with the reset stamp 07.03.20 hh:05:30 and the given counts on post 1 and post 6.
ControllerReply answer(int resetHour, int cars1, int minutes1, int cars6 = 0) {
    return *ControllerReply::decode(
        pollAnswer({20, 3, 7, resetHour, 5, 30, 10, 20}, {cars1, 0, 0, 0, 0, cars6}, {minutes1}));
}
const QDate kDay(2020, 3, 7);
const QDate kNextDay(2020, 3, 8);

} // namespace

class TestDayTally : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void cleanup() { QFile::remove(m_dir.filePath(QStringLiteral("day_tally.ini"))); }

    void oneSegmentIsTheControllersCount() {
        DayTally tally(m_dir.path());
        QCOMPARE(tally.take(answer(0, 5, 40), kDay).cars[0], 5);
        const DayFigures c = tally.take(answer(0, 9, 70, 2), kDay);
        QCOMPARE(c.cars[0], 9);
        QCOMPARE(c.cars[5], 2);
        QCOMPARE(c.minutes[0], 70);
        QCOMPARE(c.totalCars(), 11);
    }

    // 83 cars, a reset at noon, 3 more: the day holds 86.
    void resetInTheMiddleKeepsTheDay() {
        DayTally tally(m_dir.path());
        tally.take(answer(0, 83, 400), kDay);
        const DayFigures c = tally.take(answer(12, 3, 20), kDay);
        QCOMPARE(c.cars[0], 86);
        QCOMPARE(c.minutes[0], 420);
        QCOMPARE(tally.take(answer(12, 5, 30), kDay).cars[0], 88);
    }

    // A restart in the middle of the day picks the segments up from the file.
    void restartLosesNothing() {
        {
            DayTally tally(m_dir.path());
            tally.take(answer(0, 83, 400), kDay);
            tally.take(answer(12, 3, 20), kDay);
        }
        DayTally again(m_dir.path());
        QCOMPARE(again.current().cars[0], 86);
        QCOMPARE(again.take(answer(12, 4, 25), kDay).cars[0], 87);
    }

    void newDayStartsFromNothing() {
        DayTally tally(m_dir.path());
        tally.take(answer(0, 83, 400), kDay);
        tally.take(answer(12, 3, 20), kDay);
        QCOMPARE(tally.take(answer(1, 2, 9), kNextDay).cars[0], 2);
    }

    // No reset that night: the new day counts only what came after the old day's last answer.
    void segmentRunningOnIntoTheNextDay() {
        DayTally tally(m_dir.path());
        tally.take(answer(0, 40, 100), kDay);
        QCOMPARE(tally.take(answer(0, 45, 130), kNextDay).cars[0], 5);
        QCOMPARE(tally.take(answer(0, 45, 130), kNextDay).minutes[0], 30);
    }

    void unwritableFileIsReported() {
        QDir(m_dir.path()).mkpath(QStringLiteral("day_tally.ini"));
        DayTally tally(m_dir.path());
        bool saved = true;
        QCOMPARE(tally.take(answer(0, 1, 1), kDay, QDateTime(), &saved).cars[0], 1);
        QVERIFY(!saved);
        QDir(m_dir.filePath(QStringLiteral("day_tally.ini"))).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestDayTally)
#include "test_day_tally.moc"
