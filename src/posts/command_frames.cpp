// Command frame building.
#include "posts/command_frames.h"

namespace frames {

namespace {
// Every frame begins with the same two fixed bytes, then one code byte.
QByteArray header(quint8 code) {
    return QByteArray::fromRawData("\xFF\xA0", 2) + char(code);
}
} // namespace

QByteArray poll() {
    return header(0xC1);
}

QByteArray resetCounters() {
    return header(0xC2);
}

// Values are cut to their low byte, so 300 goes out as 44.
QByteArray storeTimers(int entry, int exit) {
    return header(0xC3) + char(quint8(entry)) + char(quint8(exit));
}

QByteArray setClock(const QDateTime& at) {
    const QDate d = at.date();
    const QTime t = at.time();
    QByteArray frame = header(0xC4);
    // The year goes as its last two digits; with the header the frame is eight bytes.
    for (int v : {d.year() % 100, d.month(), d.day(), t.hour(), t.minute()})
        frame += char(quint8(v));
    return frame;
}

std::optional<int> timerValue(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int value = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // The check runs after each digit, so "256" fails at its third and value never grows past
        // 255.
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

} // namespace frames
