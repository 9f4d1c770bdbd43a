// washsim: the wash controller's counters and clock, the frames it understands and the replies it builds.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <array>
#include <optional>

struct ControllerState {
    static constexpr int kPosts = 6;

    QDateTime resetAt;      // date and time of the last counter reset
    qint64 clockOffset = 0; // seconds between the controller's clock and the PC's
    quint8 entryTimer = 0;
    quint8 exitTimer = 0;
    std::array<quint16, kPosts> cars{};
    std::array<quint16, kPosts> minutes{};

    QDateTime now() const;
    // The 34-byte answer to the poll: FF A0, the reset date and time (yy mm dd hh mm ss), the two
    // timers, then cars and minutes of posts 1 to 6 as big-endian 16-bit numbers.
    QByteArray pollReply() const;
    // Applies a complete command frame and returns the reply to send (empty: none).
    QByteArray handle(const QByteArray& frame);
    // A car arrives at post (0..5) and stays some minutes; counters stop at 65535.
    void addCar(int post, int minutesSpent);
    // One line for the control channel and the tests.
    QByteArray describe() const;
};

// The frame length for a command code, or 0 when the controller does not know the code.
int commandLength(quint8 code);

// Splits the byte stream from the terminal into command frames, skipping what cannot start one.
class FrameSplitter {
public:
    // Appends bytes and returns the frames completed by them.
    QList<QByteArray> feed(QByteArrayView bytes);
    void clear() { m_buffer.clear(); }
    bool hasPartial() const { return !m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
};

// "FF A0 C1" form of bytes.
QByteArray hexText(QByteArrayView bytes);

// Parses "yy-MM-ddTHH:mm:ss" (or "now").
std::optional<QDateTime> parseResetTime(const QString& text);
