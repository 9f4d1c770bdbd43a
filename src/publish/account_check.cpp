// The account check: one listing-only FTP session on a worker thread.
#include "publish/account_check.h"

AccountCheck::AccountCheck(QObject* parent) : QObject(parent) {}

AccountCheck::~AccountCheck() {
    if (FtpSession* session = std::exchange(m_session, nullptr)) {
        session->interrupt();
        session->deleteLater();
    }
}

void AccountCheck::start(const FtpAccount& account, const FtpOptions& options, const QString& folder) {
    if (m_session)
        return;
    if (!m_thread)
        m_thread = startWorkerThread(QStringLiteral("ftp-check"));
    auto* session = new FtpSession(account, options);
    session->moveToThread(m_thread.get());
    m_session = session;
    auto result = std::make_shared<FtpFileResult>();
    connect(session, &FtpSession::fileFinished, this, [result](const FtpFileResult& r) { *result = r; });
    connect(session, &FtpSession::finished, this, [this, session, result] {
        session->deleteLater();
        if (session != m_session)
            return;
        m_session = nullptr;
        Q_EMIT finished(*result);
    });
    QMetaObject::invokeMethod(
        session, [session, folder] { session->startListing(folder); }, Qt::QueuedConnection);
}
