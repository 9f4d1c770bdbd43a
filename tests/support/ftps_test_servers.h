// Debian's ProFTPD and vsftpd for the FTPS tests, each started from a configuration in a temporary
// folder on a free port of 127.0.0.1 with TLS forced and otherwise their defaults (both insist that a
// data connection resumes the control connection's TLS session). ProFTPD logs in a virtual user of
// its own AuthUserFile; vsftpd, unpacked beside the build by ./wash (it conflicts with ProFTPD's
// package), a local user made for the test. Stopped on destruction.
#pragma once

#include "support/server_process.h"
#include "support/system_user.h"

#include <QTemporaryDir>

class FtpsTestServer {
public:
    enum class Kind { Proftpd, Vsftpd };
    static constexpr const char* kPassword = "pw-q5w8e1-foam";

    // cert and key: PEM files of a certificate for 127.0.0.1, which the client trusts by CAFile.
    FtpsTestServer(Kind kind, const QString& cert, const QString& key) : m_kind(kind) {
        m_whyNot = m_dir.isValid() ? start(cert, key) : QStringLiteral("no temporary folder");
    }
    ~FtpsTestServer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    FtpsTestServer(const FtpsTestServer&) = delete;
    FtpsTestServer& operator=(const FtpsTestServer&) = delete;

    static QString name(Kind kind) {
        return kind == Kind::Proftpd ? QStringLiteral("proftpd") : QStringLiteral("vsftpd");
    }
    // Where ./wash unpacks vsftpd.
    static QString vsftpdProgram() { return QStringLiteral(WASHTERM_VSFTPD); }

    // Empty when the server runs; otherwise why it does not, for a QSKIP.
    QString whyNot() const { return m_whyNot; }
    int port() const { return m_port; }
    QString user() const {
        return m_kind == Kind::Proftpd ? QStringLiteral("washer") : QStringLiteral("washftps");
    }
    // A file as the server holds it: the user's folder is the root of its paths.
    QString path(const QString& remote) const { return home() + remote; }
    QByteArray contents(const QString& remote) const {
        QFile f(path(remote));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    // What the server said on its standard error so far.
    QByteArray log() {
        m_log += m_process.readAllStandardError() + m_process.readAllStandardOutput();
        return m_log;
    }

private:
    QString start(const QString& cert, const QString& key) {
        // The folders are passed through by the servers' users; only the home is theirs to write.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        if (!QDir().mkpath(home()))
            return QStringLiteral("no home folder");
        QString program;
        QStringList args;
        const QString config = m_dir.filePath(QStringLiteral("server.conf"));
        QByteArray text;
        if (m_kind == Kind::Proftpd) {
            program = QStringLiteral("/usr/sbin/proftpd");
            if (!QFileInfo::exists(program))
                return QStringLiteral("/usr/sbin/proftpd is not installed (proftpd-basic)");
            if (!QFileInfo::exists(QStringLiteral("/usr/lib/proftpd/mod_tls.so")))
                return QStringLiteral("ProFTPD's mod_tls is not installed (proftpd-mod-crypto)");
            // The virtual user is nobody to the system; its files are written as that id.
            if (::chown(QFile::encodeName(home()).constData(), 65534, 65534) != 0)
                return QStringLiteral("the virtual user's folder cannot be handed over (needs root)");
            QByteArray hash;
            if (!runTool(QStringLiteral("openssl"),
                         {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")},
                         QByteArray(kPassword) + '\n', &hash))
                return QStringLiteral("openssl passwd failed");
            QFile passwd(m_dir.filePath(QStringLiteral("passwd")));
            QFile group(m_dir.filePath(QStringLiteral("group")));
            if (!passwd.open(QIODevice::WriteOnly) || !group.open(QIODevice::WriteOnly))
                return QStringLiteral("the user files cannot be written");
            passwd.write(user().toUtf8() + ':' + hash.trimmed() +
                         ":65534:65534::" + QFile::encodeName(home()) + ":/bin/false\n");
            group.write(user().toUtf8() + ":x:65534:\n");
            passwd.close();
            group.close();
            passwd.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            group.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            text = "ServerType standalone\n"
                   "ServerName \"washterm test\"\n"
                   "Port @PORT@\n"
                   "DefaultAddress 127.0.0.1\n"
                   "SocketBindTight on\n"
                   "UseIPv6 off\n"
                   "User nobody\n"
                   "Group nogroup\n"
                   "PidFile @DIR@/proftpd.pid\n"
                   "ScoreboardFile @DIR@/scoreboard\n"
                   "DelayEngine off\n"
                   "WtmpLog off\n"
                   "UseReverseDNS off\n"
                   "AuthOrder mod_auth_file.c\n"
                   "AuthUserFile @DIR@/passwd\n"
                   "AuthGroupFile @DIR@/group\n"
                   "RequireValidShell off\n"
                   "DefaultRoot ~\n"
                   "Umask 022\n"
                   "AllowOverwrite on\n"
                   "LoadModule mod_tls.c\n"
                   "TLSEngine on\n"
                   "TLSRequired on\n"
                   "TLSRSACertificateFile @CERT@\n"
                   "TLSRSACertificateKeyFile @KEY@\n"
                   "TLSLog @DIR@/tls.log\n";
            args = {QStringLiteral("-n"), QStringLiteral("-c"), config};
        } else {
            program = vsftpdProgram();
            if (!QFileInfo::exists(program))
                return program +
                       QStringLiteral(" is missing: ./wash test unpacks it (apt-get download vsftpd)");
            if (const QString why = ensureSystemUser(user(), QLatin1String(kPassword), home());
                !why.isEmpty())
                return why;
            gid_t group = 0;
            const uid_t uid = systemUserId(user(), &group);
            if (::chown(QFile::encodeName(home()).constData(), uid, group) != 0)
                return QStringLiteral("the user's folder cannot be handed over");
            // vsftpd's empty, root-owned folder for its unprivileged parts.
            QDir().mkpath(m_dir.filePath(QStringLiteral("empty")));
            text = "listen=YES\n"
                   "listen_ipv6=NO\n"
                   "listen_address=127.0.0.1\n"
                   "listen_port=@PORT@\n"
                   "background=NO\n"
                   "anonymous_enable=NO\n"
                   "local_enable=YES\n"
                   "write_enable=YES\n"
                   "local_umask=022\n"
                   "chroot_local_user=YES\n"
                   "allow_writeable_chroot=YES\n"
                   "secure_chroot_dir=@DIR@/empty\n"
                   "xferlog_enable=NO\n"
                   "ssl_enable=YES\n"
                   "force_local_data_ssl=YES\n"
                   "force_local_logins_ssl=YES\n"
                   "rsa_cert_file=@CERT@\n"
                   "rsa_private_key_file=@KEY@\n";
            args = {config};
        }
        QByteArray copy;
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
            const int port = freeLocalPort();
            QFile f(config);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return QStringLiteral("the configuration cannot be written");
            f.write(QByteArray(text)
                        .replace("@PORT@", QByteArray::number(port))
                        .replace("@DIR@", QFile::encodeName(m_dir.path()))
                        .replace("@CERT@", QFile::encodeName(cert))
                        .replace("@KEY@", QFile::encodeName(key)));
            f.close();
            m_process.start(program, args);
            if (waitForGreeting(m_process, port, "220"))
                m_port = port;
            else {
                log();
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        if (m_port == 0)
            return name(m_kind) + QStringLiteral(" did not start: ") +
                   QString::fromLocal8Bit(log().right(400));
        return QString();
    }

    Kind m_kind;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_log;
    QString m_whyNot;
    int m_port = 0;
};
