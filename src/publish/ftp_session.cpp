// FtpSession's steps: one easy handle, reset and set up again for each step (store, rename, list,
// remove, quit), run on a CurlDriver whose connection cache keeps the login between steps.
#include "publish/ftp_session.h"

#include "publish/curl_driver.h"
#include "publish/ftp_listing.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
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

    // A driver of its own per run: a fresh connection, and nothing of an earlier run's left over.
    {
        QMutexLocker lock(&m_driverLock);
        m_driver = new CurlDriver(this);
    }
    connect(m_driver, &CurlDriver::done, this, &FtpSession::stepDone);
    m_easy = std::make_unique<Easy>();
    m_easy->easy = curl_easy_init();
    QUrl base;
    base.setScheme(QStringLiteral("ftp"));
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
    Q_EMIT finished();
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
    // A polite QUIT when the connection is still there; otherwise nothing is left to close.
    if (m_driver && m_driver->hasConnection()) {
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
    runStep(Step::Store);
}

QByteArray FtpSession::urlFor(const QString& folder, const QString& name) const {
    // "%2F" makes the path absolute on the server; curl then walks one CWD per folder, which is what
    // lets it create the missing ones.
    QByteArray url = m_easy->base + "/%2F";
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
    m_lastReply.clear();
    m_sizeReply.clear();

    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c.errorBuffer);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
#else
    curl_easy_setopt(e, CURLOPT_PROTOCOLS, long(CURLPROTO_FTP | CURLPROTO_FTPS));
#endif
    if (!m_account.user.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, m_account.user.toUtf8().constData());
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

    const long ssl = m_options.tls == FtpTls::Off   ? long(CURLUSESSL_NONE)
                     : m_options.tls == FtpTls::Try ? long(CURLUSESSL_TRY)
                                                    : long(CURLUSESSL_ALL);
    curl_easy_setopt(e, CURLOPT_USE_SSL, ssl);
    curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    // Verification is never switched off: a self-signed server is trusted through CAFile.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.caFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(m_options.caFile).constData());

    const QString tempPath = joined(m_folder, m_tempName);
    switch (step) {
    case Step::Store:
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, m_tempName).constData());
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_result.localSize));
        curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
        break;
    case Step::Rename:
        // The rename goes first, then curl asks SIZE of the final name (binary, TYPE I) in the
        // same request. Absolute paths: a reused connection may stand in any folder.
        c.quote = curl_slist_append(c.quote, command("RNFR", tempPath).constData());
        c.quote = curl_slist_append(c.quote, command("RNTO", joined(m_folder, m_name)).constData());
        curl_easy_setopt(e, CURLOPT_QUOTE, c.quote);
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, m_name).constData());
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    case Step::List:
        curl_easy_setopt(e, CURLOPT_URL, urlFor(m_folder, QString()).constData());
        break;
    case Step::Remove:
        // "*": a temporary file that is not there is no failure.
        c.quote = curl_slist_append(c.quote, command("*DELE", tempPath).constData());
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
    case Step::Rename:
        renameDone(code);
        break;
    case Step::List:
        listDone(code);
        break;
    case Step::Remove:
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
           f == FtpFailure::CertificateUntrusted || f == FtpFailure::Aborted;
}

void FtpSession::storeDone(int code) {
    const bool readFailed = m_easy->readFailed;
    m_easy->file.close();
    if (code == CURLE_OK) {
        runStep(Step::Rename);
        return;
    }
    const FtpFailure failure = readFailed ? FtpFailure::LocalFile : classify(code);
    const QString detail = readFailed ? QStringLiteral("the local file could not be read") : detailFor(code);
    if (isSessionFailure(failure)) {
        failRemaining(failure, detail);
        return;
    }
    // Whatever part of the file reached the server goes; the page under the final name is untouched.
    m_pendingFailure = failure;
    m_pendingDetail = detail;
    runStep(Step::Remove);
}

void FtpSession::renameDone(int code) {
    if (code != CURLE_OK) {
        const FtpFailure failure = classify(code);
        const QString detail = detailFor(code);
        if (isSessionFailure(failure)) {
            failRemaining(failure, detail);
            return;
        }
        m_pendingFailure = FtpFailure::Transfer;
        m_pendingDetail = detail;
        runStep(Step::Remove);
        return;
    }
    curl_off_t size = -1;
    if (curl_easy_getinfo(m_easy->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK)
        size = -1;
    if (size < 0) {
        // No SIZE on this server: the folder's listing tells the size instead.
        runStep(Step::List);
        return;
    }
    m_result.remoteSize = qint64(size);
    finishFile(m_result.remoteSize == m_result.localSize ? FtpFailure::None : FtpFailure::SizeMismatch,
               m_sizeReply);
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
        finishFile(FtpFailure::SizeMismatch, detail);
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
        finishFile(FtpFailure::SizeMismatch, m_name + QStringLiteral(" is not in the folder's listing"));
        return;
    }
    finishFile(size == m_result.localSize ? FtpFailure::None : FtpFailure::SizeMismatch,
               scrubbed(m_lastReply));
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
    ++m_run;
    m_running = false;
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
        if (l.startsWith(QStringLiteral("230")) && m_easy)
            m_easy->seenLogin = true;
        if (l.startsWith(QStringLiteral("234")))
            m_result.secured = true;
    }
}
