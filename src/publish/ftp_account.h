// The FTP account the pages are published with: host, port and user from config.ini, the password
// from the user's netrc file, never from config.ini.
#pragma once

#include "base/settings.h"
#include "publish/ftp_session.h"

#include <QByteArray>
#include <QString>
#include <optional>

struct NetrcEntry {
    QString login;
    QString password;
};

// The entry for host in netrc text: the first "machine" entry of that host whose login is user
// (any login when user is empty; an entry without login fits any user), else the "default" entry
// on the same terms. Tokens may span lines and be double-quoted; "macdef" bodies and "#" comment
// lines are skipped.
std::optional<NetrcEntry> netrcLookup(const QByteArray& text, const QString& host, const QString& user);

// ~/.netrc, or %USERPROFILE%\_netrc on Windows.
QString netrcPath();

enum class NetrcStatus { Found, NoFile, NoEntry, Exposed, Unreadable };
struct NetrcResult {
    NetrcStatus status = NetrcStatus::NoFile;
    NetrcEntry entry;
};
// Reads the file at path. On Unix a file that group or others may read is refused unread.
NetrcResult readNetrc(const QString& path, const QString& host, const QString& user);

// Why there is no account to log in with.
enum class AccountProblem { None, NetrcExposed, NetrcUnreadable, NoPassword };

struct AccountLookup {
    std::optional<FtpAccount> account;
    AccountProblem problem = AccountProblem::None;
    QString host; // the FTP host looked up
};
// config.ini [FTP] Host (empty: serverName), Port (21 unless a port number), User, and the
// password from netrcPath(). An empty user without a netrc entry logs in anonymously; a named user
// without a password has no account.
AccountLookup ftpAccountFromSettings(const Settings& settings, const QString& serverName);

// config.ini [FTP] TLS ("off", "try", "require", any case; missing or empty: try; any other value:
// require, so that a typing error never sends the password in clear) and CAFile (a path relative
// to the program folder, or absolute; empty: the system's certificate store). Limits: the defaults.
FtpOptions ftpOptionsFromSettings(const Settings& settings);
