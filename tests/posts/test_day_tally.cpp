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

    // What the tally keeps of the last answer is what the next run's first answer is judged against.
    void lastReadingOutlivesARestart() {
        const QDateTime polled(kDay, QTime(18, 30, 0, 250));
        {
            DayTally tally(m_dir.path());
            QCOMPARE(tally.lastReading(), std::nullopt);
            tally.take(answer(0, 83, 400, 7), kDay, polled);
        }
        DayTally again(m_dir.path());
        const std::optional<Reading> r = again.lastReading();
        QVERIFY(r);
        QCOMPARE(r->reply, answer(0, 83, 400, 7));
        QCOMPARE(r->polledAt, polled);
    }

    // Values read back are bounded and checked: one out of bounds or malformed is reported and the
    // file is not used at all (a part of it could count a day twice).
    void storedValuesAreChecked_data() {
        QTest::addColumn<QString>("line");    // replaces the key's line in a good file
        QTest::addColumn<QString>("refused"); // the key named in the error log; empty: taken
        const QString closedTop = QString::number(DayTally::kMaxClosed);
        // clang-format off
        QTest::newRow("a good file") << "" << "";
        QTest::newRow("largest closed sums") << "closed_cars=" + QStringList(6, closedTop).join(u',') << "";
        QTest::newRow("closed sum past its bound") << "closed_cars=" + closedTop + "1,0,0,0,0,0" << "closed_cars";
        QTest::newRow("closed sum that overflows") << "closed_minutes=9223372036854775807,0,0,0,0,0" << "closed_minutes";
        QTest::newRow("count past two bytes") << "cars=65536,0,0,0,0,0" << "cars";
        QTest::newRow("count that overflows") << "cars=9223372036854775807,0,0,0,0,0" << "cars";
        QTest::newRow("negative count") << "minutes=-1,0,0,0,0,0" << "minutes";
        QTest::newRow("five counts") << "base_cars=1,2,3,4,5" << "base_cars";
        QTest::newRow("seven counts") << "base_minutes=1,2,3,4,5,6,7" << "base_minutes";
        QTest::newRow("not a number") << "cars=12abc,0,0,0,0,0" << "cars";
        QTest::newRow("a fraction") << "cars=1.5,0,0,0,0,0" << "cars";
        QTest::newRow("no such day") << "day=2020-02-30" << "day";
        QTest::newRow("stamp of five fields") << "stamp=20.3.7.0.5" << "stamp";
        QTest::newRow("stamp field past a byte") << "stamp=20.3.7.0.5.300" << "stamp";
        QTest::newRow("first stamp of words") << "first_stamp=yesterday" << "first_stamp";
        QTest::newRow("poll time garbled") << "polled_at=noon" << "polled_at";
        QTest::newRow("timer past a byte") << "timers=256,20" << "timers";
        // clang-format on
    }
    void storedValuesAreChecked() {
        QFETCH(QString, line);
        QFETCH(QString, refused);
        QStringList lines{QStringLiteral("[tally]"),
                          QStringLiteral("day=2020-03-07"),
                          QStringLiteral("stamp=20.3.7.0.5.30"),
                          QStringLiteral("first_stamp=20.3.7.0.5.30"),
                          QStringLiteral("cars=40,0,0,0,0,0"),
                          QStringLiteral("minutes=100,0,0,0,0,0"),
                          QStringLiteral("base_cars=0,0,0,0,0,0"),
                          QStringLiteral("base_minutes=0,0,0,0,0,0"),
                          QStringLiteral("closed_cars=3,0,0,0,0,0"),
                          QStringLiteral("closed_minutes=20,0,0,0,0,0"),
                          QStringLiteral("polled_at=2020-03-07T18:30:00.000"),
                          QStringLiteral("timers=10,20")};
        if (!line.isEmpty()) {
            const QString key = line.section(u'=', 0, 0) + u'=';
            for (QString& l : lines)
                if (l.startsWith(key))
                    l = line;
        }
        QFile f(m_dir.filePath(QStringLiteral("day_tally.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        f.close();

        DayTally tally(m_dir.path());
        QStringList problems;
        tally.setProblemHandler([&](const QString& p) { problems << p; });
        const DayFigures day = tally.current();
        if (refused.isEmpty()) {
            QCOMPARE(problems, QStringList());
            QCOMPARE(day.day, kDay);
            QVERIFY(day.cars[0] >= 43);
            QVERIFY(tally.lastReading());
            return;
        }
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].contains(QStringLiteral("day_tally.ini")) &&
                     problems[0].contains(refused + u'='),
                 qPrintable(problems[0]));
        // Nothing of it is used: no day, no counts, nothing to judge the next answer against.
        QVERIFY(!day.day.isValid());
        QCOMPARE(day.totalCars(), 0);
        QCOMPARE(tally.lastCounts(kDay), std::nullopt);
        QCOMPARE(tally.lastReading(), std::nullopt);
        QCOMPARE(tally.countedFrom(), std::nullopt);
        // The next answer starts the day afresh, and is told once only.
        QCOMPARE(tally.take(answer(0, 5, 9), kDay).totalCars(), 5);
        QCOMPARE(problems.size(), 1);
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
