// The terminal's core as the program builds it (the same parts, the same wiring), in a temporary
// program folder, with "now" in the test's hands and a port map of the test's own.
#pragma once

#include "base/mod_ini.h"
#include "support/pty_pair.h"
#include "support/sim_process.h"
#include "terminal/core.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class CoreRig {
public:
    QTemporaryDir dir;
    QDateTime now{QDate(2020, 3, 7), QTime(12, 0, 0)};
    std::unique_ptr<Core> core;

    CoreRig() {
        // No port of the default map counts here: every name points at a device that is not there.
        for (int n = com::kFirst; n <= com::kLast; ++n)
            mapPort(n, dir.filePath(QStringLiteral("absent%1").arg(n)));
        core = std::make_unique<Core>(dir.path(), [this] { return clock(); });
    }

    QString file(const QString& name) const { return dir.filePath(name); }
    void mapPort(int n, const QString& path) {
        PutIniValue(file(QStringLiteral("config.ini")), QStringLiteral("PORTS"), com::name(n), path);
        if (core)
            core->settings.reload();
    }
    void setConfig(const QString& section, const QString& key, const QString& value) {
        PutIniValue(file(QStringLiteral("config.ini")), section, key, value);
        if (core)
            core->settings.reload();
    }

    // The simulator serves on COM<port> (a link in the program folder).
    bool startSim(SimProcess& sim, const QStringList& extra = {}, int port = 5) {
        const QString link = file(QStringLiteral("controller"));
        if (!sim.start(link, extra))
            return false;
        mapPort(port, link);
        return true;
    }
    // Connects COM<port> and waits for the connect's poll to be decoded.
    bool connectAndDecode(int port = 5) {
        QSignalSpy decoded(&core->commands, &ControllerCommands::replyDecoded);
        return core->link.connectTo(com::name(port)) == ConnectRefusal::None && decoded.wait(5000);
    }

    // Connects COM1 to the pty's slave side; the connect's poll is read off the line and returned.
    QByteArray connectTo(PtyPair& pty) {
        mapPort(1, pty.slavePath());
        if (core->link.connectTo(QStringLiteral("COM1")) != ConnectRefusal::None)
            return "connect refused";
        return pty.read(3);
    }

    // The bytes an action puts on the line, read until the line stays quiet for a moment.
    QByteArray sentBy(PtyPair& pty, const std::function<void()>& action, int expected = 1 << 20) {
        action();
        return pty.read(expected, expected == (1 << 20) ? 300 : 3000);
    }

    // "Now": the test's fixed moment, or after runClockFrom() a clock that moves in real time.
    QDateTime clock() const { return m_moving.isValid() ? m_movingFrom.addMSecs(m_moving.elapsed()) : now; }
    // The clock runs on from t, and the schedule's own one-second tick with it: its ticks fall at the
    // phase of the second that t has.
    void runClockFrom(const QDateTime& t) {
        m_movingFrom = t;
        m_moving.start();
        core->schedule.start();
    }

    // One tick of the schedule at t.
    void tick(const QDateTime& t) {
        now = t;
        core->schedule.tick(t);
    }

    // The day's stat.ini value of a post.
    QString statValue(const QString& day, int post) const {
        return GetIniValue(file(QStringLiteral("stat.ini")), day, QString::number(post),
                           QStringLiteral("<none>"));
    }

private:
    QDateTime m_movingFrom;
    QElapsedTimer m_moving;
};
