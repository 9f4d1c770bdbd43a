// The controller's line as frames: a command goes out byte by byte, and the bytes that answer it are
// handed on once the line has been quiet for a moment, tagged with the command they answer.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Which command's answer is awaited.
enum class PendingCommand : int { None = 0, Poll = 1, Reset = 2, Clock = 3, Timers = 4 };

class FrameChannel : public QObject {
    Q_OBJECT
public:
    // The line is quiet this long after the last byte: the answer is complete.
    static constexpr int kQuietMs = 100;
    // A line that never falls quiet is handed on anyway once it has been collecting this long.
    static constexpr int kLongestCollectMs = 1000;
    // No byte at all this long after a command: the controller did not answer.
    static constexpr int kAnswerDeadlineMs = 1000;
    // Bytes kept while nothing is awaited, or while an answer is collected: line noise must not
    // grow without end.
    static constexpr qsizetype kMaxBuffered = 4096;

    explicit FrameChannel(QObject* parent = nullptr);

    // The open port, or nullptr while the link is down.
    void setDevice(QIODevice* device);
    QIODevice* device() const { return m_device; }

    // Sends a command frame, one write per byte, after emptying what was received so far, and awaits
    // its answer. Any failure (no open port, a refused write) stops the frame there, emits sendFailed
    // and returns false; the awaited command is still set, as the answer it waits for never comes.
    bool send(PendingCommand awaited, QByteArrayView frame);

    PendingCommand pending() const { return m_pending; }
    void setPending(PendingCommand p);
    // A command went out and its answer has not been handed on (nor given up on) yet.
    bool awaitingAnswer() const { return m_collectingAnswer; }

    // The receive side: takes what the device has and (re)starts the quiet timer.
    void onReadyRead();
    // The quiet timer's tick: hands the collected bytes on.
    void handOff();
    // The answer deadline's tick.
    void answerDeadlinePassed();

    QByteArray buffered() const { return m_buffer; }

Q_SIGNALS:
    // A frame went out whole.
    void frameSent(const QByteArray& frame);
    // The bytes that answer the awaited command, at the hand-off. For the poll, acknowledgements of
    // earlier commands in front of the answer are left out. The awaited command stays set; the
    // receiver clears it.
    void answered(PendingCommand awaited, const QByteArray& bytes);
    // A command was sent and no byte came back in time.
    void unanswered(PendingCommand awaited);
    // Writing failed; the frame did not reach the line whole.
    void sendFailed(const QString& reason);
    void pendingChanged(PendingCommand pending);

private:
    bool writeByte(char byte, QString* reason);
    void keepTail();

    QPointer<QIODevice> m_device;
    QByteArray m_buffer;
    PendingCommand m_pending = PendingCommand::None;
    QTimer m_quiet;
    QTimer m_deadline;
    QElapsedTimer m_collecting;      // since the first byte of what is being collected
    QElapsedTimer m_sinceSent;       // since the command whose answer is awaited went out
    bool m_collectingAnswer = false; // a command was sent and its answer is not handed on yet
};
