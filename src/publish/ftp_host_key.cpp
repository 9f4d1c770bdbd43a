// The SFTP host key check on a libcurl handle, and the fingerprints it tells.
#include "publish/ftp_host_key.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <curl/curl.h>

namespace {

// The server's host key against known_hosts: only a key found there for this host and port passes;
// an unknown key and a changed one are told apart for the status.
// A key as libcurl hands it to the callback: raw bytes, or base64 text when its length is 0.
QString fingerprintOf(const curl_khkey* key) {
    if (!key || !key->key)
        return QString();
    return sshFingerprint(key->len > 0 ? QByteArray(key->key, qsizetype(key->len))
                                       : QByteArray::fromBase64(QByteArray(key->key)));
}

QString keyTypeName(int type) {
    switch (type) {
    case CURLKHTYPE_RSA1:
        return QStringLiteral("rsa1");
    case CURLKHTYPE_RSA:
        return QStringLiteral("ssh-rsa");
    case CURLKHTYPE_DSS:
        return QStringLiteral("ssh-dss");
    case CURLKHTYPE_ECDSA:
        return QStringLiteral("ecdsa-sha2");
    case CURLKHTYPE_ED25519:
        return QStringLiteral("ssh-ed25519");
    default:
        return QString();
    }
}

int checkKnownHost(CURL*, const curl_khkey* known, const curl_khkey* found, curl_khmatch match, void* data) {
    auto* check = static_cast<HostKeyCheck*>(data);
    check->match = int(match);
    if (found && found->key) {
        check->shown = fingerprintOf(found);
        check->type = keyTypeName(found->keytype);
    }
    // known_hosts names a key for this host only when it matches or differs.
    check->known = match == CURLKHMATCH_MISSING ? QString() : fingerprintOf(known);
    return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

} // namespace

QString sshFingerprint(const QByteArray& rawKey) {
    const QByteArray hash = QCryptographicHash::hash(rawKey, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(hash.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

void setUpSsh(CURL* e, const SshLogin& login, HostKeyCheck* check) {
    // The pages are text and compress to a fraction of their size; a server that will not compress is
    // used without, as "none" is always among the methods offered.
    curl_easy_setopt(e, CURLOPT_SSH_COMPRESSION, login.compression ? 1L : 0L);
    if (login.keyFile.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    } else {
        // The public half is derived from the private key; the password, if any, is its passphrase.
        curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PUBLICKEY));
        curl_easy_setopt(e, CURLOPT_SSH_PRIVATE_KEYFILE, QFile::encodeName(login.keyFile).constData());
        if (!login.password.isEmpty())
            curl_easy_setopt(e, CURLOPT_KEYPASSWD, login.password.toUtf8().constData());
    }
    // The host key is always checked: against the fingerprint in the settings, or else against
    // known_hosts, where a missing file is as good as an empty one (every key unknown). Nothing is
    // ever added to known_hosts by us.
    const QString hostKey = login.hostKey.trimmed();
    if (!hostKey.isEmpty()) {
        QString digest = hostKey;
        if (digest.startsWith(QStringLiteral("SHA256:"), Qt::CaseInsensitive))
            digest = digest.mid(7);
        curl_easy_setopt(e, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, digest.toLatin1().constData());
        check->known = QStringLiteral("SHA256:") + digest;
    } else {
        const QString knownHosts = login.knownHosts.isEmpty()
                                       ? QDir::home().filePath(QStringLiteral(".ssh/known_hosts"))
                                       : login.knownHosts;
        curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS, QFile::encodeName(knownHosts).constData());
        curl_easy_setopt(e, CURLOPT_SSH_KEYFUNCTION, &checkKnownHost);
        curl_easy_setopt(e, CURLOPT_SSH_KEYDATA, check);
    }
}

QString shownHostKey(const QString& fromCheck, const QString& curlError) {
    if (!fromCheck.isEmpty())
        return fromCheck;
    const qsizetype at = curlError.indexOf(QStringLiteral("Remote "));
    if (at >= 0) {
        QString digest = curlError.mid(at + 7).section(u' ', 0, 0);
        while (digest.endsWith(u'='))
            digest.chop(1);
        return QStringLiteral("SHA256:") + digest;
    }
    return curlError;
}
