// The upload cycle and its uploads.
#include "publish/upload_cycle.h"

#include "base/program_folder.h"
#include "base/settings.h"
#include "publish/ftp_account.h"

#include <algorithm>

const QStringList& UploadCycle::pageFiles() {
    static const QStringList names{QStringLiteral("wash.html"), QStringLiteral("wash2s.html"),
                                   QStringLiteral("mobile.html")};
    return names;
}

UploadCycle::UploadCycle(WashState& state, const Settings& settings, QString programFolder,
                         std::function<QStringList()> buildPages, QObject* parent)
    : QObject(parent), m_state(state), m_settings(settings), m_folder(std::move(programFolder)),
      m_buildPages(std::move(buildPages)) {
    m_timer.setInterval(1000);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &UploadCycle::tick);
    m_shutdownDeadline.setSingleShot(true);
    // At the deadline the close goes on whatever the FTP thread is doing.
    connect(&m_shutdownDeadline, &QTimer::timeout, this, [this] {
        if (FtpSession* running = std::exchange(m_session, nullptr))
            giveUp(running);
        if (auto done = std::exchange(m_shutdownDone, nullptr))
            done();
    });
}

UploadCycle::~UploadCycle() {
    if (FtpSession* session = std::exchange(m_session, nullptr)) {
        // Its connections end now, so the thread comes out of any wait on the server and deletes it.
        session->interrupt();
        session->deleteLater();
    }
}

void UploadCycle::giveUp(FtpSession* session) {
    // The connections end at once, from here: the thread may be inside a call that waits on the
    // server; the abort then reports what is left, and the results no longer count.
    session->interrupt();
    QMetaObject::invokeMethod(
        session, [session] { session->abort(); }, Qt::QueuedConnection);
}

void UploadCycle::start() {
    if (!m_timer.isActive())
        m_timer.start();
}

void UploadCycle::stop() {
    m_timer.stop();
}

int UploadCycle::periodSeconds() const {
    return std::max(kShortestPeriodSeconds, m_state.periodSeconds());
}

void UploadCycle::tick() {
    const int period = periodSeconds();
    if (m_seconds >= period) {
        Q_EMIT pollDue();
        m_seconds = 0;
    }
    ++m_seconds;
    m_state.setCountdown(period - m_seconds + 1);
    if (m_seconds == kUploadTick && !m_state.site().isEmpty()) {
        if (isUploading())
            m_state.setStatus(StatusNote::Kind::UploadBusy);
        else
            publish();
    }
    if (m_seconds == kIdleTick && !isUploading())
        m_state.setStatus(StatusNote::Kind::Waiting);
}

void UploadCycle::publishNow() {
    if (isUploading()) {
        m_state.setStatus(StatusNote::Kind::UploadBusy);
        return;
    }
    publish();
}

bool UploadCycle::publish() {
    // The identifier becomes a folder name on the server: without a valid one nothing goes out,
    // least of all into the folder every installation shares.
    if (m_state.site().isEmpty() || m_state.siteRefused()) {
        m_state.setStatus(StatusNote::Kind::SiteInvalid, 0,
                          m_state.siteRefused() ? QStringLiteral("refused") : QString());
        Q_EMIT uploadRefused(QStringLiteral("site identifier"));
        return false;
    }
    const QStringList names = m_buildPages ? m_buildPages() : pageFiles();
    // No password to offer: refused logins would only hide the reason.
    const AccountLookup lookup = ftpAccountFromSettings(m_settings, m_state.serverName());
    if (!lookup.account) {
        switch (lookup.problem) {
        case AccountProblem::NetrcExposed:
            m_state.setStatus(StatusNote::Kind::NetrcExposed);
            break;
        case AccountProblem::NetrcUnreadable:
            m_state.setStatus(StatusNote::Kind::NetrcUnreadable);
            break;
        default:
            m_state.setStatus(StatusNote::Kind::NoFtpPassword, 0, lookup.host);
            break;
        }
        Q_EMIT uploadRefused(QStringLiteral("FTP account"));
        return false;
    }
    QList<FtpFile> files;
    for (const QString& name : names)
        files.append({inFolder(m_folder, name), QStringLiteral("/wash/") + m_state.site() + u'/' + name});
    m_sent = 0;
    m_total = int(files.size());
    m_firstFailure.clear();
    m_state.setStatus(StatusNote::Kind::SendingFile);
    if (!m_ftpThread)
        m_ftpThread = startWorkerThread(QStringLiteral("ftp"));
    // The first upload of a run, and one a day after it, also clears away the temporary files that a
    // run which never finished left beside the pages.
    FtpOptions options = m_options;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    options.tidy = !m_lastTidy.isValid() || m_lastTidy.secsTo(now) >= 24 * 3600;
    if (options.tidy)
        m_lastTidy = now;
    auto* session = new FtpSession(*lookup.account, options);
    session->moveToThread(m_ftpThread.get());
    m_session = session;
    // Results come back queued; those of a session that was given up on (aborted at the close) no
    // longer count.
    connect(session, &FtpSession::fileFinished, this, [this, session](const FtpFileResult& result) {
        if (session == m_session)
            onFileFinished(result);
    });
    connect(session, &FtpSession::renameModeLearned, this, [this](FtpRenameMode mode) {
        m_options.renameMode = mode;
        Q_EMIT serverHandling(ftpRenameModeNote(mode));
    });
    connect(session, &FtpSession::finished, this, [this, session] {
        if (session == m_session)
            onSessionFinished();
        session->deleteLater();
    });
    QMetaObject::invokeMethod(
        session, [session, files] { session->start(files); }, Qt::QueuedConnection);
    return true;
}

