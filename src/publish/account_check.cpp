// The account check: one listing-only FTP session on a worker thread.
#include "publish/account_check.h"

#include "base/wash_site.h"
#include "net/secret_texts.h"

#include <algorithm>

AccountCheck::AccountCheck(QObject* parent) : QObject(parent) {}

AccountCheck::~AccountCheck() {
    // m_session is cleared before interrupting, so the finished handler's session != m_session
    // test drops the outcome. deleteLater lets the worker thread's event loop delete the session.
    if (FtpSession* session = std::exchange(m_session, nullptr)) {
        session->interrupt();
        session->deleteLater();
    }
}

void AccountCheck::start(const FtpAccount& account, const FtpOptions& options, const QString& folder) {
    // While a session is set, a second start does nothing.
    if (m_session)
        return;
    // The worker thread is made on the first start and kept for later checks.
    if (!m_thread)
        m_thread = startWorkerThread(QStringLiteral("ftp-check"));
    auto* session = new FtpSession(account, options);
    session->moveToThread(m_thread.get());
    m_session = session;
    // The last file result is held here between the fileFinished and finished handlers, which both
    // run on this object's thread.
    auto result = std::make_shared<FtpFileResult>();
    connect(session, &FtpSession::fileFinished, this, [result](const FtpFileResult& r) { *result = r; });
    connect(session, &FtpSession::finished, this, [this, session, result] {
        session->deleteLater();
        // A session given up earlier is still deleted, but its outcome is not emitted.
        if (session != m_session)
            return;
        m_session = nullptr;
        Q_EMIT finished(*result);
    });
    // Queued, so startListing runs on the worker thread after moveToThread.
    QMetaObject::invokeMethod(
        session, [session, folder] { session->startListing(folder); }, Qt::QueuedConnection);
}

FtpOptions checkOptionsFor(const FtpSettings& ftp) {
    FtpOptions options = ftpOptionsFor(ftp);
    // A setting of 15 s becomes 10; a setting of 5 stays 5.
    options.timeouts.connectSeconds = std::min(options.timeouts.connectSeconds, 10);
    options.timeouts.responseSeconds = std::min(options.timeouts.responseSeconds, 10);
    return options;
}

QString checkFolderFor(const QString& site) {
    return wash_site::folder(site);
}

QString accountProblemText(const AccountLookup& lookup) {
    static const QString passwordField =
        QStringLiteral("в поле «Пароль» на странице «Публикация» окна ⚙ «Настройки»");
    switch (lookup.problem) {
    case AccountProblem::BadSetting:
        return lookup.settingProblem;
    case AccountProblem::NetrcExposed:
        return secret_texts::sentence(SecretStatus::Exposed, lookup.host, passwordField);
    case AccountProblem::NetrcUnreadable:
        return secret_texts::sentence(SecretStatus::Unreadable, lookup.host);
    case AccountProblem::NoPassword:
        return secret_texts::sentence(SecretStatus::NoEntry, lookup.host, passwordField);
    case AccountProblem::None:
        break;
    }
    return {};
}
