// The upload cycle and its uploads.
#include "publish/upload_cycle.h"

#include "base/program_folder.h"
#include "base/wash_site.h"
#include "publish/ftp_account.h"
#include "publish/publish_outcome.h"
#include "publish/server_certificate.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>

namespace {

// The digest of a file's bytes; empty when it cannot be read (the session then reports why).
QByteArray fileDigest(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result();
}

// Who the server is to the run's record of what it holds: the account's user, host and port.
QString serverKey(const FtpAccount& account) {
    return account.user + u'@' + account.host + u':' + QString::number(account.port);
}

QString remotePath(const QString& site, const QString& name) {
    return wash_site::file(site, name);
}

// A failure of the server or the account: the status line keeps saying it in words, with what to do,
// instead of the upload's failure.
bool saysWhyItself(FtpFailure failure) {
    return isSessionFailure(failure) && failure != FtpFailure::Aborted;
}

} // namespace

UploadCycle::UploadCycle(QString programFolder, std::function<UploadFiles()> buildFiles, QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)), m_buildFiles(std::move(buildFiles)) {
    qRegisterMetaType<UploadStatus>();
    qRegisterMetaType<UploadReport>();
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

void UploadCycle::setFtpOptions(const FtpOptions& options) {
    m_options = options;
    m_trustedCertificate = trustedFingerprint(options.caFile);
    m_serverCertificate.clear();
}

void UploadCycle::fetchServerCertificate() {
    if (!m_serverCertificate.isEmpty() || !m_account.account ||
        (m_certificateFetch && m_certificateFetch->isRunning()))
        return;
    if (!m_certificateFetch) {
        m_certificateFetch = std::make_unique<CertificateFetch>();
        connect(m_certificateFetch.get(), &CertificateFetch::finished, this,
                [this](const ServerCertificate& c) {
                    if (c.sha256.isEmpty() || m_trustedCertificate.isEmpty())
                        return;
                    // The next upload's words carry it, and through them the status line and the alert.
                    m_serverCertificate = c.sha256;
                });
    }
    m_certificateFetch->start(m_account.account->host, m_account.account->port,
                              std::max(1, m_options.timeouts.connectSeconds));
}

void UploadCycle::setSite(const QString& site, bool refused) {
    m_site = site;
    m_siteRefused = refused;
}

void UploadCycle::setPeriodSeconds(int seconds) {
    m_periodSeconds = seconds;
}

void UploadCycle::giveUp(FtpSession* session) {
    // The connections end at once, from here: the thread may be inside a call that waits on the
    // server; the abort then reports what is left, and the results no longer count. What the server
    // now holds of the files still out is not known.
    for (int k = 0; k < m_sentItems.size(); ++k) {
        if (m_sentItems[k] >= m_reported)
            m_confirmed.remove(m_items[m_sentItems[k]].key);
    }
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
    return std::max(kShortestPeriodSeconds, m_periodSeconds);
}

void UploadCycle::setStatus(UploadStatus::Kind kind, int count, const QString& detail) {
    Q_EMIT statusChanged(UploadStatus{kind, count, detail});
}

void UploadCycle::tick() {
    const int period = periodSeconds();
    if (m_ticksSincePoll >= period) {
        Q_EMIT pollDue();
        m_ticksSincePoll = 0;
    }
    ++m_ticksSincePoll;
    Q_EMIT countdownChanged(period - m_ticksSincePoll + 1);
    if (m_ticksSincePoll == kUploadTick && !m_site.isEmpty()) {
        if (isUploading())
            setStatus(UploadStatus::Kind::UploadBusy);
        else
            publish(true);
    }
    if (m_ticksSincePoll == kIdleTick && !isUploading())
        setStatus(UploadStatus::Kind::Waiting);
}

void UploadCycle::publishNow() {
    if (isUploading()) {
        setStatus(UploadStatus::Kind::UploadBusy);
        return;
    }
    publish();
}

void UploadCycle::refuse(const UploadStatus& status, const QString& reason) {
    Q_EMIT statusChanged(status);
    Q_EMIT uploadRefused(reason);
    setFailing(true, reason);
}

bool UploadCycle::publish(bool holding) {
    using K = UploadStatus::Kind;
    // The identifier becomes a folder name on the server: without a valid one nothing goes out,
    // least of all into the folder every installation shares.
    if (m_site.isEmpty() || m_siteRefused) {
        refuse({K::SiteInvalid, 0, m_siteRefused ? QStringLiteral("refused") : QString()},
               QStringLiteral("site identifier"));
        return false;
    }
    const UploadFiles files = m_buildFiles ? m_buildFiles() : UploadFiles{};
    // No password to offer: refused logins would only hide the reason.
    const AccountLookup& lookup = m_account;
    if (!lookup.account) {
        switch (lookup.problem) {
        case AccountProblem::BadSetting:
            refuse({K::SettingInvalid, 0, lookup.settingProblem}, QStringLiteral("FTP account"));
            break;
        case AccountProblem::NetrcExposed:
            refuse({K::NetrcExposed}, QStringLiteral("FTP account"));
            break;
        case AccountProblem::NetrcUnreadable:
            refuse({K::NetrcUnreadable}, QStringLiteral("FTP account"));
            break;
        default:
            refuse({K::NoFtpPassword, 0, lookup.host}, QStringLiteral("FTP account"));
            break;
        }
        return false;
    }
    const FtpAccount& account = *lookup.account;
    const QString server = serverKey(account);
    m_items.clear();
    m_sentItems.clear();
    QList<FtpFile> toSend;
    const QStringList names = files.pages + files.companions;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString local = inFolder(m_folder, names[i]);
        const QString remote = remotePath(m_site, names[i]);
        Item item{names[i], server + remote, fileDigest(local), i < files.pages.size(), true};
        // Bytes the server already holds need not go again.
        const auto confirmed = m_confirmed.constFind(item.key);
        item.send = item.digest.isEmpty() || confirmed == m_confirmed.cend() ||
                    (*confirmed != item.digest && !(holding && files.held.contains(names[i])));
        if (item.send) {
            m_sentItems.append(int(i));
            toSend.append({local, remote});
        }
        m_items.append(item);
    }
    m_reported = 0;
    m_lastPage = int(files.pages.size()) - 1;
    m_report = UploadReport{};
    m_report.pages = int(files.pages.size());
    m_report.files = int(names.size());
    setStatus(K::SendingFile);
    // A session runs even when nothing is to be sent: it then opens no connection, and its end comes
    // from the event loop as every upload's does, never from inside this call.
    if (!m_ftpThread)
        m_ftpThread = startWorkerThread(QStringLiteral("ftp"));
    // The first upload of a run, and one a day after it, also clears away the temporary files that a
    // run which never finished left beside the pages.
    FtpOptions options = m_options;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    options.tidy = !m_lastTidy.isValid() || m_lastTidy.secsTo(now) >= 24 * 3600;
    if (options.tidy)
        m_lastTidy = now;
    auto* session = new FtpSession(account, options);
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
        session, [session, toSend] { session->start(toSend); }, Qt::QueuedConnection);
    return true;
}

