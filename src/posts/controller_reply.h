// The controller's answer to the poll: 34 bytes holding the last counter reset, the two timers and
// each post's cars and minutes. Decoding works on the bytes as they came off the line.
#pragma once

#include "base/wash_site.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

struct ControllerReply {
    static constexpr int kPosts = ::kPosts;
    static constexpr int kBytes = 34;

    quint8 address = 0xA0;
    int year = 0; // two digits, as the controller keeps it
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int entryTimer = 0; // in the controller's own unit, 0..255
    int exitTimer = 0;
    std::array<int, kPosts> cars{};    // 0..65535 each
    std::array<int, kPosts> minutes{}; // 0..65535 each

    enum class Fault { None, Header, Short };
    // The answer at the start of bytes: FF, the address A0, then 32 bytes of data, each 16-bit field
    // big-endian. Anything after the 34th byte is neither read nor tested. An answer that does not
    // begin with FF A0, or stops short of its 34 bytes, gives nothing: its fields would be made up.
    static std::optional<ControllerReply> decode(QByteArrayView bytes, Fault* fault = nullptr);

    // "dd.mm.y": day and month with a leading zero below 10, the year without one.
    QString resetDate() const;
    // "hh:mm:ss".
    QString resetTime() const;
    // The reset as a moment of the PC's local time (20yy), or nothing when the bytes name no valid one.
    std::optional<QDateTime> resetAt() const;
    // The address as two upper-case hex digits.
    QString addressText() const;

    qint64 totalCars() const;
    qint64 totalMinutes() const;

    friend bool operator==(const ControllerReply&, const ControllerReply&) = default;
};
