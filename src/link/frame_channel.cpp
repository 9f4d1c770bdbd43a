// Frames out byte by byte; answers in, collected until the line falls quiet and handed on.
#include "link/frame_channel.h"

#include <QSerialPort>

namespace {

// An acknowledgement the controller gives the reset, timers and clock commands: their own three-byte
// header echoed back. One that comes late must not be read as the start of a poll's answer.
bool isAcknowledgement(QByteArrayView bytes, qsizetype at) {
    if (bytes.size() - at < 3)
        return false;
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    return b(0) == 0xFF && b(1) == 0xA0 && b(2) >= 0xC2 && b(2) <= 0xC4;
}

} // namespace

FrameChannel::FrameChannel(QObject* parent) : QObject(parent) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &FrameChannel::handOff);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kAnswerDeadlineMs);
    connect(&m_deadline, &QTimer::timeout, this, &FrameChannel::answerDeadlinePassed);
}

void FrameChannel::setDevice(QIODevice* device) {
    if (m_device == device)
        return;
    if (m_device)
        disconnect(m_device, &QIODevice::readyRead, this, &FrameChannel::onReadyRead);
    m_device = device;
    if (m_device)
        connect(m_device, &QIODevice::readyRead, this, &FrameChannel::onReadyRead);
}

void FrameChannel::setPending(PendingCommand p) {
    if (m_pending == p)
        return;
    m_pending = p;
    Q_EMIT pendingChanged(p);
}

bool FrameChannel::writeByte(char byte, QString* reason) {
    QIODevice* dev = m_device;
    if (!dev || !dev->isOpen() || !dev->isWritable()) {
        *reason = QStringLiteral("port closed");
        return false;
    }
    if (dev->write(&byte, 1) != 1) {
        *reason = dev->errorString();
        return false;
    }
    // A serial port buffers; pushing each byte out now keeps one write per byte on the line too and
    // lets a gone device show itself while this frame is still being sent.
    if (auto* port = qobject_cast<QSerialPort*>(dev)) {
        port->flush();
        if (!port->isOpen() || port->error() == QSerialPort::WriteError ||
            port->error() == QSerialPort::ResourceError) {
            *reason = port->errorString();
            return false;
        }
    }
    return true;
}

bool FrameChannel::send(PendingCommand awaited, QByteArrayView frame) {
    // Whatever came before belongs to no command of ours: a late acknowledgement, line noise.
    m_buffer.clear();
    m_quiet.stop();
    m_collecting.invalidate();
    setPending(awaited);
    m_deadline.stop();
    m_collectingAnswer = false;
    for (char byte : frame) {
        QString reason;
        if (!writeByte(byte, &reason)) {
            Q_EMIT sendFailed(reason);
            return false;
        }
    }
    Q_EMIT frameSent(frame.toByteArray());
    if (awaited != PendingCommand::None) {
        m_collectingAnswer = true;
        m_sinceSent.start();
        m_deadline.start();
    }
    return true;
}

void FrameChannel::keepTail() {
    if (m_buffer.size() > kMaxBuffered)
        m_buffer.remove(0, m_buffer.size() - kMaxBuffered);
}

void FrameChannel::onReadyRead() {
    if (!m_device)
        return;
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty())
        return;
    m_buffer += bytes;
    keepTail();
    if (!m_collectingAnswer)
        return; // nobody asked: kept (bounded) until the next command empties it
    m_deadline.stop();
    // Each piece restarts the quiet time, so an answer that arrives in pieces with short gaps is
    // handed on whole; a line that never falls quiet is handed on after a bounded time.
    if (!m_collecting.isValid()) {
        m_collecting.start();
        m_quiet.start();
    } else if (m_collecting.elapsed() < kLongestCollectMs) {
        m_quiet.start();
    }
}

void FrameChannel::handOff() {
    m_quiet.stop();
    m_collecting.invalidate();
    if (!m_collectingAnswer || m_pending == PendingCommand::None)
        return;
    QByteArray bytes = m_buffer;
    if (m_pending == PendingCommand::Poll) {
        qsizetype at = 0;
        while (isAcknowledgement(bytes, at))
            at += 3;
        bytes.remove(0, at);
        if (bytes.isEmpty()) {
            m_buffer.clear();
            // Acknowledgements that keep coming for as long as an answer may take are no answer.
            if (m_sinceSent.elapsed() >= kLongestCollectMs) {
                m_collectingAnswer = false;
                Q_EMIT unanswered(m_pending);
                return;
            }
            // Only an earlier command's acknowledgement so far: the answer is still to come.
            m_deadline.start();
            return;
        }
    }
    m_buffer.clear();
    m_collectingAnswer = false;
    const PendingCommand awaited = m_pending;
    // The set-up commands are done once answered; the poll stays awaited until its answer is decoded.
    if (awaited != PendingCommand::Poll)
        setPending(PendingCommand::None);
    Q_EMIT answered(awaited, bytes);
}

void FrameChannel::answerDeadlinePassed() {
    if (!m_collectingAnswer || !m_buffer.isEmpty())
        return;
    m_collectingAnswer = false;
    Q_EMIT unanswered(m_pending);
}
