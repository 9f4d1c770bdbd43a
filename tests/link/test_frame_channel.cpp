// The line as frames: one write per byte, the failures that stop a frame, and answers collected from
// a real pseudo-terminal and handed on to the command that awaits them, stray bytes left out.
#include "link/frame_channel.h"
#include "support/pty_pair.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps every write call apart, so the test sees one write per byte.
class RecordingDevice : public QIODevice {
public:
    QList<QByteArray> writes;
    int failAfter = -1; // refuse writes once this many went through

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        if (failAfter >= 0 && writes.size() >= failAfter)
            return -1;
        writes.append(QByteArray(data, len));
        return len;
    }
};

const QByteArray kResetAck("\xFF\xA0\xC2", 3);
const QByteArray kTimersAck("\xFF\xA0\xC3", 3);
const QByteArray kClockAck("\xFF\xA0\xC4", 3);

} // namespace

class TestFrameChannel : public QObject {
    Q_OBJECT
    std::unique_ptr<FrameChannel> m_channel;
    std::unique_ptr<PtyPair> m_pty;

    // Sends a command over the pty and returns a spy on what is handed on.
    void sendOverPty(PendingCommand awaited, const QByteArray& frame = QByteArray("\xFF\xA0\xC1", 3)) {
        QVERIFY(m_channel->send(awaited, frame));
        QCOMPARE(m_pty->read(frame.size()), frame);
    }

private Q_SLOTS:
    void init() {
        m_channel = std::make_unique<FrameChannel>();
        m_pty = std::make_unique<PtyPair>();
        QVERIFY(m_pty->ok());
    }
    void cleanup() {
        m_channel.reset();
        m_pty.reset();
    }

