// The server's certificate: fetched without verification for the owner to see, judged, described and
// kept.
#include "publish/server_certificate.h"

#include "net/curl_driver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>
#include <algorithm>
#include <curl/curl.h>

namespace {

// "Jan  1 00:00:00 2020 GMT", as OpenSSL prints a certificate's dates.
QDateTime certificateDate(const QString& text) {
    // simplified() folds the padding of a one-digit day, so "Jan  1" becomes "Jan 1" and fits "MMM
    // d". The C locale supplies the English month names. setTimeZone relabels the parsed time as
    // UTC rather than converting it. Unparseable text gives an invalid date.
    QDateTime at = QLocale::c().toDateTime(text.simplified(), QStringLiteral("MMM d HH:mm:ss yyyy 'GMT'"));
    at.setTimeZone(QTimeZone::utc());
    return at;
}

// "DNS:example.org, IP Address:127.0.0.1" into its names.
QStringList alternativeNames(const QString& text) {
    // Only DNS and IP entries are kept; any other kind of name is dropped. 4 and 11 are the
    // lengths of the two prefixes.
    QStringList names;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        if (p.startsWith(QStringLiteral("DNS:")))
            names << p.mid(4).trimmed();
        else if (p.startsWith(QStringLiteral("IP Address:")))
            names << p.mid(11).trimmed();
    }
    return names;
}

QString commonName(const QString& subject) {
    // The captured name stops at a comma or a slash, so both "CN = a, O = b" and "/CN=a/O=b" give
    // "a".
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("CN\\s*=\\s*([^,/]+)")).match(subject);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

bool nameCovers(const QString& name, const QString& host) {
    if (name.compare(host, Qt::CaseInsensitive) == 0)
        return true;
    // "*.example.org" covers one label in its place, of a name (an address is matched whole).
    const bool address =
        host.contains(u':') || QRegularExpression(QStringLiteral("^[0-9.]+$")).match(host).hasMatch();
    if (name.startsWith(QStringLiteral("*.")) && !address) {
        const qsizetype dot = host.indexOf(u'.');
        return dot > 0 && host.mid(dot).compare(name.mid(1), Qt::CaseInsensitive) == 0;
    }
    return false;
}

QString derFingerprint(const QByteArray& der) {
    QStringList pairs;
    // The 32 bytes of the SHA-256 digest become 32 uppercase hex pairs joined by colons.
    for (const char byte : QCryptographicHash::hash(der, QCryptographicHash::Sha256))
        pairs << QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(u':');
}

QByteArray derOfPem(const QByteArray& pem) {
    const qsizetype begin = pem.indexOf("-----BEGIN CERTIFICATE-----");
    const qsizetype end = pem.indexOf("-----END CERTIFICATE-----");
    if (begin < 0 || end < begin)
        return QByteArray();
    // 27 is the length of the BEGIN marker. Spaces left by simplified() in place of line breaks
    // are removed before decoding. Only the first certificate in the text is read.
    return QByteArray::fromBase64(pem.mid(begin + 27, end - begin - 27).simplified().replace(" ", ""));
}

// Reads only the first certificate of the chain libcurl reports. Each line's key is the text
// before its first colon and the value is everything after it, further colons included. When the
// PEM cannot be decoded, pem is cleared, and callers treat an empty pem as nothing fetched. The
// subject's common name serves as the name only when the certificate lists no alternative names.
ServerCertificate certificateOf(CURL* easy) {
    ServerCertificate c;
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1)
        return c;
    for (curl_slist* item = info->certinfo[0]; item; item = item->next) {
        const QString line = QString::fromUtf8(item->data);
        const QString key = line.section(u':', 0, 0);
        const QString value = line.section(u':', 1);
        if (key == u"Subject")
            c.subject = value.trimmed();
        else if (key == u"Issuer")
            c.issuer = value.trimmed();
        else if (key == u"Start date")
            c.notBefore = certificateDate(value);
        else if (key == u"Expire date")
            c.notAfter = certificateDate(value);
        else if (key == u"X509v3 Subject Alternative Name")
            c.names = alternativeNames(value);
        else if (key == u"Cert")
            c.pem = value.toLatin1().trimmed() + '\n';
    }
    const QByteArray der = derOfPem(c.pem);
    if (der.isEmpty()) {
        c.pem.clear();
        return c;
    }
    c.sha256 = derFingerprint(der);
    if (c.names.isEmpty() && !commonName(c.subject).isEmpty())
        c.names << commonName(c.subject);
    return c;
}

