// The frames of the controller's commands as hex text: start byte FF, address A0, command code, payload.
#pragma once

#include <QString>
#include <optional>

namespace frames {

inline const QString poll = QStringLiteral("FF A0 C1");
inline const QString resetCounters = QStringLiteral("FF A0 C2");

// "FF A0 C4 YY MM DD hh mm" from the schedule's decimal texts of year (two digits), month, day,
// hour and minute; seconds are not sent.
QString setClock(const QString& year, const QString& month, const QString& day, const QString& hour,
                 const QString& minute);

// "FF A0 C3 EE XX" from the selectors' texts, or nothing when either is not a whole number 0..255:
// the controller would take a wrapped or truncated value for the real one.
std::optional<QString> storeTimers(const QString& entry, const QString& exit);

// A timer selector's text as a byte, when it is a whole number 0..255 (blanks around it allowed).
std::optional<int> timerValue(const QString& text);

} // namespace frames