    void writer_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QList<QByteArray>>("writes");
        using L = QList<QByteArray>;
        // clang-format off
        QTest::newRow("poll, one write per byte") << QByteArray("\xFF\xA0\xC1") << L{"\xFF", "\xA0", "\xC1"};
        QTest::newRow("clock frame") << QByteArray("\xFF\xA0\xC4\x14\x03\x07\x17\x3B") << L{"\xFF", "\xA0", "\xC4", "\x14", "\x03", "\x07", "\x17", "\x3B"};
        QTest::newRow("zero bytes are bytes") << QByteArray("\xFF\xA0\xC3\x00\xFA", 5) << L{"\xFF", "\xA0", "\xC3", QByteArray(1, '\0'), "\xFA"};
        QTest::newRow("empty frame writes nothing") << QByteArray() << L{};
        // clang-format on
    }
    void writer() {
        QFETCH(QByteArray, frame);
        QFETCH(QList<QByteArray>, writes);
        RecordingDevice dev;
        QVERIFY(dev.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        m_channel->setDevice(&dev);
        QSignalSpy sent(m_channel.get(), &FrameChannel::frameSent);
        QVERIFY(m_channel->send(PendingCommand::Poll, frame));
        QCOMPARE(dev.writes, writes);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(m_channel->pending(), PendingCommand::Poll);
    }

    void writerFailures_data() {
        QTest::addColumn<int>("state"); // 0 no device, 1 closed device, 2 refusing device
        // clang-format off
        QTest::newRow("no device") << 0;
        QTest::newRow("closed device") << 1;
        QTest::newRow("write refused after one byte") << 2;
        // clang-format on
    }
    void writerFailures() {
        QFETCH(int, state);
        RecordingDevice dev;
        if (state == 2) {
            QVERIFY(dev.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            dev.failAfter = 1;
        }
        m_channel->setDevice(state == 0 ? nullptr : &dev);
        QSignalSpy failed(m_channel.get(), &FrameChannel::sendFailed);
        QSignalSpy sent(m_channel.get(), &FrameChannel::frameSent);
        QVERIFY(!m_channel->send(PendingCommand::Poll, QByteArray("\xFF\xA0\xC1")));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(sent.size(), 0);
        QCOMPARE(dev.writes.size(), state == 2 ? 1 : 0);
    }

    // An answer in two pieces is handed on whole, once, to the command that awaits it; the set-up
    // commands are done with it, the poll stays awaited until its answer is decoded.
    void handOff_data() {
        QTest::addColumn<PendingCommand>("awaited");
        QTest::addColumn<PendingCommand>("after");
        // clang-format off
        QTest::newRow("poll") << PendingCommand::Poll << PendingCommand::Poll;
        QTest::newRow("reset") << PendingCommand::Reset << PendingCommand::None;
        QTest::newRow("clock") << PendingCommand::Clock << PendingCommand::None;
        QTest::newRow("timers") << PendingCommand::Timers << PendingCommand::None;
        // clang-format on
    }
    void handOff() {
        QFETCH(PendingCommand, awaited);
        m_channel->setDevice(&m_pty->port());
        QSignalSpy answered(m_channel.get(), &FrameChannel::answered);
        sendOverPty(awaited);
        QVERIFY(m_pty->reply(QByteArray("\xFF\xA0", 2)));
        QTRY_COMPARE_WITH_TIMEOUT(m_channel->buffered().size(), 2, 2000);
        QVERIFY(m_pty->reply(QByteArray("\x05", 1)));
        QVERIFY(answered.wait(2000));
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0][0].value<PendingCommand>(), awaited);
        QCOMPARE(answered[0][1].toByteArray(), QByteArray("\xFF\xA0\x05", 3));
        QTEST(m_channel->pending(), "after");
        QVERIFY(m_channel->buffered().isEmpty());
    }

    // Bytes that answer nothing (a late acknowledgement, noise) are never taken for a later answer.
    void strayBytesNeverJoinAnAnswer_data() {
        QTest::addColumn<QByteArray>("before");    // arrives while nothing is awaited
        QTest::addColumn<QByteArray>("afterPoll"); // what comes once the poll went out
        const QByteArray answer = exampleAnswer();
        // clang-format off
        QTest::newRow("echo before the poll") << kResetAck << answer;
        QTest::newRow("reset's echo and answer in one burst") << QByteArray() << kResetAck + answer;
        QTest::newRow("timers' echo and answer in one burst") << QByteArray() << kTimersAck + answer;
        QTest::newRow("clock's echo and answer in one burst") << QByteArray() << kClockAck + answer;
        QTest::newRow("every command's echo in front") << QByteArray() << kClockAck + kTimersAck + kResetAck + answer;
        QTest::newRow("noise before the poll") << QByteArray(300, '\x55') << answer;
        QTest::newRow("trailing bytes stay with the answer") << QByteArray() << answer + "\x01\x02";
        // clang-format on
    }
    void strayBytesNeverJoinAnAnswer() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, afterPoll);
        m_channel->setDevice(&m_pty->port());
        QSignalSpy answered(m_channel.get(), &FrameChannel::answered);
        if (!before.isEmpty()) {
            QVERIFY(m_pty->reply(before));
            QTRY_COMPARE_WITH_TIMEOUT(m_channel->buffered().size(), before.size(), 2000);
        }
        sendOverPty(PendingCommand::Poll);
        QVERIFY(m_channel->buffered().isEmpty());
        QVERIFY(m_pty->reply(afterPoll));
        QVERIFY(answered.wait(2000));
        const QByteArray handed = answered[0][1].toByteArray();
        QVERIFY(handed.startsWith(exampleAnswer()));
        QVERIFY(afterPoll.endsWith(handed));
        QCOMPARE(answered.size(), 1);
    }

    // An acknowledgement that comes alone, well before the poll's answer: the answer is still awaited.
    void echoAloneKeepsThePollAwaited() {
        m_channel->setDevice(&m_pty->port());
        QSignalSpy answered(m_channel.get(), &FrameChannel::answered);
        QSignalSpy unanswered(m_channel.get(), &FrameChannel::unanswered);
        sendOverPty(PendingCommand::Poll);
        QVERIFY(m_pty->reply(kResetAck));
        QVERIFY(!answered.wait(FrameChannel::kQuietMs * 3));
        QVERIFY(m_channel->awaitingAnswer());
        QVERIFY(m_pty->reply(exampleAnswer()));
        QVERIFY(answered.wait(2000));
        QCOMPARE(answered[0][1].toByteArray(), exampleAnswer());
        QCOMPARE(unanswered.size(), 0);
    }

    // An answer in pieces with short gaps is handed on once, whole.
    void answerInPieces() {
        m_channel->setDevice(&m_pty->port());
        QSignalSpy answered(m_channel.get(), &FrameChannel::answered);
        sendOverPty(PendingCommand::Poll);
        const QByteArray answer = exampleAnswer();
        for (int at = 0; at < answer.size(); at += 7) {
            QVERIFY(m_pty->reply(answer.mid(at, 7)));
            QTRY_COMPARE_WITH_TIMEOUT(m_channel->buffered().size(), qMin(at + 7, int(answer.size())), 2000);
        }
        QVERIFY(answered.wait(2000));
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0][1].toByteArray(), answer);
    }

    // A line that never falls quiet (a floating input, a babbling device) is handed on all the same
    // once it has been collecting for the longest time an answer may take, so that the decoder can
    // refuse it and the deadline and the silence that follow still come.
    // Endless acknowledgements are not an answer either: the poll goes unanswered.
    void lineThatNeverFallsQuietIsHandedOn_data() {
        QTest::addColumn<QByteArray>("babble");
        QTest::newRow("noise") << QByteArray(2, '\x55');
        QTest::newRow("acknowledgements") << kResetAck;
    }
    void lineThatNeverFallsQuietIsHandedOn() {
        QFETCH(QByteArray, babble);
        m_channel->setDevice(&m_pty->port());
        QSignalSpy answered(m_channel.get(), &FrameChannel::answered);
        QSignalSpy unanswered(m_channel.get(), &FrameChannel::unanswered);
        sendOverPty(PendingCommand::Poll);
        QTimer noise;
        noise.setInterval(FrameChannel::kQuietMs / 5);
        connect(&noise, &QTimer::timeout, this, [&] { m_pty->reply(babble); });
        noise.start();
        QElapsedTimer since;
        since.start();
        const bool acks = babble == kResetAck;
        QVERIFY((acks ? unanswered : answered).wait(FrameChannel::kLongestCollectMs * 3));
        QVERIFY(since.elapsed() >= FrameChannel::kLongestCollectMs);
        if (!acks)
            QVERIFY(answered[0][1].toByteArray().startsWith(babble));
        QCOMPARE((acks ? answered : unanswered).size(), 0);
        QVERIFY(!m_channel->awaitingAnswer());
    }

    void silenceIsUnanswered() {
        m_channel->setDevice(&m_pty->port());
        QSignalSpy unanswered(m_channel.get(), &FrameChannel::unanswered);
        sendOverPty(PendingCommand::Reset, QByteArray("\xFF\xA0\xC2", 3));
        QVERIFY(unanswered.wait(FrameChannel::kAnswerDeadlineMs * 3));
        QCOMPARE(unanswered[0][0].value<PendingCommand>(), PendingCommand::Reset);
        QVERIFY(!m_channel->awaitingAnswer());
    }

    // Line noise while nothing is awaited is kept to a bound.
    void noiseIsBounded() {
        m_channel->setDevice(&m_pty->port());
        const QByteArray noise(3000, '\x5A');
        for (int i = 0; i < 5; ++i)
            QVERIFY(m_pty->reply(noise));
        QVERIFY(m_pty->reply("\x77")); // the last byte: all of it has arrived once this is in
        QTRY_VERIFY_WITH_TIMEOUT(m_channel->buffered().endsWith('\x77'), 3000);
        QCOMPARE(m_channel->buffered().size(), FrameChannel::kMaxBuffered);
    }
};

QTEST_GUILESS_MAIN(TestFrameChannel)
#include "test_frame_channel.moc"
