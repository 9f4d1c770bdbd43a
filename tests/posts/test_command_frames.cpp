// The command frames' bytes, and the timer texts that must not be sent.
#include "posts/command_frames.h"
#include "support/pty_pair.h"

#include <QtTest>

class TestCommandFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixedFrames() {
        // Both fixed frames begin with the same two bytes, FF A0, and differ only in their third,
        // command byte.
        QCOMPARE(hexOf(frames::poll()), QStringLiteral("FF A0 C1"));
        QCOMPARE(hexOf(frames::resetCounters()), QStringLiteral("FF A0 C2"));
    }

    void clock_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("frame");
        // clang-format off
        QTest::newRow("7 March 2020 23:59, any second") << QDateTime(QDate(2020, 3, 7), QTime(23, 59, 41)) << "FF A0 C4 14 03 07 17 3B";
        // The date and time are sent one value per byte in hex. Here the year is 0x14 = 20 and 00
        // 05 is the hour and minute. Seconds are dropped, so 23:59:41 in the row above still ends
        // 17 3B.
        QTest::newRow("five past midnight") << QDateTime(QDate(2020, 3, 8), QTime(0, 5)) << "FF A0 C4 14 03 08 00 05";
        // The year byte holds the year's last two digits, so 2000 goes out as 00. 12 and 31 become
        // 0C and 1F.
        QTest::newRow("year 2000, 31 December noon") << QDateTime(QDate(2000, 12, 31), QTime(12, 0)) << "FF A0 C4 00 0C 1F 0C 00";
        // clang-format on
    }
    void clock() {
        QFETCH(QDateTime, at);
        QTEST(hexOf(frames::setClock(at)), "frame");
    }

    void timers_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("frame");
        // clang-format off
        QTest::newRow("0 and 250") << 0 << 250 << "FF A0 C3 00 FA";
        // 255 is the largest value one byte holds. The exit timer of 10 follows as 0A.
        QTest::newRow("255 read from the controller") << 255 << 10 << "FF A0 C3 FF 0A";
        // clang-format on
    }
    void timers() {
        QFETCH(int, entry);
        QFETCH(int, exit);
        // storeTimers takes the numbers as given; the range check belongs to timerValue below.
        QTEST(hexOf(frames::storeTimers(entry, exit)), "frame");
    }

    void timerValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // -1: not a timer, nothing may be sent
        // clang-format off
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("255") << "255" << 255;
        QTest::newRow("blanks around") << " 7 " << 7;
        QTest::newRow("zero-padded") << "0010" << 10;
        // 256 does not fit in a byte and would go out as 00, so the text is refused rather than
        // sent.
        QTest::newRow("256 would wrap") << "256" << -1;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("empty, nothing restored") << "" << -1;
        QTest::newRow("fraction") << "1.5" << -1;
        QTest::newRow("leading number only") << "12abc" << -1;
        // Far more digits than an int holds: the text is refused rather than overflowing into some
        // other value.
        QTest::newRow("many digits") << "99999999999" << -1;
        // clang-format on
    }
    void timerValue() {
        QFETCH(QString, text);
        // An empty optional becomes -1 here, so one column covers both accepted and refused texts.
        QTEST(frames::timerValue(text).value_or(-1), "value");
    }
};

QTEST_GUILESS_MAIN(TestCommandFrames)
#include "test_command_frames.moc"
