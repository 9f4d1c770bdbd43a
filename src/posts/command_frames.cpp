// Command frame building.
#include "command_frames.h"

#include "mod_hex.h"
#include "numbers.h"

namespace frames {

QString setClock(const QString& year, const QString& month, const QString& day, const QString& hour,
                 const QString& minute) {
    QString frame = QStringLiteral("FF A0 C4");
    for (const QString* part : {&year, &month, &day, &hour, &minute})
        frame += u' ' + byteToHex(int(leadingNumber(*part)));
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
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

std::optional<QString> storeTimers(const QString& entry, const QString& exit) {
    const std::optional<int> e = timerValue(entry);
    const std::optional<int> x = timerValue(exit);
    if (!e || !x)
        return std::nullopt;
    return QStringLiteral("FF A0 C3 ") + byteToHex(*e) + u' ' + byteToHex(*x);
}

} // namespace frames
