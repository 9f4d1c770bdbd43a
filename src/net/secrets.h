// Secrets (the FTP password, and the mail password and bot token of alerts) live in the user's netrc
// file and are read and written here only, with the file's permissions checked first.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class ConfigValues;

// Why the secret is read by us and handed to libcurl (CURLOPT_PASSWORD) rather than libcurl reading
// the file itself (CURLOPT_NETRC_FILE): an exposed file must be refused before anything connects, the
// status must say which host has no entry, a login may come from the entry, a bot token goes into
// a URL that netrc cannot fill, and a server that echoes a refused password must have it masked in
// what we log. The secret lives in memory for one run and is never logged, shown or written.

// Whose entry is whose. A netrc entry names a host and a login ("machine HOST login USER password P"),
// never a service, and the FTP account, the mail and the bot may all be on one host. So an entry is
// found by its host (any case) and its login (exactly; an entry without "login" has the empty one),
// and each service's key says which entries are its:
//
//  1. A service with a login has the entry of its host with that login, and no other: not one
//     without a login, not another login's.
//  2. On each host, one service without a login may take the host's entry whatever its login, and log
//     in with the login read from it, as hand-written files have it ("machine ftp.host login up ...",
//     "machine api.telegram.org login bot ..."): the FTP account before the mail (publishing is the
//     terminal's first task, and an installation that left both users empty keeps publishing), the
//     mail before the bot. It passes over every entry that is another service's on that host: one
//     whose login is another service's login, and one without a login when another service without a
//     login is there. So it can take no entry another service of the installation reads or writes.
//  3. Any other service without a login on that host: the bot, which needs no login, has the host's
//     entry without a login; the FTP account and the mail, which cannot log in without a user name,
//     have no secret there (SecretKey is empty) until their user is set.
//
// So no two services share an entry unless they are the same account (one host, one login), a typed
// password lands only in the entry of the service it was typed for, and a service is only ever handed
// the secret saved for it. The netrc "default" entry is the owner's own word for every host: when no
// "machine" entry fits a key, a default entry that fits it by the same rules is taken.
struct SecretKey {
    QString host;
    QString login;            // exact; with takesLogin it is empty
    bool takesLogin = false;  // rule 2: the host's first entry whatever its login, but
    QStringList othersLogins; // ... none with one of these logins ("" stands for no login)

    // The entry of host with exactly this login (empty: the entry without one).
    static SecretKey exact(const QString& host, const QString& login) { return {host, login, false, {}}; }
};

enum class SecretService { Ftp, Mail, Telegram };

// One service of the installation with the host and login its settings give (login empty: none).
struct ServiceAccount {
    SecretService service;
    QString host;
    QString login;
};

// The key of service's secret among the installation's accounts (each service at most once; an
// account with an empty host keeps no secret). Empty when service is not among them, has no host, or
// has no secret to keep (rule 3).
std::optional<SecretKey> secretKeyAmong(SecretService service, const QList<ServiceAccount>& accounts);

// The installation's three accounts from config.ini: the FTP account on [FTP] Host (empty: the server
// name) with [FTP] User; the mail on [MAIL] Host with [MAIL] User (none without a user: a mail account
// without a user logs in with nothing); the bot on the host of [TELEGRAM] Api, without a login.
QList<ServiceAccount> serviceAccounts(const ConfigValues& config);
// The key of service's secret as config.ini sets the installation up: how the publisher, the alerts
// and the settings window look a secret up and store it.
std::optional<SecretKey> serviceSecretKey(SecretService service, const ConfigValues& config);

struct NetrcEntry {
    QString login;
    QString password;
};

// The entry of key in netrc text (see above). Tokens may span lines and be double-quoted (a backslash
// in quotes escapes the next character, \n \r \t standing for line break, carriage return and tab);
// "#" comment lines are skipped; "macdef NAME" ends the entry before it and skips the rest of its line
// and the macro's body, up to an empty line. A keyword is one only where a keyword stands, so a
// password "macdef" is a password.
std::optional<NetrcEntry> netrcLookup(const QByteArray& text, const SecretKey& key);

// An entry as netrcLookup and netrcWithSecret see it, and the bytes it stands on (from its first token
// to its last); for checks that a write leaves every other entry as it was.
struct NetrcRecord {
    bool isDefault = false;
    QString machine;
    QString login;
    QString password;
    QString account;
    bool hasAccount = false;
    qsizetype start = 0;
    qsizetype end = 0;
};
QList<NetrcRecord> netrcRecords(const QByteArray& text);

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

// The secret of key from the netrc file at path.
Secret readSecret(const SecretKey& key, const QString& path = netrcPath());

// Sets the secret of key in netrc text, such that netrcLookup gives it back for key: the "machine"
// entry netrcLookup takes for key is written anew in place (its login and account kept), or, without
// one, a new entry is added (before a "default" entry, which closes the file by convention, or at the
// end, after an empty line where a macro's body would swallow it, or before a keyword that ends the
// text still waiting for its value). Every other byte of the text stays as it was.
enum class NetrcWrite {
    Written,
    NeedsLogin, // key takes its login from an entry and there is none, while an entry without a login
                // would be another service's: the service must name its user
    Unwritable  // host, login or secret holds what cannot be read back (a lone half of a surrogate pair)
};
NetrcWrite netrcWithSecret(QByteArray& text, const SecretKey& key, const QString& secret);

enum class SecretStore { Stored, NeedsLogin, Failed };

// Sets the secret of key in the netrc file at path, which is created if missing and is left readable
// and writable by its owner only (0600). Failed, with the file as it was, when it cannot be read or
// replaced or the secret cannot be written; NeedsLogin as netrcWithSecret says, the file untouched.
SecretStore storeSecret(const SecretKey& key, const QString& secret, const QString& path = netrcPath());

// Removes from netrc text the entry netrcLookup takes for key (with the rest of its last line); every
// other byte stays as it was. False when there is none.
bool netrcWithoutSecret(QByteArray& text, const SecretKey& key);

enum class SecretRemoval { Removed, NoEntry, Failed };

// Removes the entry of key from the netrc file at path, which stays readable by its owner only.
SecretRemoval removeSecret(const SecretKey& key, const QString& path = netrcPath());
