// Frame transmit and receive over whatever device the serial manager hands in.
#include "frame_link.h"

#include "mod_hex.h"
#include "timers.h"
#include "window_model.h"

#include <QSerialPort>

namespace {
// A reply normally ends well within TmrRxLED's 100 ms of quiet; a line that never falls quiet is
// handed on anyway once it has been collecting this long.
constexpr qint64 kMaxCollectMs = 1000;
} // namespace

FrameLink::FrameLink(WindowModel& model, Timers& timers, QObject* parent)
    : QObject(parent), m_model(model), m_timers(timers) {}

void FrameLink::setDevice(QIODevice* device) {
    if (m_device == device)
        return;
    if (m_device)
        disconnect(m_device, &QIODevice::readyRead, this, &FrameLink::onReadyRead);
    m_device = device;
    if (m_device)
        connect(m_device, &QIODevice::readyRead, this, &FrameLink::onReadyRead);
}

bool FrameLink::writeByte(char byte) {
    QIODevice* dev = m_device;
    if (!dev || !dev->isOpen() || !dev->isWritable())
        return false;
    if (dev->write(&byte, 1) != 1)
        return false;
    // A serial port buffers; pushing each byte out now keeps one write per byte on the line too and
    // lets a gone device show itself while this frame is still being sent.
    if (auto* port = qobject_cast<QSerialPort*>(dev)) {
        port->flush();
        if (!port->isOpen() || port->error() == QSerialPort::WriteError ||
            port->error() == QSerialPort::ResourceError)
            return false;
    }
    return true;
}

void FrameLink::Get_COM() {
    const QString frame = m_model.text(Ctl::txtInput());
    const qsizetype length = frame.size();
    for (qsizetype p = 0; p < length; p += 3) {
        bool ok = false;
        int value = 0;
        try {
            value = HexToDec(QStringView(frame).mid(p, 2)).toInt(&ok);
        } catch (const HexError&) {
            ok = false;
        }
        if (!ok || !writeByte(char(value))) {
            Q_EMIT sendFailed();
            return;
        }
    }
}

void FrameLink::appendBytes(QByteArrayView bytes) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const qsizetype start = m_receive.size();
    m_receive.resize(start + 3 * bytes.size());
    QChar* out = m_receive.data() + start;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(digits[b >> 4]);
        *out++ = QChar(digits[b & 0x0F]);
        *out++ = u' ';
    }
}

void FrameLink::onReadyRead() {
    if (!m_device)
        return;
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty())
        return;
    appendBytes(bytes);
    // Each notification restarts the 100 ms, so a reply that arrives in pieces with short gaps is
    // handed on whole, 100 ms after its last piece.
    if (!m_timers.isActive(Timers::TmrRxLED)) {
        m_collecting.start();
        m_timers.start(Timers::TmrRxLED);
    } else if (m_collecting.isValid() && m_collecting.elapsed() < kMaxCollectMs) {
        m_timers.start(Timers::TmrRxLED);
    }
}

void FrameLink::rxTimerTick() {
    for (int n = 1; n <= 3; ++n)
        m_model.setEnabled(Ctl::command(n), true);
    const Pending pending = m_model.pending();
    if (pending != Pending::None) {
        // With nothing received there is no last character to drop: the hand-off fails and only
        // the timer stops.
        if (!m_receive.isEmpty()) {
            m_model.setText(Ctl::text1(), m_receive.chopped(1));
            m_receive.clear();
            if (pending == Pending::Poll)
                m_timers.start(Timers::Timer2);
            else
                m_model.setPending(Pending::None);
        }
    }
    m_collecting.invalidate();
    m_timers.stop(Timers::TmrRxLED);
}
