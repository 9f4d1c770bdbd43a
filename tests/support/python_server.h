// A test server written in Python (tests/support/*.py) run by Debian's own python3: it binds port 0 on
// 127.0.0.1 and prints "PORT n" once it listens, so no port is raced for; killed on destruction.
#pragma once

#include <QProcess>
#include <QStringList>

class PythonServer {
public:
    PythonServer() = default;
    ~PythonServer() { stop(); }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    // Starts script with args and waits (at most 10 s) for the port it listens on.
    bool start(const QString& script, const QStringList& args) {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{script} + args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        QByteArray out;
        while (m_process.waitForReadyRead(10000)) {
            out += m_process.readAllStandardOutput();
            if (out.contains('\n'))
                break;
        }
        const QByteArray line = out.trimmed();
        if (line.startsWith("PORT "))
            m_port = line.mid(5).toInt();
        return m_port > 0;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};