// One fetch on the worker thread: its own driver and handle, gone with it.
class Fetcher : public QObject {
    Q_OBJECT
public:
    Fetcher(QString host, int port, int timeoutSeconds)
        : m_host(std::move(host)), m_port(port), m_timeout(timeoutSeconds) {}
    ~Fetcher() override {
        // The driver is deleted before the easy handle is cleaned up.
        delete m_driver;
        if (m_easy)
            curl_easy_cleanup(m_easy);
    }
    // Runs on the worker thread. The driver is created under the lock because interrupt() may read
    // it from the owner's thread at the same moment.
    void run() {
        ensureCurlGlobal();
        {
            QMutexLocker lock(&m_lock);
            m_driver = new CurlDriver;
        }
        connect(m_driver, &CurlDriver::done, this, [this](CURL*, int code) {
            ServerCertificate c = certificateOf(m_easy);
            if (c.pem.isEmpty())
                c.error = QString::fromUtf8(m_error[0] ? m_error : curl_easy_strerror(CURLcode(code)));
            Q_EMIT fetched(c);
        });
        m_easy = curl_easy_init();
        CURL* e = m_easy;
        const QString url = QStringLiteral("ftp://%1:%2/")
                                .arg(m_host.contains(u':') ? u'[' + m_host + u']' : m_host)
                                .arg(m_port);
        curl_easy_setopt(e, CURLOPT_URL, url.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_error);
        // CURLUSESSL_ALL makes TLS on the control connection mandatory, so a server without TLS
        // fails instead of handing over no certificate. CONNECT_ONLY stops once the connection and
        // handshake are done.
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        // Only to read the certificate the owner is to judge: nothing of the owner's goes over this
        // connection, and it ends once the handshake is done.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(e, CURLOPT_CERTINFO, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(m_timeout));
        curl_easy_setopt(e, CURLOPT_TIMEOUT, long(m_timeout));
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
#else
        curl_easy_setopt(e, CURLOPT_PROTOCOLS, long(CURLPROTO_FTP));
#endif
        // When the driver does not take the handle, done never fires, so the failure is reported
        // here instead.
        if (!m_driver->add(e)) {
            ServerCertificate c;
            c.error = QStringLiteral("libcurl could not be started");
            Q_EMIT fetched(c);
        }
    }
    // From the owner's thread: its connection ends now.
    void interrupt() {
        QMutexLocker lock(&m_lock);
        if (m_driver)
            m_driver->interrupt();
    }

Q_SIGNALS:
    void fetched(const ServerCertificate& certificate);

private:
    QString m_host;
    int m_port = 21;
    int m_timeout = 10;
    QMutex m_lock;
    CurlDriver* m_driver = nullptr;
    CURL* m_easy = nullptr;
    // Zero-filled, so the m_error[0] test can tell whether libcurl wrote a message.
    char m_error[CURL_ERROR_SIZE] = {};
};

} // namespace

