// Cooperative wait over the event loop.
#include "app/sleep.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

void Sleep(int tenths) {
    if (tenths <= 0)
        return;
    QDeadlineTimer deadline(qint64(tenths) * 100, Qt::PreciseTimer);
    // A timer of our own guarantees a wake-up at the deadline even when nothing else happens.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(int(deadline.remainingTime()));
    while (!deadline.hasExpired()) {
        if (!wake.isActive()) // fired a hair early, or consumed by a nested wait
            wake.start(int(qMax<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
