// The servers of alert_servers.py (aiosmtpd for mail, an HTTPS stand-in for the Telegram Bot API) on
// 127.0.0.1, and a certificate made for them; what they accepted is read back as JSON records.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

// A self-signed certificate for 127.0.0.1 and its key, in dir.
inline bool makeAlertCertificate(const QString& cert, const QString& key) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0 && QFileInfo::exists(cert);
}

class AlertTestServer {
public:
    // kind: "smtp" or "https"; args: the script's switches (--tls CERT KEY, --auth U P, ...).
    AlertTestServer(const QString& kind, const QStringList& args) {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(
            QStringList{QStringLiteral(WASHTERM_ALERT_SERVERS), kind, QStringLiteral("--log"), logPath()} +
            args);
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
    }
    ~AlertTestServer() { stop(); }
    AlertTestServer(const AlertTestServer&) = delete;
    AlertTestServer& operator=(const AlertTestServer&) = delete;

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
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
    QProcess m_process;
    int m_port = 0;
};
