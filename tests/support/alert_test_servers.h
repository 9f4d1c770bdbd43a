// The servers of alert_servers.py (aiosmtpd for mail, an HTTPS stand-in for the Telegram Bot API) on
// 127.0.0.1, and a certificate made for them; what they accepted is read back as JSON records.
#pragma once

#include "support/certificate.h"
#include "support/python_server.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

class AlertTestServer {
public:
    // kind: "smtp" or "https"; args: the script's switches (--tls CERT KEY, --auth U P, ...).
    AlertTestServer(const QString& kind, const QStringList& args) {
        m_server.start(QStringLiteral(WASHTERM_ALERT_SERVERS),
                       QStringList{kind, QStringLiteral("--log"), logPath()} + args);
    }
    AlertTestServer(const AlertTestServer&) = delete;
    AlertTestServer& operator=(const AlertTestServer&) = delete;

    void stop() { m_server.stop(); }
    bool isRunning() const { return m_server.isRunning(); }
    int port() const { return m_server.port(); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("accepted.jsonl")); }
    // Every message accepted so far, oldest first.
    QList<QJsonObject> records() const {
        QList<QJsonObject> out;
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }

private:
    QTemporaryDir m_dir;
    PythonServer m_server; // last: it stops before the folder goes
};
