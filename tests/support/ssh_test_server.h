// Debian's OpenSSH server for the SFTP tests: `sshd -D -f` with a configuration, host key and
// authorized key made here, on a free port of 127.0.0.1; the test's user is kept to SFTP in a chroot
// under a root-owned folder beside the build (sshd refuses one under /tmp). Stops on destruction.
#pragma once

#include "support/server_process.h"
#include "support/system_user.h"

#include <QTemporaryDir>

class SshTestServer {
public:
    static constexpr const char* kUser = "washsftp";
    static constexpr const char* kPassword = "pw-r4t8m2-rinse";

    SshTestServer() : m_chroot(chrootParent() + QStringLiteral("/sftp-XXXXXX")) { m_whyNot = start(); }
    ~SshTestServer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    // Empty when the server runs; otherwise why it does not, for a QSKIP.
    QString whyNot() const { return m_whyNot; }
    int port() const { return m_port; }
    // The host key as `ssh-keygen -lf` prints it, "SHA256:<base64>".
    QString fingerprint() const { return m_fingerprint; }
    // A known_hosts line for this server's host and port.
    QByteArray knownHostsLine() const {
        return "[127.0.0.1]:" + QByteArray::number(m_port) + ' ' + m_hostPublicKey;
    }
    // A private key the user may log in with, and one it may not.
    QString clientKey() const { return m_conf.filePath(QStringLiteral("client_key")); }
    QString strangerKey() const { return m_conf.filePath(QStringLiteral("stranger_key")); }
    // Lets the user log in with one more key too (an authorized_keys line), as an owner adds one in a
    // hosting panel; sshd reads the file at every login.
    bool authorize(const QByteArray& publicKeyLine) {
        QFile authorized(m_conf.filePath(QStringLiteral("authorized_keys")));
        return authorized.open(QIODevice::Append) && authorized.write(publicKeyLine.trimmed() + '\n') > 0;
    }
    // A file as the server holds it ("/wash/s/x.html" under the chroot).
    QString path(const QString& remote) const { return m_chroot.path() + remote; }
    QByteArray contents(const QString& remote) const {
        QFile f(path(remote));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What sshd said on its standard error so far.
    QByteArray log() {
        m_log += m_process.readAllStandardError();
        return m_log;
    }

    // Another host key of the same kind (made at the first call), as a known_hosts line for this
    // server: a changed key.
    QByteArray otherKnownHostsLine() {
        const QString key = m_conf.filePath(QStringLiteral("other_host"));
        if (!QFileInfo::exists(key) && !keygen(key))
            return {};
        QFile pub(key + QStringLiteral(".pub"));
        if (!pub.open(QIODevice::ReadOnly))
            return {};
        return "[127.0.0.1]:" + QByteArray::number(m_port) + ' ' + keyOnly(pub.readAll());
    }

    // The fingerprint of otherKnownHostsLine()'s key, as `ssh-keygen -lf` prints it.
    QString otherFingerprint() {
        otherKnownHostsLine();
        QByteArray printed;
        if (!runTool(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-lf"), m_conf.filePath(QStringLiteral("other_host.pub"))}, {},
                     &printed))
            return {};
        return QString::fromLatin1(printed.split(' ').value(1));
    }

private:
    // Beside the build when every folder above it is root's alone (sshd insists on that for a
    // chroot, which rules out /tmp); else /run, which is.
    static QString chrootParent() {
        const QString build = QFileInfo(QStringLiteral(WASHTERM_BIN_DIR)).path();
        return rootOwnedPath(build).isEmpty() ? build : QStringLiteral("/run");
    }
    static QByteArray keyOnly(const QByteArray& publicKeyLine) {
        const QList<QByteArray> parts = publicKeyLine.trimmed().split(' ');
        return parts.size() >= 2 ? parts[0] + ' ' + parts[1] : QByteArray();
    }
    static bool keygen(const QString& file) {
        return runTool(QStringLiteral("ssh-keygen"),
                       {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                        QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                        QStringLiteral("washterm test"), QStringLiteral("-f"), file});
    }

    QString start() {
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")))
            return QStringLiteral("/usr/sbin/sshd is not installed (openssh-server)");
        if (const QString why = ensureSystemUser(QLatin1String(kUser), QLatin1String(kPassword));
            !why.isEmpty())
            return why;
        if (!m_chroot.isValid() || !m_conf.isValid())
            return QStringLiteral("no temporary folders");
        // The chroot is root's and shut to others; the user writes below it only.
        QFile::setPermissions(m_chroot.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther);
        if (const QString why = rootOwnedPath(m_chroot.path()); !why.isEmpty())
            return QStringLiteral("no chroot for sshd: ") + why;
        const QString wash = m_chroot.path() + QStringLiteral("/wash");
        gid_t group = 0;
        const uid_t user = systemUserId(QLatin1String(kUser), &group);
        if (!QDir().mkpath(wash) || ::chown(QFile::encodeName(wash).constData(), user, group) != 0)
            return QStringLiteral("the user's folder in the chroot cannot be made");
        // The configuration folder is read by sshd as the user (authorized_keys).
        QFile::setPermissions(m_conf.path(), QFile::permissions(m_chroot.path()));
        QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege separation folder

        const QString hostKey = m_conf.filePath(QStringLiteral("host_key"));
        if (!keygen(hostKey) || !keygen(clientKey()) || !keygen(strangerKey()))
            return QStringLiteral("ssh-keygen failed");
        QByteArray printed;
        if (!runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-lf"), hostKey + QStringLiteral(".pub")},
                     {}, &printed))
            return QStringLiteral("ssh-keygen -lf failed");
        m_fingerprint = QString::fromLatin1(printed.split(' ').value(1));
        QFile hostPub(hostKey + QStringLiteral(".pub"));
        QFile clientPub(clientKey() + QStringLiteral(".pub"));
        QFile authorized(m_conf.filePath(QStringLiteral("authorized_keys")));
        if (!hostPub.open(QIODevice::ReadOnly) || !clientPub.open(QIODevice::ReadOnly) ||
            !authorized.open(QIODevice::WriteOnly))
            return QStringLiteral("the keys cannot be read");
        m_hostPublicKey = keyOnly(hostPub.readAll());
        authorized.write(clientPub.readAll());
        authorized.close();

        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
            const int port = freeLocalPort();
            const QString config = m_conf.filePath(QStringLiteral("sshd_config"));
            QFile f(config);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return QStringLiteral("sshd_config cannot be written");
            f.write(QStringLiteral("Port %1\n"
                                   "ListenAddress 127.0.0.1\n"
                                   "HostKey %2\n"
                                   "PidFile none\n"
                                   "UsePAM no\n"
                                   "StrictModes no\n"
                                   "PermitRootLogin no\n"
                                   "AllowUsers %3\n"
                                   "PasswordAuthentication yes\n"
                                   "KbdInteractiveAuthentication no\n"
                                   "PubkeyAuthentication yes\n"
                                   "AuthorizedKeysFile %4\n"
                                   "MaxAuthTries 3\n"
                                   "Subsystem sftp internal-sftp\n"
                                   "ForceCommand internal-sftp\n"
                                   "ChrootDirectory %5\n"
                                   "LogLevel DEBUG1\n")
                        .arg(port)
                        .arg(hostKey, QLatin1String(kUser), authorized.fileName(), m_chroot.path())
                        .toUtf8());
            f.close();
            m_process.start(QStringLiteral("/usr/sbin/sshd"),
                            {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
            if (waitForGreeting(m_process, port, "SSH-"))
                m_port = port;
            else {
                m_log += m_process.readAllStandardError();
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        if (m_port == 0)
            return QStringLiteral("sshd did not start: ") + QString::fromLocal8Bit(m_log.right(400));
        return QString();
    }

    QTemporaryDir m_chroot;
    QTemporaryDir m_conf;
    QProcess m_process;
    QByteArray m_log;
    QString m_whyNot;
    int m_port = 0;
    QString m_fingerprint;
    QByteArray m_hostPublicKey; // "ssh-ed25519 AAAA..."
};
