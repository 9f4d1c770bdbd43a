// The FTP account and options from the settings, the password from the netrc file.
#include "publish/ftp_account.h"

#include "base/program_folder.h"
#include "net/secrets.h"

#include <QDir>

AccountLookup ftpAccountFromSettings(const Settings& settings, const QString& serverName) {
    AccountLookup lookup;
    FtpAccount account;
    account.host = settings.read(Setting::FtpHost).trimmed();
    if (account.host.isEmpty())
        account.host = serverName.trimmed();
    const bool sftp = settings.read(Setting::FtpProtocol).trimmed().toLower() == u"sftp";
    bool ok = false;
    const int port = settings.read(Setting::FtpPort).trimmed().toInt(&ok);
    account.port = ok && port > 0 && port <= 65535 ? port : sftp ? 22 : 21;
    account.user = settings.read(Setting::FtpUser).trimmed();
    lookup.host = account.host;

    // An empty user takes the login of the host's entry only where that entry cannot be another
    // service's; with no key of its own the account logs in anonymously.
    const std::optional<SecretKey> key = serviceSecretKey(SecretService::Ftp, settings, account.host);
    const Secret netrc = key ? readSecret(*key) : Secret{SecretStatus::NoEntry, {}, {}};
    switch (netrc.status) {
    case SecretStatus::Exposed:
        lookup.problem = AccountProblem::NetrcExposed;
        return lookup;
    case SecretStatus::Unreadable:
        lookup.problem = AccountProblem::NetrcUnreadable;
        return lookup;
    case SecretStatus::Found:
        if (account.user.isEmpty())
            account.user = netrc.login;
        account.password = netrc.secret;
        break;
    case SecretStatus::NoFile:
    case SecretStatus::NoEntry:
        // A private key without a passphrase logs in on its own.
        if (!account.user.isEmpty() && !(sftp && !settings.read(Setting::FtpKeyFile).trimmed().isEmpty())) {
            lookup.problem = AccountProblem::NoPassword;
            return lookup;
        }
        break;
    }
    lookup.account = account;
    return lookup;
}

FtpOptions ftpOptionsFromSettings(const Settings& settings) {
    FtpOptions options;
    const QString tls = settings.read(Setting::FtpTls).trimmed().toLower();
    if (tls.isEmpty() || tls == u"try")
        options.tls = FtpTls::Try;
    else if (tls == u"off")
        options.tls = FtpTls::Off;
    else
        options.tls = FtpTls::Require;
    const auto path = [&settings](Setting key) {
        const QString value = settings.read(key).trimmed();
        if (value.isEmpty())
            return value;
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : inFolder(settings.folder(), value);
    };
    options.caFile = path(Setting::FtpCaFile);
    options.protocol = settings.read(Setting::FtpProtocol).trimmed().toLower() == u"sftp" ? FtpProtocol::Sftp
                                                                                          : FtpProtocol::Ftp;
    options.keyFile = path(Setting::FtpKeyFile);
    options.hostKey = settings.read(Setting::FtpHostKey).trimmed();
    return options;
}
