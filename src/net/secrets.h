// Secrets (the FTP password, and the mail password and bot token of alerts) live in the user's netrc
// file and are read and written here only, with the file's permissions checked first.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Why the secret is read by us and handed to libcurl (CURLOPT_PASSWORD) rather than libcurl reading
// the file itself (CURLOPT_NETRC_FILE): an exposed file must be refused before anything connects, the
// status must say which host has no entry, a login may come from the entry, a bot token goes into
// a URL that netrc cannot fill, and a server that echoes a refused password must have it masked in
// what we log. The secret lives in memory for one run and is never logged, shown or written.

struct NetrcEntry {
    QString login;
    QString password;
};

// The entry for host in netrc text: the first "machine" entry of that host whose login is login
// (any login when login is empty; an entry without login fits any login), else the "default" entry
// on the same terms. Tokens may span lines and be double-quoted; "macdef" bodies and "#" comment
// lines are skipped.
std::optional<NetrcEntry> netrcLookup(const QByteArray& text, const QString& host, const QString& login);

// ~/.netrc, or %USERPROFILE%\_netrc on Windows.
QString netrcPath();

enum class SecretStatus {
    Found,
    NoFile,
    NoEntry,
    Exposed,   // on Unix the file may be read by group or others: refused unread
    Unreadable // the file is there but cannot be read
};

struct Secret {
    SecretStatus status = SecretStatus::NoFile;
    QString login;  // the entry's login; empty when it names none
    QString secret; // the password or token
};

// The secret of host (for login, when given) from the netrc file at path.
Secret readSecret(const QString& host, const QString& login = QString(), const QString& path = netrcPath());

// netrc text with the secret of host for login set: the entry readSecret would take for them, when
// it is a "machine" entry, is written anew in place, and every other byte of the text stays as it
// was (other entries, comments, blank lines, macros). Without such an entry a new one is added, before
// a "default" entry (which closes the file by convention) or at the end.
QByteArray netrcWithSecret(const QByteArray& text, const QString& host, const QString& login,
                           const QString& secret);

// Sets the secret of host for login in the netrc file at path, which is created if missing and is
// left readable and writable by its owner only (0600). False, with the file as it was, when it
// cannot be read or replaced.
bool storeSecret(const QString& host, const QString& login, const QString& secret,
                 const QString& path = netrcPath());
