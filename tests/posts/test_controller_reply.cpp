// The poll answer decoded from its bytes: every field at its edges, the header and length it must
// have, the forms the window and the report show, and whether one answer can follow another.
#include "posts/controller_reply.h"
#include "posts/reading_check.h"
#include "support/pty_pair.h"

#include <QtTest>

using Ints = QList<int>;

namespace {
const Ints kExampleHead{0x14, 0x03, 0x07, 0x09, 0x05, 0x1E, 0x0A, 0x14};
const Ints kNone{0, 0, 0, 0, 0, 0};
} // namespace

class TestControllerReply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("exit");
        QTest::addColumn<Ints>("cars");
        QTest::addColumn<Ints>("minutes");
        // clang-format off
        QTest::newRow("worked example") << exampleAnswer() << "07.03.20" << "09:05:30" << 10 << 20 << Ints{12, 0, 0, 0, 0, 0} << Ints{90, 0, 0, 0, 0, 0};
        const Ints full{65535, 65535, 65535, 65535, 65535, 65535};
        QTest::newRow("FF FF counts") << pollAnswer(kExampleHead, full, full) << "07.03.20" << "09:05:30" << 10 << 20 << full << full;
        QTest::newRow("big-endian words, each post its own") << pollAnswer(kExampleHead, {1, 2, 3, 4, 5, 256}, {6, 7, 8, 9, 10, 0x1234}) << "07.03.20" << "09:05:30" << 10 << 20 << Ints{1, 2, 3, 4, 5, 256} << Ints{6, 7, 8, 9, 10, 0x1234};
        QTest::newRow("year below 10 has one digit, day and time two") << pollAnswer({0x05, 0x0B, 0x05, 0x00, 0x07, 0x09, 0xFF, 0x00}, kNone, kNone) << "05.11.5" << "00:07:09" << 255 << 0 << kNone << kNone;
        QTest::newRow("bytes after the 34th are not read") << exampleAnswer() + QByteArray("\x00\x0C\xFF\xA0", 4) << "07.03.20" << "09:05:30" << 10 << 20 << Ints{12, 0, 0, 0, 0, 0} << Ints{90, 0, 0, 0, 0, 0};
        // Every field at its edges: one digit or two, the largest that can mean a date or a time, and
        // what a byte can hold; each count's bytes at 0, 9, 10, 255, 256 (the high byte) and 65535.
        const Ints low{0, 9, 10, 255, 256, 65535};
        const Ints high{65535, 256, 255, 10, 9, 0};
        QTest::newRow("every field 0") << pollAnswer(Ints(8, 0), low, high) << "00.00.0" << "00:00:00" << 0 << 0 << low << high;
        QTest::newRow("every field 9") << pollAnswer(Ints(8, 9), low, high) << "09.09.9" << "09:09:09" << 9 << 9 << low << high;
        QTest::newRow("every field 10") << pollAnswer(Ints(8, 10), high, low) << "10.10.10" << "10:10:10" << 10 << 10 << high << low;
        QTest::newRow("every field 59") << pollAnswer(Ints(8, 59), low, low) << "59.59.59" << "59:59:59" << 59 << 59 << low << low;
        QTest::newRow("every field 99") << pollAnswer(Ints(8, 99), high, high) << "99.99.99" << "99:99:99" << 99 << 99 << high << high;
        QTest::newRow("every field 255") << pollAnswer(Ints(8, 255), low, high) << "255.255.255" << "255:255:255" << 255 << 255 << low << high;
        QTest::newRow("last of the year") << pollAnswer({99, 12, 31, 23, 59, 59, 0, 255}, low, high) << "31.12.99" << "23:59:59" << 0 << 255 << low << high;
        // clang-format on
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        const std::optional<ControllerReply> r = ControllerReply::decode(bytes);
        QVERIFY(r);
        QCOMPARE(r->addressText(), QStringLiteral("A0"));
        QTEST(r->resetDate(), "date");
        QTEST(r->resetTime(), "time");
        QTEST(r->entryTimer, "entry");
        QTEST(r->exitTimer, "exit");
        QTEST(Ints(r->cars.begin(), r->cars.end()), "cars");
        QTEST(Ints(r->minutes.begin(), r->minutes.end()), "minutes");
    }

    // An answer that is not one gives nothing: no field of it may be made up.
    void notAnAnswer_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ControllerReply::Fault>("fault");
        // clang-format off
        QTest::newRow("FF A1") << QByteArray("\xFF\xA1") + exampleAnswer().mid(2) << ControllerReply::Fault::Header;
        QTest::newRow("FE A0") << QByteArray("\xFE\xA0") + exampleAnswer().mid(2) << ControllerReply::Fault::Header;
        QTest::newRow("stale byte in front") << QByteArray("\x01") + exampleAnswer() << ControllerReply::Fault::Header;
        QTest::newRow("empty") << QByteArray() << ControllerReply::Fault::Header;
        // clang-format on
        // Cut at every length: without its header it is no answer, with it a short one.
        for (int length = 1; length < ControllerReply::kBytes; ++length)
            QTest::addRow("cut to %d bytes", length)
                << exampleAnswer().left(length)
                << (length < 2 ? ControllerReply::Fault::Header : ControllerReply::Fault::Short);
    }
    void notAnAnswer() {
        QFETCH(QByteArray, bytes);
        ControllerReply::Fault fault = ControllerReply::Fault::None;
        QVERIFY(!ControllerReply::decode(bytes, &fault));
        QTEST(fault, "fault");
    }

    // Whether one answer can follow another within a counting segment: the envelope, at its edges.
    // The earlier answer is the worked example (reset 07.03.20 09:05:30, timers 10 and 20, post 1 12
    // cars and 90 minutes) with 5 cars on post 2 and 7 minutes on post 3; a car takes at least the two
    // timers, 30 s, and a minute at least a minute.
    void follows_data() {
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("elapsedMs"); // from the earlier poll going out to the later decode
        QTest::addColumn<Ints>("timersSent");
        QTest::addColumn<QString>("objection");
        const Ints head{20, 3, 7, 9, 5, 30, 10, 20};
        const auto answer = [](const Ints& h, const Ints& cars, const Ints& minutes) {
            return pollAnswer(h, cars, minutes);
        };
        const Ints cars{12, 5};
        const Ints minutes{90, 0, 7};
        // clang-format off
        QTest::newRow("the same at once") << answer(head, cars, minutes) << 0 << Ints{} << "";
        QTest::newRow("one more car at once") << answer(head, {13, 5}, minutes) << 0 << Ints{} << "post 1 cars 12 -> 13 in 0 s";
        QTest::newRow("one more car in 29.9 s") << answer(head, {13, 5}, minutes) << 29900 << Ints{} << "post 1 cars 12 -> 13 in 29 s";
        QTest::newRow("one more car in 30 s") << answer(head, {13, 5}, minutes) << 30000 << Ints{} << "";
        QTest::newRow("two more cars in 59 s") << answer(head, {12, 7}, minutes) << 59000 << Ints{} << "post 2 cars 5 -> 7 in 59 s";
        QTest::newRow("one more minute in 59.9 s") << answer(head, cars, {90, 0, 8}) << 59900 << Ints{} << "post 3 minutes 7 -> 8 in 59 s";
        QTest::newRow("one more minute in 60 s") << answer(head, cars, {90, 0, 8}) << 60000 << Ints{} << "";
        QTest::newRow("an hour's cars and minutes in an hour") << answer(head, {132, 5}, {150, 0, 7}) << 3600000 << Ints{} << "";
        QTest::newRow("a count bit flipped in an hour") << answer(head, {140, 5}, minutes) << 3600000 << Ints{} << "post 1 cars 12 -> 140 in 3600 s";
        QTest::newRow("timers 0 and 0: a car in 10 s") << answer({20, 3, 7, 9, 5, 30, 0, 0}, {13, 5}, minutes) << 10000 << Ints{0, 0} << "";
        QTest::newRow("timers 0 and 0: a car in 9 s") << answer({20, 3, 7, 9, 5, 30, 0, 0}, {13, 5}, minutes) << 9999 << Ints{0, 0} << "post 1 cars 12 -> 13 in 9 s";
        QTest::newRow("a car fewer") << answer(head, {12, 4}, minutes) << 600000 << Ints{} << "post 2 cars 5 -> 4";
        QTest::newRow("a minute fewer") << answer(head, cars, {90, 0, 6}) << 600000 << Ints{} << "post 3 minutes 7 -> 6";
        QTest::newRow("all counts to zero") << answer(head, {}, {}) << 600000 << Ints{} << "post 1 cars 12 -> 0";
        QTest::newRow("a new reset stamp") << answer({20, 3, 7, 9, 5, 31, 10, 20}, cars, minutes) << 0 << Ints{} << "reset stamp 07.03.20 09:05:30 -> 07.03.20 09:05:31";
        QTest::newRow("a reset to zero") << answer({20, 3, 7, 12, 0, 0, 10, 20}, {}, {}) << 600000 << Ints{} << "reset stamp 07.03.20 09:05:30 -> 07.03.20 12:00:00";
        QTest::newRow("timers changed") << answer({20, 3, 7, 9, 5, 30, 11, 20}, cars, minutes) << 0 << Ints{} << "timers 10,20 -> 11,20";
        QTest::newRow("timers as sent") << answer({20, 3, 7, 9, 5, 30, 11, 21}, cars, minutes) << 0 << Ints{11, 21} << "";
        QTest::newRow("timers neither kept nor sent") << answer({20, 3, 7, 9, 5, 30, 11, 20}, cars, minutes) << 0 << Ints{11, 21} << "timers 10,20 -> 11,20";
        QTest::newRow("the clock went back") << answer(head, {13, 5}, minutes) << -60000 << Ints{} << "post 1 cars 12 -> 13 in 0 s";
        // clang-format on
    }
    void follows() {
        QFETCH(QByteArray, after);
        QFETCH(int, elapsedMs);
        QFETCH(Ints, timersSent);
        const QDateTime polled(QDate(2020, 3, 7), QTime(12, 0, 0, 500));
        const Reading before{
            *ControllerReply::decode(pollAnswer({20, 3, 7, 9, 5, 30, 10, 20}, {12, 5}, {90, 0, 7})), polled,
            polled.addMSecs(150)};
        const Reading later{*ControllerReply::decode(after), polled.addMSecs(elapsedMs - 150),
                            polled.addMSecs(elapsedMs)};
        std::optional<std::pair<int, int>> sent;
        if (timersSent.size() == 2)
            sent = std::pair{timersSent[0], timersSent[1]};
        QTEST(reading_check::objection(before, later, sent), "objection");
    }

    void resetMoment() {
        const ControllerReply r = *ControllerReply::decode(exampleAnswer());
        QCOMPARE(r.resetAt(), std::optional<QDateTime>(QDateTime(QDate(2020, 3, 7), QTime(9, 5, 30))));
        ControllerReply bad = r;
        bad.month = 13;
        QVERIFY(!bad.resetAt());
        QCOMPARE(r.totalCars(), 12);
        QCOMPARE(r.totalMinutes(), 90);
    }
};

QTEST_GUILESS_MAIN(TestControllerReply)
#include "test_controller_reply.moc"
