// A local account made for the tests of real servers (sshd, vsftpd), which log in only users the
// system knows: created once when missing, with no home and no shell, its password set each time.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

// Runs a program to its end; true when it exited 0. input goes to its standard input.
inline bool runTool(const QString& program, const QStringList& args, const QByteArray& input = {},
                    QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Empty when the user exists with this password and home folder now; otherwise why not.
inline QString ensureSystemUser(const QString& name, const QString& password,
                                const QString& home = QStringLiteral("/nonexistent")) {
    if (::geteuid() != 0)
        return QStringLiteral("making the test's user needs root");
    // useradd and chpasswd refuse while another test holds the password files' lock: a few tries.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const passwd* pw = ::getpwnam(name.toLocal8Bit().constData());
        bool ready = pw && QString::fromLocal8Bit(pw->pw_dir) == home;
        if (!ready && pw)
            ready = runTool(QStringLiteral("/usr/sbin/usermod"), {QStringLiteral("--home"), home, name});
        if (!ready && !pw)
            ready = runTool(QStringLiteral("/usr/sbin/useradd"),
                            {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                             QStringLiteral("--home-dir"), home, QStringLiteral("--shell"),
                             QStringLiteral("/usr/sbin/nologin"), name});
        if (ready &&
            runTool(QStringLiteral("/usr/sbin/chpasswd"), {}, (name + u':' + password + u'\n').toUtf8()))
            return QString();
        QThread::msleep(100);
    }
    return QStringLiteral("the test's user %1 could not be made").arg(name);
}

// The user's numeric ids, or -1.
inline uid_t systemUserId(const QString& name, gid_t* group = nullptr) {
    const passwd* pw = ::getpwnam(name.toLocal8Bit().constData());
    if (!pw)
        return uid_t(-1);
    if (group)
        *group = pw->pw_gid;
    return pw->pw_uid;
}
