// The system's own texts that more than one part prints: the converter's state, as the window, the
// report and the pages show it, and the captions of the counters in the window and the report.
#pragma once

#include <QString>

namespace wash_texts {
inline const QString converterConnected = QStringLiteral("Конвертер подключен");
inline const QString converterDisconnected = QStringLiteral("Конвертер отключен");
inline const QString postMinutes = QStringLiteral("Всего минут: ");
inline const QString totalCars = QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:");
inline const QString totalMinutes = QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:");
// The total minutes as whole hours and the minutes left over: "2ч. 30м.".
inline QString hoursAndMinutes(qint64 hours, qint64 minutes) {
    return QStringLiteral("%1ч. %2м.").arg(hours).arg(minutes);
}
} // namespace wash_texts
