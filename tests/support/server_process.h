// What the tests of Debian's own servers share: a free port on 127.0.0.1, a server process started
// from a configuration in a temporary folder and known ready by its greeting, and the checks a
// chroot or a server's folder must pass.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <sys/stat.h>

// A port nothing listens on right now.
inline int freeLocalPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Waits until the server on port greets with a line starting with prefix ("220", "SSH-"), or the
// process ends, or 15 s pass. A refused connection means "not listening yet" and is tried again.
inline bool waitForGreeting(QProcess& process, int port, const QByteArray& prefix) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (process.state() == QProcess::NotRunning)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(1000)) {
            QByteArray got;
            while (!got.contains('\n') && socket.waitForReadyRead(5000))
                got += socket.readAll();
            return got.startsWith(prefix);
        }
        QThread::msleep(50);
    }
    return false;
}

// Empty when every folder from the root down to path is owned by root and writable by no one else,
// as sshd's ChrootDirectory and vsftpd's secure_chroot_dir insist; otherwise why not.
inline QString rootOwnedPath(const QString& path) {
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (true) {
        struct stat st {};
        if (::stat(QFile::encodeName(at).constData(), &st) != 0)
            return at + QStringLiteral(" cannot be read");
        if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
            return at + QStringLiteral(" is not owned by root or is writable by others");
        if (at == u"/")
            return QString();
        at = QFileInfo(at).path();
    }
}
