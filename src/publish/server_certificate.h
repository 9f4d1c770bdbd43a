// The FTPS server's certificate, fetched to be shown to the owner when it does not verify, and kept
// as the account's CA file once the owner trusts it.
//
// How it is fetched: libcurl gives no certificate of a handshake that failed verification, so a second
// connection is made for it alone, with verification off: it takes up TLS (AUTH TLS), reads the
// certificate (CURLOPT_CERTINFO) and ends. It never carries the owner's user name or password (it
// logs in as nobody, libcurl's anonymous default, which the server may refuse), and lists or sends
// nothing. Only what it shows is ever trusted, and only by the owner's click; the account's own
// connections keep verifying, now against that certificate.
#pragma once

#include "net/worker_thread.h"
#include "publish/publish_outcome.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QStringList>

struct ServerCertificate {
    QByteArray pem; // the server's own certificate; empty: none was fetched
    QString subject;
    QString issuer;
    QDateTime notBefore; // UTC
    QDateTime notAfter;  // UTC
    QStringList names;   // the host names and addresses it is made out for
    QString sha256;      // "AB:CD:...", as browsers show it
    QString error;       // why none was fetched

    bool selfSigned() const { return !subject.isEmpty() && subject == issuer; }
};
Q_DECLARE_METATYPE(ServerCertificate)

// Why the certificate must not be trusted for host at now: expired, not yet valid, made out for other
// names; empty when the owner may trust it.
QString certificateProblem(const ServerCertificate& certificate, const QString& host, const QDateTime& now);

// What the fetched certificate makes of a check that found the server's certificate not trusted: an
// expired (or not yet valid) one, or one made out for other names, is refused in those words; one the
// owner may trust stays as it was.
PublishOutcome certificateOutcome(PublishOutcome found, const ServerCertificate& certificate,
                                  const QString& host, const QDateTime& now);

// The certificate in lines for the owner: subject, issuer, validity, names and fingerprint.
QString describeCertificate(const ServerCertificate& certificate);

// The folder trusted certificates are kept in: washterm/trusted in the user's data folder.
QString trustedCertificatesFolder();
// Keeps the certificate as host and port's trusted one; the file's path, or empty when it could not be
// written.
QString storeTrustedCertificate(const ServerCertificate& certificate, const QString& host, int port);

// The SHA-256 fingerprint ("AB:CD:...") of the certificate in caFile when it is one the settings
// window kept in trustedCertificatesFolder(); empty otherwise.
QString trustedFingerprint(const QString& caFile);

// Fetches an FTPS server's certificate on a thread of its own; the window's thread only hears it.
class CertificateFetch : public QObject {
    Q_OBJECT
public:
    explicit CertificateFetch(QObject* parent = nullptr);
    ~CertificateFetch() override;

    // Returns at once; finished() follows. A fetch while one runs is ignored.
    void start(const QString& host, int port, int timeoutSeconds = 10);
    bool isRunning() const { return m_running != nullptr; }

Q_SIGNALS:
    void finished(const ServerCertificate& certificate);

private:
    WorkerThread m_thread;
    QObject* m_running = nullptr;
};
