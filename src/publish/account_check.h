// AccountCheck: logs in with a publishing account and lists a folder on a thread of its own, for the
// settings window's check; the window's thread only hears the outcome.
#pragma once

#include "base/setting_types.h"
#include "net/worker_thread.h"
#include "publish/ftp_account.h"
#include "publish/ftp_session.h"

#include <QObject>

class AccountCheck : public QObject {
    Q_OBJECT
public:
    explicit AccountCheck(QObject* parent = nullptr);
    // A check still running is given up: its connections end at once and its outcome is not told.
    ~AccountCheck() override;

    // Returns at once; finished() tells the outcome. A check while one runs is ignored.
    void start(const FtpAccount& account, const FtpOptions& options, const QString& folder);
    bool isRunning() const { return m_session != nullptr; }

Q_SIGNALS:
    // failure None: logged in and listed the folder.
    void finished(const FtpFileResult& result);

private:
    WorkerThread m_thread;
    FtpSession* m_session = nullptr;
};

// The options a check runs with: the account's, with limits short enough that an unreachable server
// is told after seconds, not a quarter minute.
FtpOptions checkOptionsFor(const FtpSettings& ftp);
// The folder a check lists: the site's under "/wash/", or "/wash" without a site.
QString checkFolderFor(const QString& site);
// Why there is no account to check, in words for the owner, with what to do.
QString accountProblemText(const AccountLookup& lookup);
