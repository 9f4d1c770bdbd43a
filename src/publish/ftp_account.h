// The FTP account the pages are published with: host, port and user from the settings' [FTP] group,
// the password from the user's netrc file (net/secrets.h), never from config.ini.
#pragma once

#include "base/setting_types.h"
#include "net/secrets.h"
#include "publish/ftp_session.h"

#include <QString>
#include <optional>

class ConfigValues;

// Why there is no account to log in with.
enum class AccountProblem { None, BadSetting, NetrcExposed, NetrcUnreadable, NoPassword };

struct AccountLookup {
    std::optional<FtpAccount> account;
    AccountProblem problem = AccountProblem::None;
    QString host;           // the FTP host looked up
    QString settingProblem; // BadSetting: which key and why
};

// The account of config.ini's [FTP] group (host empty: the server name) with the password of its
// netrc entry (the key that is the FTP account's among the installation's accounts). An empty user
// without a netrc entry logs in anonymously; a named user without a password has no account, unless
// SFTP logs in with a KeyFile.
AccountLookup ftpAccountFor(const ConfigValues& config, const QString& netrcFile = netrcPath());

// The session's options from the [FTP] group: TLS, the CA file, the protocol, the key file and the
// host key. Limits: the defaults.
FtpOptions ftpOptionsFor(const FtpSettings& ftp);
