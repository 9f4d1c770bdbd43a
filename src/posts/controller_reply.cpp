// Poll reply decoding from bytes.
#include "posts/controller_reply.h"

namespace {
// Pads only single digits: 7 gives "07", 12 gives "12". A negative value would come out unpadded.
QString twoDigits(int v) {
    return v < 10 ? u'0' + QString::number(v) : QString::number(v);
}
} // namespace

std::optional<ControllerReply> ControllerReply::decode(QByteArrayView bytes, Fault* fault) {
    // Reads byte k counting from 1, as the frame layout counts it, and reads it unsigned so that
    // bytes above 0x7F come out as 128..255 and not as negative numbers.
    const auto b = [&](int k) { return int(static_cast<unsigned char>(bytes[k - 1])); };
    // Big-endian pair at bytes k and k+1: 0x01 then 0x2C gives 300.
    const auto word = [&](int k) { return (b(k) << 8) | b(k + 1); };
    Fault f = Fault::None;
    // The size is tested first, so a reply of fewer than two bytes is never indexed. A wrong start
    // counts as Header even when the reply is also short.
    if (bytes.size() < 2 || b(1) != 0xFF || b(2) != 0xA0)
        f = Fault::Header;
    else if (bytes.size() < kBytes)
        f = Fault::Short;
    // The fault is written on success too (None), so a caller can reuse one variable across calls.
    if (fault)
        *fault = f;
    if (f != Fault::None)
        return std::nullopt;
    ControllerReply r;
    r.address = quint8(b(2));
    r.year = b(3);
    r.month = b(4);
    r.day = b(5);
    r.hour = b(6);
    r.minute = b(7);
    r.second = b(8);
    r.entryTimer = b(9);
    r.exitTimer = b(10);
    // Post p's cars sit at bytes 11+4p and 12+4p, and its minutes at 13+4p and 14+4p: post 0 takes
    // bytes 11..14 and post 1 takes bytes 15..18.
    for (int p = 0; p < kPosts; ++p) {
        r.cars[p] = word(11 + 4 * p);
        r.minutes[p] = word(13 + 4 * p);
    }
    return r;
}

QString ControllerReply::resetDate() const {
    return twoDigits(day) + u'.' + twoDigits(month) + u'.' + QString::number(year);
}

QString ControllerReply::resetTime() const {
    return twoDigits(hour) + u':' + twoDigits(minute) + u':' + twoDigits(second);
}

std::optional<QDateTime> ControllerReply::resetAt() const {
    const QDate date(2000 + year, month, day);
    const QTime time(hour, minute, second);
    // The year is tested separately because QDate would accept 2000+120; only two-digit years name
    // a real reset.
    if (year > 99 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

QString ControllerReply::addressText() const {
    // 0xA0 gives "A0", and 0x0F gives "0F" after padding.
    return QString::number(address, 16).toUpper().rightJustified(2, u'0');
}

qint64 ControllerReply::totalCars() const {
    qint64 sum = 0;
    for (int c : cars)
        sum += c;
    return sum;
}

qint64 ControllerReply::totalMinutes() const {
    qint64 sum = 0;
    for (int m : minutes)
        sum += m;
    return sum;
}