// The tests run in a fixed order: expired, then not yet valid, then name. Only the first problem
// found is returned, and an empty string means none was found. A certificate with no names fails
// the name test for every host.
QString certificateProblem(const ServerCertificate& c, const QString& host, const QDateTime& now) {
    if (c.notAfter.isValid() && now > c.notAfter)
        return QStringLiteral("срок его действия истёк %1")
            .arg(c.notAfter.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
    if (c.notBefore.isValid() && now < c.notBefore)
        return QStringLiteral("он начнёт действовать только %1")
            .arg(c.notBefore.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
    if (!std::any_of(c.names.cbegin(), c.names.cend(),
                     [&host](const QString& n) { return nameCovers(n, host); }))
        return QStringLiteral("он выдан для %1, а не для %2")
            .arg(c.names.isEmpty() ? QStringLiteral("неизвестного имени")
                                   : c.names.join(QStringLiteral(", ")),
                 host);
    return QString();
}

PublishOutcome certificateOutcome(PublishOutcome found, const ServerCertificate& c, const QString& host,
                                  const QDateTime& now) {
    // The outcome found is kept when nothing was fetched or the fetched certificate shows no
    // problem. Otherwise the dates decide between an expired certificate and one issued for
    // another host.
    if (c.pem.isEmpty() || certificateProblem(c, host, now).isEmpty())
        return found;
    const bool dated =
        (c.notAfter.isValid() && now > c.notAfter) || (c.notBefore.isValid() && now < c.notBefore);
    return dated ? PublishOutcome::CertificateExpired : PublishOutcome::CertificateWrongHost;
}

QString describeCertificate(const ServerCertificate& c) {
    const auto date = [](const QDateTime& d) {
        return d.isValid() ? d.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                           : QStringLiteral("?");
    };
    QStringList lines;
    lines << QStringLiteral("Кому выдан: ") + c.subject
          << QStringLiteral("Кем выдан: ") + c.issuer +
                 (c.selfSigned() ? QStringLiteral(" (самоподписанный)") : QString())
          << QStringLiteral("Действует: с %1 по %2").arg(date(c.notBefore), date(c.notAfter))
          << QStringLiteral("Имена: ") + c.names.join(QStringLiteral(", "))
          << QStringLiteral("Отпечаток SHA-256: ") + c.sha256;
    return lines.join(u'\n');
}

QString trustedCertificatesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/washterm/trusted");
}

QString storeTrustedCertificate(const ServerCertificate& c, const QString& host, int port) {
    if (c.pem.isEmpty() || !QDir().mkpath(trustedCertificatesFolder()))
        return QString();
    // Characters outside letters, digits, dot and dash become "_": host "::1" on port 21 is stored
    // as "__1-21.pem". Storing again for the same host and port replaces the file. QSaveFile
    // writes to a temporary file and replaces the target only on commit, and any failure returns
    // an empty path.
    QString name = host;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")), QStringLiteral("_"));
    const QString path = trustedCertificatesFolder() + QStringLiteral("/%1-%2.pem").arg(name).arg(port);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(c.pem) != c.pem.size() || !file.commit())
        return QString();
    return path;
}

QString trustedFingerprint(const QString& caFile) {
    // Only a file directly inside the trusted folder yields a fingerprint, and the file's
    // directory is compared as an absolute path. Files over 64 KiB are not read.
    if (caFile.isEmpty() ||
        QFileInfo(caFile).absolutePath() != QDir(trustedCertificatesFolder()).absolutePath())
        return QString();
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return QString();
    const QByteArray der = derOfPem(file.readAll());
    return der.isEmpty() ? QString() : derFingerprint(der);
}

CertificateFetch::CertificateFetch(QObject* parent) : QObject(parent) {
    // The type is registered so the fetched signal can carry it across threads.
    qRegisterMetaType<ServerCertificate>();
}

CertificateFetch::~CertificateFetch() {
    // The running fetcher is cleared first, then interrupted. deleteLater lets it be destroyed
    // through its own thread's event loop.
    if (auto* running = static_cast<Fetcher*>(std::exchange(m_running, nullptr))) {
        running->interrupt();
        running->deleteLater();
    }
}

void CertificateFetch::start(const QString& host, int port, int timeoutSeconds) {
    // Only one fetch runs at a time, and a start while one is pending is ignored. The worker
    // thread is made on first use and kept for later fetches.
    if (m_running)
        return;
    if (!m_thread)
        m_thread = startWorkerThread(QStringLiteral("ftp-certificate"));
    auto* fetcher = new Fetcher(host, port, timeoutSeconds);
    fetcher->moveToThread(m_thread.get());
    m_running = fetcher;
    connect(fetcher, &Fetcher::fetched, this, [this, fetcher](const ServerCertificate& c) {
        fetcher->deleteLater();
        // Every fetcher is deleted once it reports. Only the current one clears m_running and
        // emits finished.
        if (fetcher != m_running)
            return;
        m_running = nullptr;
        Q_EMIT finished(c);
    });
    // Queued, so run() executes on the worker thread the fetcher was moved to.
    QMetaObject::invokeMethod(fetcher, &Fetcher::run, Qt::QueuedConnection);
}

#include "server_certificate.moc"
