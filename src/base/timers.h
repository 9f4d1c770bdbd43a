// The window's timers. They are owned here so that every subsystem can start and stop the one its
// state table names; the application connects each timeout to the tick method it runs, and tests
// call those methods directly.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>

class Timers : public QObject {
    Q_OBJECT
public:
    enum Id {
        Timer1,   // upload cycle, 1000 ms
        Timer2,   // poll reply decoding, 10 ms
        Timer3,   // hides the QR panel, 10000 ms
        Timer6,   // reconnect, 1000 ms
        Timer7,   // clock and daily schedule, 1000 ms
        TmrRxLED, // reply hand-off, 100 ms
        Count
    };
    Q_ENUM(Id)

    explicit Timers(QObject* parent = nullptr);

    QTimer& operator[](Id id) { return *m_timers[id]; }
    void start(Id id) { m_timers[id]->start(); }
    void stop(Id id) { m_timers[id]->stop(); }
    bool isActive(Id id) const { return m_timers[id]->isActive(); }
    void stopAll();

private:
    std::array<QTimer*, Count> m_timers{};
};
