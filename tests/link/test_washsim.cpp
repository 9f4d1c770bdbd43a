// washsim: the frames it builds from its state by the byte tables, the commands it applies, and its
// reply faults as seen from the terminal's end of the line.
#include "controller_state.h"
#include "support/sim_process.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Turns hex text into bytes; QByteArray::fromHex skips characters that are not hex digits, so the
// expected frames below can be grouped with spaces.
QByteArray bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

// A state whose every field shows in the poll reply: the last post already holds 65535 cars, so
// the saturation test starts at the top, and 300 minutes needs both bytes of its pair (01 2C).
ControllerState sampleState() {
    ControllerState s;
    s.resetAt = QDateTime(QDate(2020, 3, 7), QTime(9, 5, 30));
    s.entryTimer = 10;
    s.exitTimer = 20;
    s.cars = {12, 0, 0, 0, 0, 65535};
    s.minutes = {90, 300, 0, 0, 0, 1};
    return s;
}
} // namespace

class TestWashsim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The 34 bytes are two header bytes, the reset time as six bytes (the year 2020 as 0x14), the
    // two timers, and then a big-endian car count and minute count for each of the six posts: 2 +
    // 6 + 2 + 6 × 4 = 34.
    void pollReplyFollowsTheByteTable() {
        const QByteArray reply = sampleState().pollReply();
        QCOMPARE(reply.size(), 34);
        QCOMPARE(reply, bytes("FFA0 14 03 07 09 05 1E 0A 14"
                              "000C 005A  0000 012C  0000 0000  0000 0000  0000 0000  FFFF 0001"));
    }

    // Each command frame is listed with the short acknowledgement it gets; commands() picks the
    // checks on what changed by the frame's third byte.
    void commands_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("reset") << bytes("FFA0C2") << bytes("FFA0C2");
        QTest::newRow("timers") << bytes("FFA0C300FA") << bytes("FFA0C3");
        QTest::newRow("clock") << bytes("FFA0C414030717 3B") << bytes("FFA0C4");
    }
    void commands() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        ControllerState s = sampleState();
        QCOMPARE(s.handle(frame), reply);
        // frame[2] is the command byte; the cast to quint8 keeps 0xC2 and up from comparing as
        // negative where char is signed.
        switch (quint8(frame[2])) {
        case 0xC2:
            QCOMPARE(s.cars, (std::array<quint16, 6>{}));
            QCOMPARE(s.minutes, (std::array<quint16, 6>{}));
            // A reset stamps the wall clock, so only closeness within five seconds can be checked.
            QVERIFY(qAbs(s.resetAt.secsTo(QDateTime::currentDateTime())) < 5);
            break;
        case 0xC3:
            QCOMPARE(s.entryTimer, quint8(0));
            QCOMPARE(s.exitTimer, quint8(250));
            break;
        case 0xC4: {
            // The controller's clock now runs from 07.03.20 23:59:00; a reset takes that time.
            QVERIFY(qAbs(s.now().secsTo(QDateTime(QDate(2020, 3, 7), QTime(23, 59)))) < 5);
            // The reset after the clock command must stamp the controller's clock, and bytes 2 to
            // 6 of the poll reply then show that time.
            s.handle(bytes("FFA0C2"));
            QCOMPARE(s.pollReply().mid(2, 5), bytes("14 03 07 17 3B"));
            break;
        }
        }
    }

    void splitterResynchronises() {
        FrameSplitter splitter;
        // Noise, a frame for another address, then a poll in two pieces and a whole timers frame.
        QCOMPARE(splitter.feed(bytes("0011FFA1C1FF")), QList<QByteArray>{});
        QCOMPARE(splitter.feed(bytes("A0")), QList<QByteArray>{});
        // The FF left at the end of the first piece and the A0 of the second join with this C1
        // into one poll; the leading noise and the rejected FFA1 frame yield nothing.
        const QList<QByteArray> frames = splitter.feed(bytes("C1FFA0C30102"));
        QCOMPARE(frames, (QList<QByteArray>{bytes("FFA0C1"), bytes("FFA0C30102")}));
        QVERIFY(!splitter.hasPartial());
    }

    // Counters that are already at 65535, or that adding would push past 16 bits (1 + 70000
    // minutes), stay at 65535 instead of wrapping.
    void countersStopAtTheTop() {
        ControllerState s = sampleState();
        s.addCar(5, 70000);
        QCOMPARE(s.cars[5], quint16(65535));
        QCOMPARE(s.minutes[5], quint16(65535));
    }

    // The process on a pty, the test at the terminal's end.
    void faultsOnTheLine() {
        QTemporaryDir dir;
        // The link's file name takes the temporary folder's unique name, so separate runs do not
        // share a link path.
        const QString link = dir.filePath(QStringLiteral("sim-") + QFileInfo(dir.path()).fileName());
        SimProcess sim;
        QVERIFY(sim.start(link, {QStringLiteral("--cars"), QStringLiteral("3")}));
        QSerialPort port(link);
        QVERIFY(port.open(QIODevice::ReadWrite));
        // Sends a frame and collects the reply until expectBytes have arrived or three seconds
        // have passed; a short reply is returned as it is.
        const auto ask = [&](const char* hex, int expectBytes) {
            // Drops bytes left over from an earlier reply so they are not counted as part of this
            // one.
            port.readAll();
            port.write(bytes(hex));
            QByteArray got;
            QDeadlineTimer deadline(3000);
            while (got.size() < expectBytes && !deadline.hasExpired())
                if (port.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                    got += port.readAll();
            return got;
        };
        // A normal poll comes first, so the spoiled header that follows is known to come from the
        // fault.
        QCOMPARE(ask("FFA0C1", 34).left(2), bytes("FFA0"));
        sim.send(QStringLiteral("garble once"));
        QVERIFY(sim.waitFor(QStringLiteral("OK garble")) >= 0);
        // 'garble once' changes only the first byte of the next reply; the poll after it is whole
        // again.
        QCOMPARE(ask("FFA0C1", 34).left(2), bytes("FEA0"));
        QCOMPARE(ask("FFA0C1", 34).left(2), bytes("FFA0"));
        sim.send(QStringLiteral("short 5"));
        sim.send(QStringLiteral("set cars 2 300"));
        QVERIFY(sim.waitFor(QStringLiteral("OK set")) >= 0);
        // Lines logged before the short poll are skipped, so the TX line found belongs to this
        // reply.
        int from = sim.lineCount();
        QCOMPARE(ask("FFA0C1", 5).size(), 5);
        const int tx = sim.waitFor(QStringLiteral("TX"), from);
        QVERIFY(tx >= 0);
        // The logged TX line is exactly as long as five hex bytes, so the simulator sent only the
        // five bytes that 'short 5' allows.
        QCOMPARE(sim.lines()[tx].size(), int(strlen("TX FF A0 14 03 07")));
        sim.send(QStringLiteral("short 0"));
        QVERIFY(sim.waitFor(QStringLiteral("OK short 0")) >= 0);
        // Bytes 10 to 17 are the first two posts' counter pairs: 3 cars from --cars 3, then the
        // 300 (0x012C) from 'set cars 2 300'.
        QCOMPARE(ask("FFA0C1", 34).mid(10, 8), bytes("0003 0000 012C 0000"));
        const int before = sim.lineCount();
        sim.send(QStringLiteral("state"));
        const int at = sim.waitFor(QStringLiteral("STATE"), before);
        QVERIFY(at >= 0);
        // The STATE line shows the same counters that the reply carried.
        QVERIFY(sim.lines()[at].contains(QStringLiteral("cars=3,300,0,0,0,0")));
        sim.send(QStringLiteral("bogus"));
        // The error line is looked for among the lines after the state request.
        QVERIFY(sim.waitFor(QStringLiteral("ERR unknown command"), before) >= 0);

        sim.stop();
        QVERIFY(!QFileInfo::exists(link)); // SIGTERM removes the link
    }
};

QTEST_GUILESS_MAIN(TestWashsim)
#include "test_washsim.moc"