bool UploadCycle::serverHolds(const QString& name) const {
    if (!m_account.account || m_site.isEmpty() || m_siteRefused)
        return false;
    return m_confirmed.contains(serverKey(*m_account.account) + remotePath(m_site, name));
}

void UploadCycle::onFileFinished(const FtpFileResult& result) {
    if (result.index < 0 || result.index >= m_sentItems.size())
        return;
    const int item = m_sentItems[result.index];
    reportSkippedUpTo(item);
    reportItem(item, result);
}

void UploadCycle::reportSkippedUpTo(int item) {
    while (m_reported < item && m_reported < m_items.size()) {
        const int i = m_reported;
        FtpFileResult result;
        if (m_items[i].send) { // a session that ended without reporting it: not confirmed
            result.failure = FtpFailure::Aborted;
            result.detail = QStringLiteral("no result");
        }
        reportItem(i, result);
    }
}

void UploadCycle::reportItem(int item, const FtpFileResult& result) {
    using K = UploadStatus::Kind;
    const FtpFailure failure = result.failure;
    const QString& detail = result.detail;
    OutcomeContext upload;
    upload.trustedCertificate = m_trustedCertificate;
    upload.serverCertificate = m_serverCertificate;
    m_reported = item + 1;
    const Item& it = m_items[item];
    if (failure == FtpFailure::CertificateUntrusted && !m_trustedCertificate.isEmpty())
        fetchServerCertificate();
    else if (failure == FtpFailure::None && it.send)
        m_serverCertificate.clear(); // a file went up: the server verified (a held-back file says nothing)
    if (failure == FtpFailure::None) {
        ++m_report.filesConfirmed;
        // A file held back keeps the record of the bytes the server has, not of those it waits with.
        if (it.send) {
            m_confirmed.insert(it.key, it.digest);
            ++m_report.filesSent;
            m_report.bytesSent += std::max<qint64>(0, result.localSize);
        }
    } else {
        m_confirmed.remove(it.key);
        const QString reason = ftpFailureReason(result, upload);
        m_report.failures.append({it.name, reason.isEmpty() ? QStringLiteral("failed") : reason});
        if (isSessionFailure(failure) && m_report.serverFailure.isEmpty())
            m_report.serverFailure = m_report.failures.last().reason;
    }
    // The files that go along with the pages are not the status line's business.
    if (!it.page)
        return;
    switch (failure) {
    case FtpFailure::None:
        ++m_report.pagesConfirmed;
        setStatus(K::FilesSent, m_report.pagesConfirmed);
        break;
    case FtpFailure::Transfer:
    case FtpFailure::LocalFile:
    case FtpFailure::SizeMismatch:
        setStatus(K::FileNotSent, 0, detail);
        break;
    // The server's or the account's failure, in the words of the outcomes' table.
    case FtpFailure::TlsUnavailable:
        setStatus(K::TlsUnavailable, 0, ftpFailureReason(result, upload));
        break;
    case FtpFailure::CertificateUntrusted:
        setStatus(K::CertificateUntrusted, 0, ftpFailureReason(result, upload));
        break;
    case FtpFailure::HostKeyUnknown:
        setStatus(K::HostKeyUnknown, 0, ftpFailureReason(result, upload));
        break;
    case FtpFailure::HostKeyChanged:
        setStatus(K::HostKeyChanged, 0, ftpFailureReason(result, upload));
        break;
    default:
        setStatus(K::FtpError, 0, saysWhyItself(failure) ? ftpFailureReason(result, upload) : detail);
        break;
    }
    // The next page is on its way; the last one's failure is the upload's failure.
    if (item < m_lastPage && !saysWhyItself(failure))
        setStatus(K::SendingFile);
    else if (item == m_lastPage && failure != FtpFailure::None && !saysWhyItself(failure))
        setStatus(K::UploadFailed);
}

