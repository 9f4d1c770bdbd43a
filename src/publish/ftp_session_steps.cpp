// FtpSession's steps: one easy handle, reset and set up again for each step (store, rename, list,
// remove, quit), run on a CurlDriver whose connection cache keeps the login between steps.
#include "net/curl_driver.h"
#include "net/tls_options.h"
#include "publish/ftp_remote_path.h"
#include "publish/ftp_session_handle.h"
#include "publish/ftp_tidy.h"

namespace {

constexpr qsizetype kListingCap = 4 * 1024 * 1024;

} // namespace

struct FtpSession::Callbacks {
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        // Only the server's replies are looked at: what we send, the PASS line included, never is.
        if (type == CURLINFO_HEADER_IN)
            static_cast<FtpSession*>(self)->noteReply(data, size);
        return 0;
    }
    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        Easy& c = *static_cast<FtpSession*>(self)->m_easy;
        const qint64 n = c.file.read(buffer, qint64(size * count));
        if (n < 0) {
            c.readFailed = true;
            return CURL_READFUNC_ABORT;
        }
        return size_t(n);
    }
    static size_t write(char* data, size_t size, size_t count, void* self) {
        QByteArray& listing = static_cast<FtpSession*>(self)->m_listing;
        if (listing.size() + qsizetype(size * count) > kListingCap)
            return 0;
        listing.append(data, qsizetype(size * count));
        return size * count;
    }
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
};

QByteArray FtpSession::urlFor(const QString& folder, const QString& name) const {
    return remoteUrl(m_easy->base, sftp(), folder, name);
}

void FtpSession::runStep(Step step, bool retry) {
    m_step = step;
    m_retried = retry;
    Easy& c = *m_easy;
    CURL* e = c.easy;
    // A reset keeps the live connection and the TLS session cache; every option is set again.
    curl_easy_reset(e);
    curl_slist_free_all(c.quote);
    c.quote = nullptr;
    c.errorBuffer[0] = 0;
    c.readFailed = false;
    c.seenLogin = false;
    m_renameAccepted = false;
    m_lastReply.clear();
    m_sizeReply.clear();

    m_hostKey.match = -1;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c.errorBuffer);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, sftp() ? "sftp" : "ftp,ftps");
#else
    curl_easy_setopt(e, CURLOPT_PROTOCOLS,
                     sftp() ? long(CURLPROTO_SFTP) : long(CURLPROTO_FTP | CURLPROTO_FTPS));
#endif
    if (!m_account.user.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, m_account.user.toUtf8().constData());
        if (!sftp() || m_options.keyFile.isEmpty())
            curl_easy_setopt(e, CURLOPT_PASSWORD, m_account.password.toUtf8().constData());
    }
    const FtpTimeouts& t = m_options.timeouts;
    // 0 would mean "no limit" (or curl's 300 s) to libcurl: every limit stays at least a second.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(std::max(1, t.connectSeconds)));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, t.responseSeconds)));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(std::max(1, t.lowSpeedSeconds)));
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Callbacks::debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Callbacks::discard);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Callbacks::write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Callbacks::read);
    curl_easy_setopt(e, CURLOPT_READDATA, this);

    if (sftp()) {
        setUpSsh(e,
                 SshLogin{m_options.keyFile, m_account.password, m_options.hostKey, m_options.knownHosts,
                          m_options.compression},
                 &m_hostKey);
    } else {
        setUpTls();
    }

    const QString tempPath = joinedPath(m_folder, m_tempName);
    const QString finalPath = joinedPath(m_folder, m_name);
    switch (step) {
    case Step::Store: {
        // A server that renames nothing gets the page under its own name.
        const bool straight = m_mode == FtpRenameMode::Straight;
        if (!straight)
            m_tempOnServer = true;
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, straight ? m_name : m_tempName).constData());
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_result.localSize));
        curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
        break;
    }
    case Step::Place:
        // The rename goes first, then curl asks the final name's size (SIZE in binary mode, or an
        // SFTP stat) in the same request.
        if (m_mode != FtpRenameMode::Straight) {
            for (const QByteArray& cmd : placeCommands(m_mode, sftp(), tempPath, finalPath))
                c.quote = curl_slist_append(c.quote, cmd.constData());
            curl_easy_setopt(e, CURLOPT_QUOTE, c.quote);
        }
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, m_name).constData());
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    case Step::List:
    case Step::Tidy:
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, QString()).constData());
        break;
    case Step::Sweep:
        for (const QByteArray& cmd : sweepCommands(sftp(), m_folder, m_stale))
            c.quote = curl_slist_append(c.quote, cmd.constData());
        curl_easy_setopt(e, CURLOPT_QUOTE, c.quote);
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, QString()).constData());
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    case Step::Remove:
        // "*": a temporary file that is not there is no failure.
        c.quote = curl_slist_append(c.quote, deleteCommand(sftp(), tempPath).constData());
        curl_easy_setopt(e, CURLOPT_QUOTE, c.quote);
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, QString()).constData());
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    case Step::Quit:
        // The folder the connection already stands in: nothing but QUIT goes out.
        c.quote = curl_slist_append(c.quote, "QUIT");
        curl_easy_setopt(e, CURLOPT_QUOTE, c.quote);
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, QString()).constData());
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    case Step::None:
        break;
    }
    // QUIT goes only over the connection the run already has: never a new login just to leave.
    m_driver->setNewConnectionsAllowed(step != Step::Quit);
    if (!m_driver->add(e))
        stepDone(e, CURLE_FAILED_INIT);
}

void FtpSession::setUpTls() {
    CURL* e = m_easy->easy;
    const TlsMode use = m_options.tls;
    // Verification is never switched off: a self-signed server is trusted through CAFile.
    setTlsOptions(e, TlsOptions{use, m_options.caFile});
    curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    // ProFTPD and vsftpd by default take a data connection only when it resumes the control
    // connection's TLS session; with TLS 1.3 libcurl 7.88 resumes it on the first data connection
    // of a login but not on later ones, so every page after the first was refused. TLS 1.2 resumes
    // on every one, and the certificate and host name are verified all the same.
    if (m_options.tls != FtpTls::Off)
        curl_easy_setopt(e, CURLOPT_SSLVERSION,
                         long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
}

void FtpSession::noteReply(const char* data, size_t size) {
    const QString text = QString::fromUtf8(data, qsizetype(size));
    for (const QString& line : text.split(u'\n')) {
        const QString l = line.trimmed();
        if (l.isEmpty())
            continue;
        m_lastReply = l;
        if (l.startsWith(QStringLiteral("213 ")))
            m_sizeReply = l;
        if (m_step == Step::Place && l.startsWith(QStringLiteral("350")))
            m_renameAccepted = true;
        if (l.startsWith(QStringLiteral("230")) && m_easy)
            m_easy->seenLogin = true;
        if (l.startsWith(QStringLiteral("234")))
            m_result.secured = true;
    }
}
