// FtpSession's runs: the files in order, each begun with the step it needs first, its result told
// once, the run ended with a QUIT, by abort() or by its deadline. How each step is set up is in
// ftp_session_steps.cpp, what its end means in ftp_session_outcomes.cpp.
#include "publish/ftp_session.h"

#include "net/curl_driver.h"
#include "publish/ftp_remote_path.h"
#include "publish/ftp_session_handle.h"
#include "publish/ftp_tidy.h"

#include <QDir>
#include <QPointer>
#include <QRandomGenerator>
#include <optional>
#include <utility>

namespace {

// The account's values go into the URL and the login's commands (USER, PASS) as they are: a control
// character in one would end the command it is sent in and start another. Nothing goes out then.
std::optional<std::pair<FtpFailure, QString>> accountRefusal(const FtpAccount& account) {
    if (hasControlCharacter(account.host))
        return std::pair(FtpFailure::Unreachable,
                         QStringLiteral("the server name holds a control character"));
    if (hasControlCharacter(account.user))
        return std::pair(FtpFailure::LoginRefused, QStringLiteral("the user name holds a control character"));
    if (hasControlCharacter(account.password))
        return std::pair(FtpFailure::LoginRefused, QStringLiteral("the password holds a control character"));
    return std::nullopt;
}

} // namespace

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
    m_tidyLeft = kTidyLimit;

    // A driver of its own per run: a fresh connection, and nothing of an earlier run's left over.
    {
        QMutexLocker lock(&m_driverLock);
        m_driver = new CurlDriver(this);
    }
    connect(m_driver, &CurlDriver::done, this, &FtpSession::stepDone);
    m_easy = std::make_unique<Easy>();
    m_easy->easy = curl_easy_init();
    m_easy->base = serverUrl(sftp(), m_account.host, m_account.port);
    // However slowly a server keeps answering, the run ends.
    const int limit = m_options.timeouts.sessionSeconds > 0 ? m_options.timeouts.sessionSeconds
                                                            : FtpTimeouts::kDefaultSessionSeconds;
    m_deadline.start(limit * 1000);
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
    if (m_current == 0) {
        if (const auto refusal = accountRefusal(m_account)) {
            failRemaining(refusal->first, refusal->second);
            return;
        }
    }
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
    if (m_options.tidy && m_tidyLeft > 0 && !m_tidied.contains(m_folder)) {
        m_tidied << m_folder;
        runStep(Step::Tidy);
        return;
    }
    runStep(Step::Store);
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
        if (failure == FtpFailure::HostKeyChanged)
            r.knownKey = m_hostKey.known;
        if (failure == FtpFailure::HostKeyUnknown || failure == FtpFailure::HostKeyChanged)
            r.keyType = m_hostKey.type;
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

QString FtpSession::scrubbed(QString text) const {
    return scrubbedOf(std::move(text), m_account.password);
}
