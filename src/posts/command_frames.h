// The controller's command frames as bytes: start byte FF, address A0, command code, payload.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace frames {

QByteArray poll();          // FF A0 C1
QByteArray resetCounters(); // FF A0 C2
// FF A0 C3 EE XX: the entry and exit timers, each 0..255.
QByteArray storeTimers(int entry, int exit);
// FF A0 C4 YY MM DD hh mm: the two-digit year, month, day, hour and minute; the controller starts
// the seconds at 0.
QByteArray setClock(const QDateTime& at);

// A timer as the operator types it, when it is a whole number 0..255 (blanks around it allowed): the
// controller would take a wrapped or truncated value for the real one.
std::optional<int> timerValue(const QString& text);

} // namespace frames
