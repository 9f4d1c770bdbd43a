// FtpSession's steps: one easy handle, reset and set up again for each step (store, rename, list,
// remove, quit), run on a CurlDriver whose connection cache keeps the login between steps.
#include "publish/ftp_session.h"

#include "net/curl_driver.h"
#include "publish/ftp_listing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>

namespace {

constexpr qsizetype kListingCap = 4 * 1024 * 1024;

bool hasControlCharacter(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// "/wash//site1/wash.html" -> folder "/wash/site1", name "wash.html". Nothing for a path that is not
// absolute, names no file, climbs with "." or "..", or holds control characters (a line break would
// end the command it is sent in).
bool splitRemotePath(const QString& path, QString* folder, QString* name) {
    if (!path.startsWith(u'/') || hasControlCharacter(path))
        return false;
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || path.endsWith(u'/'))
        return false;
    for (const QString& part : parts) {
        if (part == u"." || part == u"..")
            return false;
    }
    *name = parts.takeLast();
    *folder = u'/' + parts.join(u'/');
    return true;
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// One command for the control connection; the paths in it have been checked for line breaks.
QByteArray command(const char* verb, const QString& path) {
    return QByteArray(verb) + ' ' + path.toUtf8();
}

// An SFTP quote command's path argument: double-quoted, its quotes and backslashes escaped.
QByteArray quotedPath(const QString& path) {
    QByteArray p = path.toUtf8();
    p.replace('\\', "\\\\");
    p.replace('"', "\\\"");
    return '"' + p + '"';
}

// "SHA256:<base64 without padding>", as ssh-keygen -l prints a key's fingerprint.
QString sshFingerprint(const QByteArray& rawKey) {
    const QByteArray hash = QCryptographicHash::hash(rawKey, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(hash.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString ftpFailureName(FtpFailure failure) {
    switch (failure) {
    case FtpFailure::None:
        return QStringLiteral("None");
    case FtpFailure::Unreachable:
        return QStringLiteral("Unreachable");
    case FtpFailure::LoginRefused:
        return QStringLiteral("LoginRefused");
    case FtpFailure::TlsUnavailable:
        return QStringLiteral("TlsUnavailable");
    case FtpFailure::CertificateUntrusted:
        return QStringLiteral("CertificateUntrusted");
    case FtpFailure::HostKeyUnknown:
        return QStringLiteral("HostKeyUnknown");
    case FtpFailure::HostKeyChanged:
        return QStringLiteral("HostKeyChanged");
    case FtpFailure::LocalFile:
        return QStringLiteral("LocalFile");
    case FtpFailure::Transfer:
        return QStringLiteral("Transfer");
    case FtpFailure::SizeMismatch:
        return QStringLiteral("SizeMismatch");
    case FtpFailure::Aborted:
        return QStringLiteral("Aborted");
    }
    return QString();
}

QString ftpRenameModeNote(FtpRenameMode mode) {
    switch (mode) {
    case FtpRenameMode::Rename:
        return QStringLiteral("the server renames a finished page over the old one");
    case FtpRenameMode::DeleteThenRename:
        return QStringLiteral("the server refuses to rename onto an existing page: the old page is deleted "
                              "just before the new one takes its name");
    case FtpRenameMode::Straight:
        return QStringLiteral("the server refuses to rename a finished page onto its name: pages are stored "
                              "straight onto their names, and a visitor may see one half-written");
    }
    return QString();
}

struct FtpSession::Easy {
    CURL* easy = nullptr;
    curl_slist* quote = nullptr;
    QFile file;
    bool readFailed = false;
    QByteArray base;        // ftp://host:port
    bool seenLogin = false; // a 230 came on this step
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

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
    // The server's host key against known_hosts: only a key found there for this host and port
    // passes; an unknown key and a changed one are told apart for the status.
    static int hostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* self) {
        auto* session = static_cast<FtpSession*>(self);
        session->m_hostKeyMatch = int(match);
        if (found && found->key) {
            const QByteArray raw = found->len > 0 ? QByteArray(found->key, qsizetype(found->len))
                                                  : QByteArray::fromBase64(QByteArray(found->key));
            session->m_hostKeyFingerprint = sshFingerprint(raw);
        }
        return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
    }
};

FtpSession::FtpSession(FtpAccount account, FtpOptions options, QObject* parent)
    : QObject(parent), m_account(std::move(account)), m_options(std::move(options)) {
    ensureCurlGlobal();
    // The timers are the session's children, so that a session moved to a thread of its own takes
    // them along.
    for (QTimer* t : {&m_kick, &m_deadline})
        t->setParent(this);
    m_kick.setSingleShot(true);
    connect(&m_kick, &QTimer::timeout, this, &FtpSession::advance);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { abortRun(QStringLiteral("the run took longer than its limit")); });
}

FtpSession::~FtpSession() {
    release();
}

void FtpSession::start(QList<FtpFile> files) {
    if (m_running)
        return;
    release();
    m_files = std::move(files);
    m_current = 0;
    m_running = true;
    m_listingOnly = false;
    ++m_run;
    m_step = Step::None;
    m_mode = m_options.renameMode;
    m_tidied.clear();

    // A driver of its own per run: a fresh connection, and nothing of an earlier run's left over.
    {
        QMutexLocker lock(&m_driverLock);
        m_driver = new CurlDriver(this);
    }
    connect(m_driver, &CurlDriver::done, this, &FtpSession::stepDone);
    m_easy = std::make_unique<Easy>();
    m_easy->easy = curl_easy_init();
    QUrl base;
    base.setScheme(sftp() ? QStringLiteral("sftp") : QStringLiteral("ftp"));
    base.setHost(m_account.host);
    base.setPort(m_account.port);
    m_easy->base = base.toEncoded();
    if (m_options.timeouts.sessionSeconds > 0)
        m_deadline.start(m_options.timeouts.sessionSeconds * 1000);
    // The first result, even one known at once, comes from the event loop and not from inside start().
    m_kick.start(0);
}

void FtpSession::startListing(const QString& folder) {
    if (m_running)
        return;
    start({FtpFile{QString(), folder}});
    m_listingOnly = true;
}

void FtpSession::interrupt() {
    QMutexLocker lock(&m_driverLock);
    if (m_driver)
        m_driver->interrupt();
}

void FtpSession::abort() {
    abortRun(QStringLiteral("aborted"));
}

void FtpSession::abortRun(const QString& detail) {
    if (!m_running)
        return;
    release();
    const quint64 run = ++m_run;
    QPointer<FtpSession> alive(this);
    while (m_current < m_files.size()) {
        FtpFileResult r;
        r.index = m_current;
        r.failure = FtpFailure::Aborted;
        r.detail = detail;
        if (m_result.index == m_current)
            r.localSize = m_result.localSize;
        ++m_current; // counted before the signal: an abort() from its slot reports only the rest
        Q_EMIT fileFinished(r);
        if (!alive || m_run != run)
            return;
    }
    m_running = false;
    announceMode();
    if (!alive || m_run != run)
        return;
    Q_EMIT finished();
}

void FtpSession::announceMode() {
    if (m_mode != m_options.renameMode) {
        m_options.renameMode = m_mode;
        Q_EMIT renameModeLearned(m_mode);
    }
}

void FtpSession::release() {
    m_kick.stop();
    m_deadline.stop();
    // The driver first: it ends the connections at once and lets go of the handle, which can then go.
    {
        QMutexLocker lock(&m_driverLock);
        delete std::exchange(m_driver, nullptr);
    }
    if (!m_easy)
        return;
    if (m_easy->easy)
        curl_easy_cleanup(m_easy->easy);
    curl_slist_free_all(m_easy->quote);
    m_easy.reset();
}

void FtpSession::advance() {
    if (!m_running)
        return;
    if (m_current < m_files.size()) {
        beginFile();
        return;
    }
    // A polite QUIT when the connection is still there; otherwise nothing is left to close. An SFTP
    // connection is closed by libcurl itself as the run lets go of it.
    if (!sftp() && m_driver && m_driver->hasConnection()) {
        runStep(Step::Quit);
        return;
    }
    endRun();
}

void FtpSession::beginFile() {
    m_result = FtpFileResult{};
    m_result.index = m_current;
    m_pendingFailure = FtpFailure::None;
    m_pendingDetail.clear();
    m_listing.clear();
    m_tempOnServer = false;
    const FtpFile& file = m_files[m_current];
    if (m_listingOnly) {
        const QString folder = QDir::cleanPath(file.remotePath);
        if (!folder.startsWith(u'/') || hasControlCharacter(folder) || !m_easy || !m_easy->easy) {
            finishFile(FtpFailure::Transfer, QStringLiteral("not an absolute folder: ") + file.remotePath);
            return;
        }
        m_folder = folder;
        m_name.clear();
        runStep(Step::List);
        return;
    }

    if (!m_easy || !m_easy->easy) {
        finishFile(FtpFailure::Transfer, QStringLiteral("libcurl could not be started"));
        return;
    }
    Easy& c = *m_easy;
    c.file.close();
    c.file.setFileName(file.localPath);
    if (!c.file.open(QIODevice::ReadOnly)) {
        finishFile(FtpFailure::LocalFile, file.localPath + QStringLiteral(": ") + c.file.errorString());
        return;
    }
    m_result.localSize = c.file.size();
    if (!splitRemotePath(file.remotePath, &m_folder, &m_name)) {
        c.file.close();
        finishFile(FtpFailure::Transfer, QStringLiteral("not an absolute file path: ") + file.remotePath);
        return;
    }
    // Hidden beside the page, so the rename stays inside one folder and is atomic on the server.
    m_tempName = u'.' + m_name + QStringLiteral(".tmp-") +
                 QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
    if (m_options.tidy && !m_tidied.contains(m_folder)) {
        m_tidied << m_folder;
        runStep(Step::Tidy);
        return;
    }
    runStep(Step::Store);
}

QByteArray FtpSession::urlFor(const QString& folder, const QString& name) const {
    // "%2F" makes the path absolute on the server; curl then walks one CWD per folder, which is what
    // lets it create the missing ones.
    // An SFTP path after the host is absolute already.
    QByteArray url = m_easy->base + (sftp() ? "/" : "/%2F");
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            url += '/';
        url += QUrl::toPercentEncoding(parts[i]);
    }
    url += '/';
    if (!name.isEmpty())
        url += QUrl::toPercentEncoding(name);
    return url;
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

    m_hostKeyMatch = -1;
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

    if (sftp())
        setUpSsh();
    else
        setUpTls();

    const QString tempPath = joined(m_folder, m_tempName);
    const QString finalPath = joined(m_folder, m_name);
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
        // SFTP stat) in the same request. Absolute paths: a reused connection may stand in any
        // folder. "*": an old page that is not there is no failure.
        if (m_mode != FtpRenameMode::Straight) {
            if (sftp()) {
                if (m_mode == FtpRenameMode::DeleteThenRename)
                    c.quote =
                        curl_slist_append(c.quote, QByteArray("*rm " + quotedPath(finalPath)).constData());
                c.quote = curl_slist_append(
                    c.quote,
                    QByteArray("rename " + quotedPath(tempPath) + ' ' + quotedPath(finalPath)).constData());
            } else {
                if (m_mode == FtpRenameMode::DeleteThenRename)
                    c.quote = curl_slist_append(c.quote, command("*DELE", finalPath).constData());
                c.quote = curl_slist_append(c.quote, command("RNFR", tempPath).constData());
                c.quote = curl_slist_append(c.quote, command("RNTO", finalPath).constData());
            }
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
        // "*": a file another run removed meanwhile is no failure.
        for (const QString& name : std::as_const(m_stale)) {
            const QString path = joined(m_folder, name);
            c.quote = curl_slist_append(c.quote, sftp() ? QByteArray("*rm " + quotedPath(path)).constData()
                                                        : command("*DELE", path).constData());
        }
        curl_easy_setopt(e, CURLOPT_QUOTE, c.quote);
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, QString()).constData());
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    case Step::Remove:
        // "*": a temporary file that is not there is no failure.
        c.quote = curl_slist_append(c.quote, sftp() ? QByteArray("*rm " + quotedPath(tempPath)).constData()
                                                    : command("*DELE", tempPath).constData());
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

void FtpSession::setUpSsh() {
    CURL* e = m_easy->easy;
    if (m_options.keyFile.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    } else {
        // The public half is derived from the private key; the password, if any, is its passphrase.
        curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PUBLICKEY));
        curl_easy_setopt(e, CURLOPT_SSH_PRIVATE_KEYFILE, QFile::encodeName(m_options.keyFile).constData());
        if (!m_account.password.isEmpty())
            curl_easy_setopt(e, CURLOPT_KEYPASSWD, m_account.password.toUtf8().constData());
    }
    // The host key is always checked: against the fingerprint in the settings, or else against
    // known_hosts, where a missing file is as good as an empty one (every key unknown). Nothing is
    // ever added to known_hosts by us.
    const QString hostKey = m_options.hostKey.trimmed();
    if (!hostKey.isEmpty()) {
        QString digest = hostKey;
        if (digest.startsWith(QStringLiteral("SHA256:"), Qt::CaseInsensitive))
            digest = digest.mid(7);
        curl_easy_setopt(e, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, digest.toLatin1().constData());
    } else {
        const QString knownHosts = m_options.knownHosts.isEmpty()
                                       ? QDir::home().filePath(QStringLiteral(".ssh/known_hosts"))
                                       : m_options.knownHosts;
        curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS, QFile::encodeName(knownHosts).constData());
        curl_easy_setopt(e, CURLOPT_SSH_KEYFUNCTION, &Callbacks::hostKey);
        curl_easy_setopt(e, CURLOPT_SSH_KEYDATA, this);
    }
}

