// The FTP account and options from the settings, the password from the netrc file.
#include "publish/ftp_account.h"

#include "base/program_folder.h"
#include "publish/secrets.h"

#include <QDir>

AccountLookup ftpAccountFromSettings(const Settings& settings, const QString& serverName) {
    AccountLookup lookup;
    FtpAccount account;
    account.host = settings.read(Setting::FtpHost).trimmed();
    if (account.host.isEmpty())
        account.host = serverName.trimmed();
    bool ok = false;
    const int port = settings.read(Setting::FtpPort).trimmed().toInt(&ok);
    account.port = ok && port > 0 && port <= 65535 ? port : 21;
    account.user = settings.read(Setting::FtpUser).trimmed();
    lookup.host = account.host;

    const Secret netrc = readSecret(account.host, account.user);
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
        if (!account.user.isEmpty()) {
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
    const QString caFile = settings.read(Setting::FtpCaFile).trimmed();
    if (!caFile.isEmpty())
        options.caFile =
            QDir::isAbsolutePath(caFile) ? QDir::cleanPath(caFile) : inFolder(settings.folder(), caFile);
    return options;
}
