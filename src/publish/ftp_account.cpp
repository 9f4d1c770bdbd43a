// The FTP account and options from the settings, the password from the netrc file.
#include "publish/ftp_account.h"

#include "base/settings.h"

AccountLookup ftpAccountFor(const ConfigValues& config, const QString& netrcFile) {
    const FtpSettings ftp = config.ftp();
    AccountLookup lookup;
    FtpAccount account;
    account.host = ftp.host.isEmpty() ? config.server().name : ftp.host;
    account.port = ftp.port;
    account.user = ftp.user;
    lookup.host = account.host;
    if (!ftp.problem.isEmpty()) {
        lookup.problem = AccountProblem::BadSetting;
        lookup.settingProblem = ftp.problem;
        return lookup;
    }

    // An empty user takes the login of the host's entry only where that entry cannot be another
    // service's; with no key of its own the account logs in anonymously.
    const std::optional<SecretKey> key = serviceSecretKey(SecretService::Ftp, config);
    const Secret netrc = key ? readSecret(*key, netrcFile) : Secret{SecretStatus::NoEntry, {}, {}};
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
        if (!account.user.isEmpty() && !(ftp.protocol == PublishProtocol::Sftp && !ftp.keyFile.isEmpty())) {
            lookup.problem = AccountProblem::NoPassword;
            return lookup;
        }
        break;
    }
    lookup.account = account;
    return lookup;
}

FtpOptions ftpOptionsFor(const FtpSettings& ftp) {
    FtpOptions options;
    options.tls = ftp.tls;
    options.caFile = ftp.caFile;
    options.protocol = ftp.protocol;
    options.keyFile = ftp.keyFile;
    options.hostKey = ftp.hostKey;
    options.compression = ftp.compression;
    return options;
}