void FtpSession::setUpTls() {
    CURL* e = m_easy->easy;
    const long ssl = m_options.tls == FtpTls::Off   ? long(CURLUSESSL_NONE)
                     : m_options.tls == FtpTls::Try ? long(CURLUSESSL_TRY)
                                                    : long(CURLUSESSL_ALL);
    curl_easy_setopt(e, CURLOPT_USE_SSL, ssl);
    curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    // ProFTPD and vsftpd by default take a data connection only when it resumes the control
    // connection's TLS session; with TLS 1.3 libcurl 7.88 resumes it on the first data connection
    // of a login but not on later ones, so every page after the first was refused. TLS 1.2 resumes
    // on every one, and the certificate and host name are verified all the same.
    if (m_options.tls != FtpTls::Off)
        curl_easy_setopt(e, CURLOPT_SSLVERSION,
                         long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    // Verification is never switched off: a self-signed server is trusted through CAFile.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.caFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(m_options.caFile).constData());
}

bool FtpSession::connectionWasReused() const {
    long connects = 1;
    curl_easy_getinfo(m_easy->easy, CURLINFO_NUM_CONNECTS, &connects);
    return connects == 0;
}

void FtpSession::stepDone(CURL* easy, int code) {
    if (!m_easy || easy != m_easy->easy)
        return;
    // A server may hang up an idle connection just as the next step takes it from the cache:
    // libcurl then fails at the first command. That step is run once more on a new connection.
    const bool lostOnReuse =
        code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
    if (lostOnReuse && !m_retried && m_step != Step::Quit && m_step != Step::None && connectionWasReused() &&
        !m_easy->readFailed && (m_step != Step::Store || m_easy->file.seek(0))) {
        runStep(m_step, true);
        return;
    }
    switch (m_step) {
    case Step::Store:
        storeDone(code);
        break;
    case Step::Place:
        placeDone(code);
        break;
    case Step::Tidy:
        tidyDone(code);
        break;
    case Step::Sweep:
        if (isSessionFailure(classify(code))) {
            failRemaining(classify(code), detailFor(code));
            break;
        }
        runStep(Step::Store);
        break;
    case Step::List:
        listDone(code);
        break;
    case Step::Remove:
        m_tempOnServer = false;
        finishFile(m_pendingFailure, m_pendingDetail);
        break;
    case Step::Quit:
    case Step::None:
        endRun();
        break;
    }
}

bool FtpSession::isSessionFailure(FtpFailure f) {
    return f == FtpFailure::Unreachable || f == FtpFailure::LoginRefused || f == FtpFailure::TlsUnavailable ||
           f == FtpFailure::CertificateUntrusted || f == FtpFailure::HostKeyUnknown ||
           f == FtpFailure::HostKeyChanged || f == FtpFailure::Aborted;
}

void FtpSession::storeDone(int code) {
    const bool readFailed = m_easy->readFailed;
    m_easy->file.close();
    if (code == CURLE_OK) {
        runStep(Step::Place);
        return;
    }
    const FtpFailure failure = readFailed ? FtpFailure::LocalFile : classify(code);
    const QString detail = readFailed ? QStringLiteral("the local file could not be read") : detailFor(code);
    if (isSessionFailure(failure)) {
        failRemaining(failure, detail);
        return;
    }
    // Whatever part of the file reached the server goes; the page under the final name is untouched
    // (unless the server renames nothing, and the page itself was being written).
    finishAfterCleanup(failure, detail);
}

bool FtpSession::renameWasRefused(int code) const {
    // The temporary file is there (RNFR was taken) and the server will not give it the page's name.
    // Over SFTP the rename is the one quote command whose failure counts.
    if (code != CURLE_QUOTE_ERROR || !m_tempOnServer)
        return false;
    // A 4xx is a passing refusal (a busy file, say): it fails this page and teaches nothing.
    return sftp() || (m_renameAccepted && m_lastReply.startsWith(u'5'));
}

void FtpSession::placeDone(int code) {
    if (code != CURLE_OK) {
        const FtpFailure failure = classify(code);
        const QString detail = detailFor(code);
        if (isSessionFailure(failure)) {
            failRemaining(failure, detail);
            return;
        }
        if (renameWasRefused(code)) {
            // Servers on Windows file systems refuse to rename onto an existing file ("550 ... 183"):
            // the old page goes first. A server that refuses even that gets the page stored straight
            // onto its name, and the temporary file is removed after it.
            if (m_mode == FtpRenameMode::Rename) {
                m_mode = FtpRenameMode::DeleteThenRename;
                runStep(Step::Place);
                return;
            }
            if (m_mode == FtpRenameMode::DeleteThenRename) {
                Easy& c = *m_easy;
                c.file.setFileName(m_files[m_current].localPath);
                if (c.file.open(QIODevice::ReadOnly)) {
                    m_mode = FtpRenameMode::Straight;
                    m_result.localSize = c.file.size();
                    runStep(Step::Store);
                    return;
                }
            }
        }
        finishAfterCleanup(FtpFailure::Transfer, detail);
        return;
    }
    // Renamed; stored straight, the temporary file of the first try is still to go.
    if (m_mode != FtpRenameMode::Straight)
        m_tempOnServer = false;
    curl_off_t size = -1;
    if (curl_easy_getinfo(m_easy->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK)
        size = -1;
    if (size < 0) {
        // No SIZE on this server: the folder's listing tells the size instead.
        runStep(Step::List);
        return;
    }
    m_result.remoteSize = qint64(size);
    finishAfterCleanup(
        m_result.remoteSize == m_result.localSize ? FtpFailure::None : FtpFailure::SizeMismatch, m_sizeReply);
}

void FtpSession::listDone(int code) {
    if (m_listingOnly) {
        m_listing.clear();
        const FtpFailure failure = classify(code);
        if (isSessionFailure(failure))
            failRemaining(failure, detailFor(code));
        else
            finishFile(failure, code == CURLE_OK ? scrubbed(m_lastReply) : detailFor(code));
        return;
    }
    if (code != CURLE_OK) {
        const FtpFailure failure = classify(code);
        const QString detail = detailFor(code);
        if (isSessionFailure(failure)) {
            failRemaining(failure, detail);
            return;
        }
        // Renamed, but the size cannot be told: not a verified page.
        finishAfterCleanup(FtpFailure::SizeMismatch, detail);
        return;
    }
    qint64 size = -1;
    for (const QByteArray& raw : m_listing.split('\n')) {
        const std::optional<FtpListingEntry> entry = parseFtpListingLine(QString::fromUtf8(raw));
        if (entry && !entry->isDirectory && entry->name == m_name)
            size = entry->size;
    }
    m_listing.clear();
    m_result.remoteSize = size;
    if (size < 0) {
        finishAfterCleanup(FtpFailure::SizeMismatch,
                           m_name + QStringLiteral(" is not in the folder's listing"));
        return;
    }
    finishAfterCleanup(size == m_result.localSize ? FtpFailure::None : FtpFailure::SizeMismatch,
                       scrubbed(m_lastReply));
}

void FtpSession::tidyDone(int code) {
    // A folder that cannot be listed (not made yet, say) holds nothing to tidy.
    const FtpFailure failure = code == CURLE_OK ? FtpFailure::None : classify(code);
    if (isSessionFailure(failure)) {
        failRemaining(failure, detailFor(code));
        return;
    }
    m_stale.clear();
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.tmp-[0-9a-f]{8}$"));
    // Dated two days ago or earlier: at least a day old in whatever zone the server lists in.
    const QDate today = QDate::currentDate();
    for (const QByteArray& raw : m_listing.split('\n')) {
        const std::optional<FtpListingEntry> entry = parseFtpListingLine(QString::fromUtf8(raw), today);
        if (entry && !entry->isDirectory && entry->date.isValid() && entry->date < today.addDays(-1) &&
            temporary.match(entry->name).hasMatch())
            m_stale << entry->name;
    }
    m_listing.clear();
    runStep(m_stale.isEmpty() ? Step::Store : Step::Sweep);
}

void FtpSession::finishAfterCleanup(FtpFailure failure, const QString& detail) {
    if (!m_tempOnServer) {
        finishFile(failure, detail);
        return;
    }
    m_pendingFailure = failure;
    m_pendingDetail = detail;
    runStep(Step::Remove);
}

void FtpSession::finishFile(FtpFailure failure, const QString& detail) {
    m_step = Step::None;
    FtpFileResult r = m_result;
    r.index = m_current;
    r.failure = failure;
    r.detail = scrubbed(detail);
    ++m_current;
    if (!emitResult(r))
        return;
    advance();
}

void FtpSession::failRemaining(FtpFailure failure, const QString& detail) {
    // The same server and account would refuse every later file the same way; trying each one
    // would only multiply the wait.
    m_step = Step::None;
    while (m_current < m_files.size()) {
        FtpFileResult r;
        r.index = m_current;
        r.failure = failure;
        r.detail = scrubbed(detail);
        if (r.index == m_result.index) {
            r.localSize = m_result.localSize;
            r.secured = m_result.secured;
        }
        ++m_current;
        if (!emitResult(r))
            return;
    }
    endRun();
}

bool FtpSession::emitResult(const FtpFileResult& result) {
    QPointer<FtpSession> alive(this);
    const quint64 run = m_run;
    Q_EMIT fileFinished(result);
    return alive && m_running && m_run == run;
}

void FtpSession::endRun() {
    m_step = Step::None;
    release();
    const quint64 run = ++m_run;
    m_running = false;
    QPointer<FtpSession> alive(this);
    announceMode();
    if (!alive || m_run != run)
        return;
    Q_EMIT finished();
}

FtpFailure FtpSession::classify(int code) const {
    // A reused connection had its login before this step; a timeout there is a transfer's.
    const bool loggedIn = m_easy->seenLogin || connectionWasReused();
    switch (CURLcode(code)) {
    case CURLE_OK:
        return FtpFailure::None;
    case CURLE_LOGIN_DENIED:
        return FtpFailure::LoginRefused;
    case CURLE_USE_SSL_FAILED:
        return FtpFailure::TlsUnavailable;
    case CURLE_SSL_CONNECT_ERROR:
        return loggedIn ? FtpFailure::Transfer : FtpFailure::TlsUnavailable;
    case CURLE_PEER_FAILED_VERIFICATION:
        if (sftp())
            return m_hostKeyMatch == CURLKHMATCH_MISSING ? FtpFailure::HostKeyUnknown
                                                         : FtpFailure::HostKeyChanged;
        return FtpFailure::CertificateUntrusted;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return FtpFailure::CertificateUntrusted;
    case CURLE_ABORTED_BY_CALLBACK:
        return FtpFailure::Aborted;
    case CURLE_READ_ERROR:
        return FtpFailure::LocalFile;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return FtpFailure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return loggedIn ? FtpFailure::Transfer : FtpFailure::Unreachable;
    default:
        return FtpFailure::Transfer;
    }
}

QString FtpSession::detailFor(int code) const {
    if (code == CURLE_PEER_FAILED_VERIFICATION && sftp()) {
        // The key the server showed, for whoever decides to trust it. With a fingerprint in the
        // settings libcurl names the server's own in its message ("Remote <base64> is not ...").
        if (!m_hostKeyFingerprint.isEmpty())
            return m_hostKeyFingerprint;
        const QString reason = QString::fromUtf8(m_easy->errorBuffer);
        const qsizetype at = reason.indexOf(QStringLiteral("Remote "));
        if (at >= 0) {
            QString digest = reason.mid(at + 7).section(u' ', 0, 0);
            while (digest.endsWith(u'='))
                digest.chop(1);
            return QStringLiteral("SHA256:") + digest;
        }
        return reason;
    }
    const QString reason =
        QString::fromUtf8(*m_easy->errorBuffer ? m_easy->errorBuffer : curl_easy_strerror(CURLcode(code)))
            .trimmed();
    const bool refusal = m_lastReply.startsWith(u'4') || m_lastReply.startsWith(u'5');
    if (refusal || reason.isEmpty())
        return scrubbed(m_lastReply);
    return scrubbed(reason);
}

QString FtpSession::scrubbed(QString text) const {
    if (!m_account.password.isEmpty())
        text.replace(m_account.password, QStringLiteral("***"), Qt::CaseInsensitive);
    return text;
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
