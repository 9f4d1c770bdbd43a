// washsim: controller state, command frames and replies.
#include "controller_state.h"

#include <algorithm>

namespace {
// Every frame starts with these two bytes, and the third byte is the command code. FrameSplitter
// resynchronises on this pair and pollReply sends it back.
constexpr quint8 kStart = 0xFF;
constexpr quint8 kAddress = 0xA0;
constexpr quint8 kPoll = 0xC1;
constexpr quint8 kReset = 0xC2;
constexpr quint8 kTimers = 0xC3;
constexpr quint8 kClock = 0xC4;

// Writes the high byte first, so 0x1234 goes out as 0x12 then 0x34, the big-endian order of the
// poll reply.
void putWord(QByteArray& out, quint16 value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

// The acknowledgement of a set-up command: the frame's header echoed back.
QByteArray ack(quint8 code) {
    const char header[] = {char(kStart), char(kAddress), char(code)};
    return QByteArray(header, sizeof header);
}
} // namespace

// FrameSplitter uses this table to reject unknown codes and to know how many bytes to wait for.
// handle then reads argument bytes up to this length without checking, so the two must agree: C4
// is the 3-byte header plus yy MM dd hh mm, which makes 8.
int commandLength(quint8 code) {
    switch (code) {
    case kPoll:
    case kReset:
        return 3;
    case kTimers:
        return 5;
    case kClock:
        return 8;
    default:
        return 0;
    }
}

// The controller's clock is PC time shifted by clockOffset seconds, so setting the clock or
// advancing it never touches the PC.
QDateTime ControllerState::now() const {
    return QDateTime::currentDateTime().addSecs(clockOffset);
}

QByteArray ControllerState::pollReply() const {
    QByteArray out;
    // 2 header bytes, 6 for the reset date and time, 2 timers and 6 posts of two 16-bit words (24
    // bytes) make 34.
    out.reserve(34);
    out.append(char(kStart));
    out.append(char(kAddress));
    const QDate d = resetAt.date();
    const QTime t = resetAt.time();
    // Only the last two digits of the year are sent, so 2024 goes out as 24.
    out.append(char(d.year() % 100));
    out.append(char(d.month()));
    out.append(char(d.day()));
    out.append(char(t.hour()));
    out.append(char(t.minute()));
    out.append(char(t.second()));
    out.append(char(entryTimer));
    out.append(char(exitTimer));
    for (int p = 0; p < kPosts; ++p) {
        putWord(out, cars[p]);
        putWord(out, minutes[p]);
    }
    return out;
}

// frame must come from FrameSplitter, so it holds exactly commandLength bytes for its code;
// byte(i) does not check its range.
QByteArray ControllerState::handle(const QByteArray& frame) {
    const auto byte = [&](int i) { return quint8(frame.at(i)); };
    switch (byte(2)) {
    case kPoll:
        return pollReply();
    case kReset:
        cars.fill(0);
        minutes.fill(0);
        // The reset is stamped with the controller's clock, offset included, not with the PC's
        // clock.
        resetAt = now();
        return ack(kReset);
    case kTimers:
        entryTimer = byte(3);
        exitTimer = byte(4);
        return ack(kTimers);
    case kClock: {
        // Year, month, day, hour, minute; the controller starts the new minute at second 0. A date
        // that does not exist is acknowledged and ignored, as a controller without a check would.
        const QDateTime set(QDate(2000 + byte(3), byte(4), byte(5)), QTime(byte(6), byte(7), 0));
        // The offset is measured against the PC clock now: setting 10:00 while the PC reads
        // 09:58:30 stores +90 seconds.
        if (set.isValid())
            clockOffset = QDateTime::currentDateTime().secsTo(set);
        return ack(kClock);
    }
    default:
        return {};
    }
}

void ControllerState::addCar(int post, int minutesSpent) {
    if (post < 0 || post >= kPosts)
        return;
    // The sum is done in int before clamping, so 65535 plus one stays 65535 instead of wrapping to
    // 0.
    cars[post] = quint16(std::min(65535, cars[post] + 1));
    minutes[post] = quint16(std::min(65535, minutes[post] + std::max(0, minutesSpent)));
}

QByteArray ControllerState::describe() const {
    auto list = [](const std::array<quint16, kPosts>& values) {
        QByteArray s;
        for (int p = 0; p < kPosts; ++p)
            s += (p ? "," : "") + QByteArray::number(values[p]);
        return s;
    };
    // Both times use the yy-MM-ddTHH:mm:ss form that parseResetTime reads, so a printed reset
    // value can be passed back to "set reset".
    return "STATE reset=" + resetAt.toString(QStringLiteral("yy-MM-ddTHH:mm:ss")).toLatin1() +
           " clock=" + now().toString(QStringLiteral("yy-MM-ddTHH:mm:ss")).toLatin1() +
           " timers=" + QByteArray::number(entryTimer) + "," + QByteArray::number(exitTimer) +
           " cars=" + list(cars) + " minutes=" + list(minutes);
}

QList<QByteArray> FrameSplitter::feed(QByteArrayView bytes) {
    m_buffer.append(bytes);
    QList<QByteArray> frames;
    // Leading bytes are dropped one at a time. For 00 FF A0 C3 0A, the 00 is dropped and FF A0 C3
    // 0A stays buffered, because C3 needs 5 bytes and only 4 are present.
    while (!m_buffer.isEmpty()) {
        // Resynchronise on the start byte followed by our address and a known command.
        if (quint8(m_buffer.at(0)) != kStart) {
            m_buffer.remove(0, 1);
            continue;
        }
        // A lone start byte is kept until a later call shows what follows it.
        if (m_buffer.size() < 2)
            break;
        if (quint8(m_buffer.at(1)) != kAddress) {
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < 3)
            break;
        const int length = commandLength(quint8(m_buffer.at(2)));
        if (length == 0) {
            // Only the start byte is dropped, so a start byte further on can still begin a frame.
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < length)
            break;
        frames.append(m_buffer.left(length));
        m_buffer.remove(0, length);
    }
    return frames;
}

QByteArray hexText(QByteArrayView bytes) {
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i)
            out.append(' ');
        // The byte 10 gives "a", which becomes "A" in upper case and "0A" after padding.
        out.append(QByteArray::number(quint8(bytes[i]), 16).toUpper().rightJustified(2, '0'));
    }
    return out;
}

std::optional<QDateTime> parseResetTime(const QString& text) {
    if (text == QLatin1String("now"))
        return QDateTime::currentDateTime();
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yy-MM-ddTHH:mm:ss"));
    if (!t.isValid())
        return std::nullopt;
    // Two-digit years are this century's, as the controller counts them.
    return QDateTime(QDate(2000 + t.date().year() % 100, t.date().month(), t.date().day()), t.time());
}
