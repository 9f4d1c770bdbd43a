// AccountCheck: logs in with a publishing account and lists a folder on a thread of its own, for the
// settings window's check; the window's thread only hears the outcome.
#pragma once

#include "net/worker_thread.h"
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
