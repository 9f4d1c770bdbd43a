// Frame writer and receive hand-off: bytes per write, the failures that stop a frame, and replies
// collected from a real pseudo-terminal and handed on by the pending command.
#include "frame_link.h"
#include "timers.h"
#include "window_model.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Keeps every write call apart, so the test sees one write per byte.
class RecordingDevice : public QIODevice {
public:
    // With the device opened Unbuffered, each write() the link makes arrives here as one call, so
    // each entry is one write.
    QList<QByteArray> writes;
    int failAfter = -1; // refuse writes once this many went through

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Once failAfter entries are recorded, it refuses without recording, so writes.size() counts
    // the bytes that got through.
    qint64 writeData(const char* data, qint64 len) override {
        if (failAfter >= 0 && writes.size() >= failAfter)
            return -1;
        writes.append(QByteArray(data, len));
        return len;
    }
};

// The test plays the controller on the master side; the link reads the slave through a real
// QSerialPort, as in production.
class PtyPair {
public:
    // Opens the master side, grants and unlocks its slave, then opens the slave by the name
    // ptsname gives; the tests check port()->isOpen() before they rely on any of this.
    PtyPair() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        m_port.setPortName(QString::fromLocal8Bit(::ptsname(m_master)));
        m_port.open(QIODevice::ReadWrite);
    }
    // Closes the port on the slave before the master goes away.
    ~PtyPair() {
        m_port.close();
        ::close(m_master);
    }
    QSerialPort* port() { return &m_port; }
    // True only when one write call took every byte; a short write counts as a failure.
    bool send(QByteArrayView bytes) {
        return ::write(m_master, bytes.data(), size_t(bytes.size())) == bytes.size();
    }
    // What reached the line, until `expected` bytes or a second passed.
    QByteArray receive(qsizetype expected) {
        QByteArray out;
        QDeadlineTimer deadline(1000);
        while (out.size() < expected && !deadline.hasExpired()) {
            pollfd pfd{m_master, POLLIN, 0};
            // The remaining time of the deadline is the poll timeout, so the whole loop stays
            // within one second.
            if (::poll(&pfd, 1, int(deadline.remainingTime())) != 1)
                break;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }

private:
    int m_master = -1;
    QSerialPort m_port;
};

} // namespace

