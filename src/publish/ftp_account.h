// The FTP account the pages are published with: host, port and user from config.ini, the password
// from the user's netrc file (publish/secrets.h), never from config.ini.
#pragma once

#include "base/settings.h"
#include "publish/ftp_session.h"

#include <QString>
#include <optional>

// Why there is no account to log in with.
enum class AccountProblem { None, NetrcExposed, NetrcUnreadable, NoPassword };

struct AccountLookup {
    std::optional<FtpAccount> account;
    AccountProblem problem = AccountProblem::None;
    QString host; // the FTP host looked up
};
// config.ini [FTP] Host (empty: serverName), Port (21, or 22 for SFTP, unless a port number), User,
// and the password from netrcPath(). An empty user without a netrc entry logs in anonymously; a named
// user without a password has no account, unless SFTP logs in with a KeyFile.
AccountLookup ftpAccountFromSettings(const Settings& settings, const QString& serverName);

// config.ini [FTP] TLS ("off", "try", "require", any case; missing or empty: try; any other value:
// require, so that a typing error never sends the password in clear) and CAFile (a path relative
// to the program folder, or absolute; empty: the system's certificate store); Protocol ("sftp", any
// case, else FTP), KeyFile (a path like CAFile's) and HostKey ("SHA256:..."). Limits: the defaults.
FtpOptions ftpOptionsFromSettings(const Settings& settings);
