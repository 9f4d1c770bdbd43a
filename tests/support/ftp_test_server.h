// Starts the pyftpdlib server of ftp_server.py on a free port of 127.0.0.1 with a temporary root and a
// command log beside it, for the publishing tests and benchmarks; stops it on destruction.
#pragma once

#include "support/python_server.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class FtpTestServer {
public:
    static constexpr const char* kUser = "washer";
    // Lower case: a refusal that echoes it is capitalised by the server and must still match.
    static constexpr const char* kPassword = "pw-k7x2q9-lather";

    // extraArgs: the switches of ftp_server.py (--truncate NAME, --deny NAME, --tls CERT KEY, ...).
    explicit FtpTestServer(const QStringList& extraArgs = {}) {
        m_server.start(QStringLiteral(WASHTERM_FTP_SERVER),
                       QStringList{QStringLiteral("--root"), m_root.path(), QStringLiteral("--user"),
                                   QLatin1String(kUser), QStringLiteral("--password"),
                                   QLatin1String(kPassword), QStringLiteral("--command-log"),
                                   commandLogPath()} +
                           extraArgs);
    }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    bool isRunning() const { return m_server.isRunning(); }
    int port() const { return m_server.port(); }
    QString root() const { return m_root.path(); }
    QString path(const QString& remote) const { return m_root.path() + remote; }
    QByteArray contents(const QString& remote) const {
        QFile f(path(remote));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every command line the server received so far, as "<connection number> <line>", PASS masked.
    QStringList commandLog() const {
        QFile f(commandLogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString commandLogPath() const { return m_logs.filePath(QStringLiteral("commands.log")); }

private:
    QTemporaryDir m_root;
    QTemporaryDir m_logs;  // outside the root, so that no listing shows it
    PythonServer m_server; // last: it stops before the folders go
};
