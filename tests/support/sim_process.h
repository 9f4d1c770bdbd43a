// Link tests: washsim run as a child process, driven through its control channel and its stdout lines.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

class SimProcess {
public:
    SimProcess() {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromLocal8Bit(m_process.readLine()).trimmed());
        });
    }
    ~SimProcess() { stop(); }

    // Starts washsim on linkPath and waits for its READY line.
    bool start(const QString& linkPath, const QStringList& extra = {}) {
        m_process.setProgram(QStringLiteral(WASHTERM_BIN_DIR "/washsim"));
        m_process.setArguments(QStringList{QStringLiteral("--link"), linkPath} + extra);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            qWarning() << "washsim did not start:" << m_process.errorString();
            return false;
        }
        return waitFor(QStringLiteral("READY")) >= 0;
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    void send(const QString& line) { m_process.write((line + u'\n').toLocal8Bit()); }
    // Sends a control line and waits for the simulator's "OK" to it.
    bool command(const QString& line) {
        const int from = lineCount();
        send(line);
        return waitFor(QStringLiteral("OK"), from) >= 0;
    }
    bool waitForWritten() { return m_process.bytesToWrite() == 0 || m_process.waitForBytesWritten(3000); }

    // Waits (events running) for a line starting with prefix that came after the first `from` lines;
    // returns its index or -1.
    int waitFor(const QString& prefix, int from = 0, int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (int i = from; i < m_lines.size(); ++i)
                if (m_lines[i].startsWith(prefix))
                    return i;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
                qWarning() << "washsim:" << m_process.state() << m_process.exitCode()
                           << m_process.errorString() << m_lines;
                return -1;
            }
            QTest::qWait(10);
        }
    }

    int count(const QString& prefix) const {
        return int(std::count_if(m_lines.begin(), m_lines.end(),
                                 [&](const QString& l) { return l.startsWith(prefix); }));
    }
    const QStringList& lines() const { return m_lines; }
    int lineCount() const { return int(m_lines.size()); }

private:
    QProcess m_process;
    QStringList m_lines;
};