// Each test builds a new model, timer set and link; the link sends the hex text of txtInput,
// collects received bytes as hex text, and a TmrRxLED timeout hands them to text1 through
// rxTimerTick.
class TestFrameLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_model = std::make_unique<WindowModel>();
        m_timers = std::make_unique<Timers>();
        m_link = std::make_unique<FrameLink>(*m_model, *m_timers);
        // The test makes this connection itself; without it, no TmrRxLED timeout would hand
        // received bytes on.
        connect(&(*m_timers)[Timers::TmrRxLED], &QTimer::timeout, m_link.get(), &FrameLink::rxTimerTick);
    }
    void cleanup() {
        // The link goes first because it holds references to the model and the timers.
        m_link.reset();
        m_timers.reset();
        m_model.reset();
    }

    // Pairs of upper-case hex digits give one write each; characters between pairs are skipped, a
    // single digit at the end becomes a byte ("A" gives 0x0A), and a bad pair stops the frame
    // after the bytes before it and raises sendFailed once.
    void writer_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<bool>("fails");
        using L = QList<QByteArray>;
        QTest::newRow("poll, one write per byte") << "FF A0 C1" << L{"\xFF", "\xA0", "\xC1"} << false;
        QTest::newRow("clock frame") << "FF A0 C4 14 03 07 17 3B"
                                     << L{"\xFF", "\xA0", "\xC4", "\x14", "\x03", "\x07", "\x17", "\x3B"}
                                     << false;
        QTest::newRow("empty text writes nothing") << "" << L{} << false;
        QTest::newRow("separators are never read") << "FF-A0_0A" << L{"\xFF", "\xA0", "\x0A"} << false;
        QTest::newRow("single digit at the end") << "FF A" << L{"\xFF", "\x0A"} << false;
        QTest::newRow("lower-case pair stops the frame") << "FF a0 C1" << L{"\xFF"} << true;
        QTest::newRow("first pair bad, nothing sent") << "GG A0" << L{} << true;
        QTest::newRow("pair holding a space") << "FF  A0" << L{"\xFF"} << true;
    }
    void writer() {
        QFETCH(QString, frame);
        QFETCH(QList<QByteArray>, writes);
        QFETCH(bool, fails);
        RecordingDevice dev;
        QVERIFY(dev.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        m_link->setDevice(&dev);
        QSignalSpy failed(m_link.get(), &FrameLink::sendFailed);
        m_model->setText(Ctl::txtInput(), frame);
        m_link->Get_COM();
        QCOMPARE(dev.writes, writes);
        QCOMPARE(failed.count(), fails ? 1 : 0);
    }

    void writerWithoutOpenPort_data() {
        QTest::addColumn<int>("state"); // 0 no device, 1 closed device, 2 refusing device
        QTest::newRow("no device") << 0;
        QTest::newRow("closed device") << 1;
        QTest::newRow("write refused after one byte") << 2;
    }
    void writerWithoutOpenPort() {
        QFETCH(int, state);
        RecordingDevice dev;
        if (state == 2) {
            QVERIFY(dev.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            dev.failAfter = 1;
        }
        m_link->setDevice(state == 0 ? nullptr : &dev);
        QSignalSpy failed(m_link.get(), &FrameLink::sendFailed);
        m_model->setText(Ctl::txtInput(), QStringLiteral("FF A0 C1"));
        m_link->Get_COM();
        QCOMPARE(failed.count(), 1);
        // The refusing device takes the first byte and refuses the second, which stops the frame.
        QCOMPARE(dev.writes.size(), state == 2 ? 1 : 0);
    }

    void framesReachTheLine() {
        PtyPair pty;
        QVERIFY(pty.port()->isOpen());
        m_link->setDevice(pty.port());
        m_model->setText(Ctl::txtInput(), QStringLiteral("FF A0 C3 00 FA"));
        m_link->Get_COM();
        // The zero byte must cross the line like any other.
        QCOMPARE(pty.receive(5), QByteArray("\xFF\xA0\xC3\x00\xFA", 5));
    }

    // Bytes in two notifications, handed on by pending command.
    void handOff_data() {
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("decoderStarted");
        QTest::addColumn<int>("pendingAfter");
        QTest::newRow("poll starts the decoder") << 1 << true << 1;
        QTest::newRow("reset reply clears pending") << 2 << false << 0;
        QTest::newRow("clock reply clears pending") << 3 << false << 0;
        QTest::newRow("timers reply clears pending") << 4 << false << 0;
    }
    void handOff() {
        QFETCH(int, pending);
        QFETCH(bool, decoderStarted);
        QFETCH(int, pendingAfter);
        PtyPair pty;
        QVERIFY(pty.port()->isOpen());
        m_link->setDevice(pty.port());
        // The command buttons are disabled first, so the check below shows that the hand-off
        // enables them again.
        for (int n = 1; n <= 3; ++n)
            m_model->setEnabled(Ctl::command(n), false);
        m_model->setPending(Pending(pending));

        QVERIFY(pty.send("\xFF\xA0"));
        // Each received byte appears as two upper-case hex digits followed by a space.
        QTRY_COMPARE_WITH_TIMEOUT(m_link->receiveText(), QStringLiteral("FF A0 "), 2000);
        // The arrival of bytes starts TmrRxLED, whose timeout does the hand-off.
        QVERIFY(m_timers->isActive(Timers::TmrRxLED));
        QVERIFY(pty.send("\x05"));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->receiveText(), QStringLiteral("FF A0 05 "), 2000);

        // rxTimerTick was connected in init, before this spy existed, so it runs first and the
        // hand-off is done by the time the wait returns.
        QSignalSpy handed(&(*m_timers)[Timers::TmrRxLED], &QTimer::timeout);
        QVERIFY(handed.wait(2000));
        // text1 gets the collected hex without the trailing space, and the receive text is
        // cleared.
        QCOMPARE(m_model->text(Ctl::text1()), QStringLiteral("FF A0 05"));
        QCOMPARE(m_link->receiveText(), QString());
        QCOMPARE(m_timers->isActive(Timers::Timer2), decoderStarted);
        QCOMPARE(int(m_model->pending()), pendingAfter);
        QVERIFY(!m_timers->isActive(Timers::TmrRxLED));
        for (int n = 1; n <= 3; ++n)
            QVERIFY(m_model->enabled(Ctl::command(n)));
    }

    void lowBytesKeepTwoDigits() {
        PtyPair pty;
        QVERIFY(pty.port()->isOpen());
        m_link->setDevice(pty.port());
        QVERIFY(pty.send(QByteArrayView("\x0A\x00\x7F", 3)));
        // A byte below 0x10, zero included, keeps its leading zero.
        QTRY_COMPARE_WITH_TIMEOUT(m_link->receiveText(), QStringLiteral("0A 00 7F "), 2000);
    }

    // With nothing pending, a tick stops the timer but keeps the bytes and leaves text1 alone;
    // once a poll is pending, the next reply is appended and both are handed on together.
    void replyWithoutPendingWaitsForTheNext() {
        PtyPair pty;
        QVERIFY(pty.port()->isOpen());
        m_link->setDevice(pty.port());
        m_model->setText(Ctl::text1(), QStringLiteral("old"));
        m_model->setPending(Pending::None);
        QVERIFY(pty.send("\xFF\xA0\xC2"));
        QSignalSpy ticks(&(*m_timers)[Timers::TmrRxLED], &QTimer::timeout);
        QVERIFY(ticks.wait(2000));
        QCOMPARE(m_link->receiveText(), QStringLiteral("FF A0 C2 "));
        QCOMPARE(m_model->text(Ctl::text1()), QStringLiteral("old"));
        QVERIFY(!m_timers->isActive(Timers::TmrRxLED));

        m_model->setPending(Pending::Poll);
        QVERIFY(pty.send("\xFF\xA0\x14"));
        QVERIFY(ticks.wait(2000));
        QCOMPARE(m_model->text(Ctl::text1()), QStringLiteral("FF A0 C2 FF A0 14"));
        QVERIFY(m_timers->isActive(Timers::Timer2));
    }

    // With nothing received, a tick only stops TmrRxLED and enables the commands again; text1,
    // pending and Timer2 stay as they were.
    void emptyHandOffOnlyStopsTheTimer() {
        m_model->setPending(Pending::Poll);
        m_model->setText(Ctl::text1(), QStringLiteral("FF A0"));
        m_model->setEnabled(Ctl::command(2), false);
        m_timers->start(Timers::TmrRxLED);
        m_link->rxTimerTick();
        QCOMPARE(m_model->text(Ctl::text1()), QStringLiteral("FF A0"));
        QCOMPARE(m_model->pending(), Pending::Poll);
        QVERIFY(!m_timers->isActive(Timers::Timer2));
        QVERIFY(!m_timers->isActive(Timers::TmrRxLED));
        QVERIFY(m_model->enabled(Ctl::command(2)));
    }

private:
    std::unique_ptr<WindowModel> m_model;
    std::unique_ptr<Timers> m_timers;
    std::unique_ptr<FrameLink> m_link;
};

QTEST_GUILESS_MAIN(TestFrameLink)
#include "test_frame_link.moc"
