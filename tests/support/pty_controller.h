// The controller played inside the test's own process: washsim's port (a pseudo-terminal whose slave
// a symlink names) and washsim's state and frames, driven by the test. It answers every frame as the
// simulator does, stamps a reset with the test's clock (so that resets hours apart on that clock are
// hours apart in their stamps), and answers the next polls with what the test queued instead.
// Tests that use it link washsim_core.
#pragma once

#include "controller_state.h"
#include "pty_port.h"

#include <QDateTime>
#include <QList>
#include <functional>

class PtyController {
public:
    PtyController(const QString& linkPath, std::function<QDateTime()> clock)
        : m_port(linkPath), m_clock(std::move(clock)) {
        QObject::connect(&m_port, &PtyPort::received, [this](const QByteArray& bytes) { onBytes(bytes); });
    }

    bool plug() {
        QString error;
        return m_port.plug(&error);
    }
    // The converter pulled out: the terminal's side sees a hang-up and the link's path goes away.
    void unplug() {
        m_splitter.clear();
        m_port.unplug();
    }
    bool isPlugged() const { return m_port.isPlugged(); }

    ControllerState state;
    // Answers to the next polls in place of the state's; an empty one leaves that poll unanswered.
    QList<QByteArray> queued;
    // Frames are applied but never answered.
    bool silent = false;
    int polls = 0;
    // The answers to polls that came from the state (not queued), as sent.
    QList<QByteArray> trueAnswers;

private:
    void onBytes(const QByteArray& bytes) {
        for (const QByteArray& frame : m_splitter.feed(bytes)) {
            QByteArray answer = state.handle(frame);
            switch (quint8(frame[2])) {
            case 0xC1:
                ++polls;
                if (!queued.isEmpty())
                    answer = queued.takeFirst();
                else if (!silent)
                    trueAnswers << answer;
                break;
            case 0xC2:
                state.resetAt = m_clock();
                break;
            default:
                break;
            }
            if (!silent && !answer.isEmpty())
                m_port.write(answer);
        }
    }

    PtyPort m_port;
    FrameSplitter m_splitter;
    std::function<QDateTime()> m_clock;
};
