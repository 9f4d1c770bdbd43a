// The SFTP server's host key: always checked, against the fingerprint in the settings or else against
// known_hosts, and the key the server showed kept so that the owner can compare it and trust it.
#pragma once

#include <QByteArray>
#include <QString>

using CURL = void;

// "SHA256:<base64 without padding>", as ssh-keygen -l prints a key's fingerprint.
QString sshFingerprint(const QByteArray& rawKey);

// What the check of one step found; libcurl's key callback fills it in.
struct HostKeyCheck {
    int match = -1; // what known_hosts said of the server's key (a curl_khmatch; -1: not asked)
    QString shown;  // the key the server showed, "SHA256:<base64>"
    QString known;  // the key known for the server (known_hosts or the settings), "SHA256:<base64>"
    QString type;   // the kind of key the server showed, as ssh names it ("ssh-ed25519"), when told
};

struct SshLogin {
    QString keyFile;         // the private key to log in with; empty: the password
    QString password;        // the account's password: with a key, its passphrase (if any)
    QString hostKey;         // the server's key as "SHA256:<base64>"; empty: knownHosts decides
    QString knownHosts;      // empty: ~/.ssh/known_hosts
    bool compression = true; // ask the server to compress the connection
};

// Sets up the login and the host key check of an SFTP step; check is filled in as the step runs and
// must outlive it.
void setUpSsh(CURL* easy, const SshLogin& login, HostKeyCheck* check);

// The key the server showed, for a step whose host key was refused: as the known_hosts check saw it,
// else as libcurl's message names it (with a fingerprint in the settings it says "Remote <base64> is
// not ..."), else that message itself.
QString shownHostKey(const QString& fromCheck, const QString& curlError);