void UploadCycle::onFileFinished(const FtpFileResult& result) {
    switch (result.failure) {
    case FtpFailure::None:
        ++m_sent;
        m_state.setStatus(StatusNote::Kind::FilesSent, m_sent);
        break;
    case FtpFailure::Transfer:
    case FtpFailure::LocalFile:
    case FtpFailure::SizeMismatch:
        m_state.setStatus(StatusNote::Kind::FileNotSent, 0, result.detail);
        break;
    case FtpFailure::TlsUnavailable:
        m_state.setStatus(StatusNote::Kind::TlsUnavailable);
        break;
    case FtpFailure::CertificateUntrusted:
        m_state.setStatus(StatusNote::Kind::CertificateUntrusted, 0, result.detail);
        break;
    case FtpFailure::HostKeyUnknown:
        m_state.setStatus(StatusNote::Kind::HostKeyUnknown, 0, result.detail);
        break;
    case FtpFailure::HostKeyChanged:
        m_state.setStatus(StatusNote::Kind::HostKeyChanged, 0, result.detail);
        break;
    default:
        m_state.setStatus(StatusNote::Kind::FtpError, 0, result.detail);
        break;
    }
    if (result.failure != FtpFailure::None && m_firstFailure.isEmpty())
        m_firstFailure = result.detail.isEmpty() ? QStringLiteral("failed") : result.detail;
    // The next file is on its way; the last one's failure is the cycle's failure.
    const bool last = result.index + 1 >= m_total;
    // A refusal that says what to do about it stays on the status line.
    const bool saysWhatToDo =
        result.failure == FtpFailure::TlsUnavailable || result.failure == FtpFailure::CertificateUntrusted ||
        result.failure == FtpFailure::HostKeyUnknown || result.failure == FtpFailure::HostKeyChanged;
    if (!last && !saysWhatToDo)
        m_state.setStatus(StatusNote::Kind::SendingFile);
    else if (last && result.failure != FtpFailure::None && !saysWhatToDo)
        m_state.setStatus(StatusNote::Kind::UploadFailed);
}

void UploadCycle::onSessionFinished() {
    m_session = nullptr;
    Q_EMIT uploadFinished(m_sent, m_total, m_firstFailure);
    if (auto done = std::exchange(m_shutdownDone, nullptr)) {
        m_shutdownDeadline.stop();
        done();
    }
}

void UploadCycle::publishForShutdown(int deadlineMs, std::function<void()> done) {
    // The pages go once more as they stand now; an upload still running is given up.
    if (FtpSession* running = std::exchange(m_session, nullptr))
        giveUp(running);
    m_shutdownDone = std::move(done);
    m_shutdownDeadline.start(deadlineMs);
    if (m_state.site().isEmpty() || !publish()) {
        m_shutdownDeadline.stop();
        if (auto d = std::exchange(m_shutdownDone, nullptr))
            d();
    }
}
