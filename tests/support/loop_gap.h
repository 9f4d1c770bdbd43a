// The longest the event loop went without running, for the benchmarks: the largest gap between the
// ticks of a 10 ms timer, from construction on.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

class LoopGap {
public:
    LoopGap() {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_maxMs = std::max(m_maxMs, double(m_sinceTick.nsecsElapsed()) / 1e6);
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_ticker.start();
    }
    double maxMs() const { return m_maxMs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_maxMs = 0;
};
