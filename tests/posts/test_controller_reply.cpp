// The poll answer decoded from its bytes: every field, the header and length it must have, and the
// forms the window and the report show.
#include "posts/controller_reply.h"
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
        QTest::newRow("cut inside the timers") << exampleAnswer().left(9) << ControllerReply::Fault::Short;
        QTest::newRow("last byte missing") << exampleAnswer().left(33) << ControllerReply::Fault::Short;
        // clang-format on
    }
    void notAnAnswer() {
        QFETCH(QByteArray, bytes);
        ControllerReply::Fault fault = ControllerReply::Fault::None;
        QVERIFY(!ControllerReply::decode(bytes, &fault));
        QTEST(fault, "fault");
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
