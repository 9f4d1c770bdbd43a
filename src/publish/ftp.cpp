// FtpSession stand-in over libcurl's easy interface.
#include "ftp.h"

#include <QFile>
#include <QTimer>
#include <QUrl>
#include <curl/curl.h>

namespace {
// libcurl's read callback: returning 0 at end of file ends the upload, and a read error aborts the
// transfer.
size_t readFile(char* buffer, size_t size, size_t count, void* file) {
    const qint64 n = static_cast<QFile*>(file)->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}
// Server output is accepted and dropped; returning the full count keeps libcurl from treating it
// as a write error.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}
} // namespace

FtpSession::FtpSession(FtpAccount account, FtpOptions options, QObject* parent)
    : QObject(parent), m_account(std::move(account)), m_options(std::move(options)) {}

FtpSession::~FtpSession() = default;

void FtpSession::start(QList<FtpFile> files) {
    m_files = std::move(files);
    m_running = true;
    // A zero-delay timer runs run() from the event loop, so start returns before any transfer
    // begins.
    QTimer::singleShot(0, this, &FtpSession::run);
}

void FtpSession::abort() {
    if (!m_running)
        return;
    // Every file index is reported as Aborted, then finished; a later run() sees m_running false
    // and returns.
    m_running = false;
    for (int i = 0; i < m_files.size(); ++i)
        Q_EMIT fileFinished(FtpFileResult{i, FtpFailure::Aborted, QString(), -1, -1});
    Q_EMIT finished();
}

void FtpSession::run() {
    if (!m_running)
        return;
    for (int i = 0; i < m_files.size(); ++i) {
        FtpFileResult r;
        r.index = i;
        QFile file(m_files[i].localPath);
        // A file that cannot be opened is reported as LocalFile, with no connection made for it.
        if (!file.open(QIODevice::ReadOnly)) {
            r.failure = FtpFailure::LocalFile;
        } else {
            CURL* c = curl_easy_init();
            QUrl url;
            url.setScheme(QStringLiteral("ftp"));
            url.setHost(m_account.host);
            url.setPort(m_account.port);
            url.setPath(QStringLiteral("/") + m_files[i].remotePath);
            const QByteArray u = url.toEncoded();
            curl_easy_setopt(c, CURLOPT_URL, u.constData());
            // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters off the
            // main thread.
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
            // libcurl copies string options, so the temporary UTF-8 arrays may end with the
            // statement.
            curl_easy_setopt(c, CURLOPT_USERNAME, m_account.user.toUtf8().constData());
            curl_easy_setopt(c, CURLOPT_PASSWORD, m_account.password.toUtf8().constData());
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_READFUNCTION, &readFile);
            curl_easy_setopt(c, CURLOPT_READDATA, &file);
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
            // Missing remote folders are created, and libcurl retries when a creation collides.
            curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_options.timeouts.connectSeconds));
            curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_options.timeouts.responseSeconds));
            const CURLcode rc = curl_easy_perform(c);
            if (rc != CURLE_OK) {
                // Refused login, connection failure and timeout get their own failures; every
                // other code counts as Transfer.
                r.failure = rc == CURLE_LOGIN_DENIED ? FtpFailure::LoginRefused
                            : rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT
                                ? FtpFailure::Unreachable
                                : FtpFailure::Transfer;
                r.detail = QString::fromUtf8(curl_easy_strerror(rc));
            }
            // Each file gets its own easy handle and its own connection.
            curl_easy_cleanup(c);
        }
        Q_EMIT fileFinished(r);
    }
    m_running = false;
    Q_EMIT finished();
}
