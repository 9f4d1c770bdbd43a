// "Now" as a value: only the application reads the real clock; the schedule, the report and the
// page builders are handed it, so tests can run the night without waiting for midnight.
#pragma once

#include <QDateTime>
#include <functional>

using Clock = std::function<QDateTime()>;

inline Clock systemClock() {
    return [] { return QDateTime::currentDateTime(); };
}