void UploadCycle::onSessionFinished() {
    m_session = nullptr;
    reportSkippedUpTo(int(m_items.size()));
    finishUpload();
}

void UploadCycle::finishUpload() {
    const UploadReport report = m_report;
    Q_EMIT uploadFinished(report);
    // The server's failure is the upload's, whichever file it struck first.
    if (report.failures.isEmpty())
        setFailing(false, QString());
    else if (!report.serverFailure.isEmpty())
        setFailing(true, report.serverFailure);
    else
        setFailing(true,
                   report.failures.first().file + QStringLiteral(": ") + report.failures.first().reason);
    if (auto done = std::exchange(m_shutdownDone, nullptr)) {
        m_shutdownDeadline.stop();
        done();
    }
}

void UploadCycle::setFailing(bool failing, const QString& reason) {
    if (m_failing == failing) {
        if (failing && reason != m_failingReason)
            Q_EMIT failureReasonChanged(m_failingReason = reason);
        return;
    }
    m_failing = failing;
    m_failingReason = failing ? reason : QString();
    Q_EMIT failingChanged(failing, reason);
}

void UploadCycle::publishForShutdown(int deadlineMs, std::function<void()> done) {
    // The pages go once more as they stand now; an upload still running is given up.
    if (FtpSession* running = std::exchange(m_session, nullptr))
        giveUp(running);
    m_shutdownDone = std::move(done);
    m_shutdownDeadline.start(deadlineMs);
    if (m_site.isEmpty() || !publish()) {
        m_shutdownDeadline.stop();
        if (auto d = std::exchange(m_shutdownDone, nullptr))
            d();
    }
}
