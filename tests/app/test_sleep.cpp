// The cooperative wait: its length, what runs inside it, and Sleep(0).
#include "app/sleep.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

class TestSleep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sleep(5) must last at least 500 ms, so its argument counts tenths of a second. The 100 ms
    // timer firing shows that events run during the wait.
    void waitsAndRunsTimersMeanwhile() {
        bool fired = false;
        QTimer::singleShot(100, this, [&] { fired = true; });
        QElapsedTimer t;
        t.start();
        Sleep(5);
        QVERIFY(t.elapsed() >= 500);
        QVERIFY(fired);
    }

    // Sleep(0) returns without running queued events; QTRY_VERIFY then spins the loop until they
    // run.
    void zeroProcessesNothing() {
        bool fired = false;
        QTimer::singleShot(0, this, [&] { fired = true; });
        QMetaObject::invokeMethod(
            this, [&] { fired = true; }, Qt::QueuedConnection);
        Sleep(0);
        QVERIFY(!fired);
        QTRY_VERIFY(fired);
    }

    // An inner Sleep(2), started at 50 ms inside the outer Sleep(4), ends before the outer one
    // does.
    void nestedWaitEndsBeforeOuter() {
        QStringList order;
        QTimer::singleShot(50, this, [&] {
            Sleep(2);
            order << QStringLiteral("inner");
        });
        Sleep(4);
        order << QStringLiteral("outer");
        QCOMPARE(order, (QStringList{QStringLiteral("inner"), QStringLiteral("outer")}));
    }
};

QTEST_GUILESS_MAIN(TestSleep)
#include "test_sleep.moc"
