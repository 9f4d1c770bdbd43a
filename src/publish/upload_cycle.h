// The upload cycle: a tick a second counts down the update period to the next poll; four ticks after
// the poll the pages are built and sent over one FTP session, never blocking the window.
#pragma once

#include "posts/wash_state.h"
#include "publish/ftp_session.h"
#include "publish/worker_thread.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class Settings;

class UploadCycle : public QObject {
    Q_OBJECT
public:
    // The tick after the poll on which the pages are built and sent, and the one on which the
    // status line goes back to waiting.
    static constexpr int kUploadTick = 5;
    static constexpr int kIdleTick = 8;
    // A period too short to reach the upload tick is raised to this.
    static constexpr int kShortestPeriodSeconds = 10;
    // The pages of one upload, in their order, and what else goes with them.
    static const QStringList& pageFiles();

    // buildPages writes the page files into programFolder and returns the names to send, in order.
    UploadCycle(WashState& state, const Settings& settings, QString programFolder,
                std::function<QStringList()> buildPages, QObject* parent = nullptr);
    ~UploadCycle() override;

    // The one-second tick runs while started.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    QTimer& timer() { return m_timer; }

    // One tick of the cycle.
    void tick();
    // SENDS_FTP: build and send now.
    void publishNow();
    // The close: build and send once more; done runs when the upload ended or the deadline passed,
    // whichever comes first (at once when nothing is to be sent).
    void publishForShutdown(int deadlineMs, std::function<void()> done);
    // Whether the cycle's next upload comes within a few seconds (it follows the cycle's own poll).
    bool uploadFollowsSoon() const {
        return isRunning() && !m_state.site().isEmpty() && m_seconds < kUploadTick;
    }
    // Whether an upload is running.
    bool isUploading() const { return m_session != nullptr; }

    // The seconds counter: ticks since the last poll. The clock sync resets it.
    void resetSeconds() { m_seconds = 0; }
    int seconds() const { return m_seconds; }
    void setSeconds(int s) { m_seconds = s; }
    // The update period in seconds as the next tick takes it.
    int periodSeconds() const;

    void setFtpOptions(const FtpOptions& options) { m_options = options; }
    FtpOptions ftpOptions() const { return m_options; }
    int sentFiles() const { return m_sent; }

Q_SIGNALS:
    // The period ran out: poll the controller.
    void pollDue();
    // An upload ended: how many files were confirmed of how many, and why the first failure failed.
    void uploadFinished(int sent, int total, const QString& failure);
    // An upload could not start (no account, no valid site): why.
    void uploadRefused(const QString& reason);
    // The server turned out to need another way of putting a page in place (ftpRenameModeNote);
    // once per change, and kept for the rest of the run.
    void serverHandling(const QString& note);

private:
    bool publish();
    void giveUp(FtpSession* session);
    void onFileFinished(const FtpFileResult& result);
    void onSessionFinished();

    WashState& m_state;
    const Settings& m_settings;
    QString m_folder;
    std::function<QStringList()> m_buildPages;
    FtpOptions m_options;
    QTimer m_timer;
    QTimer m_shutdownDeadline;
    std::function<void()> m_shutdownDone;
    // The FTP sessions run on a thread of their own: libcurl waits for a server's answer to a stored
    // page inside one blocking call, which must never hold up the window. Results come back queued.
    WorkerThread m_ftpThread;
    FtpSession* m_session = nullptr; // the running session (on m_ftpThread), or none
    int m_seconds = 0;
    int m_sent = 0;
    int m_total = 0;
    QString m_firstFailure;
    QDateTime m_lastTidy; // when an upload last tidied the server's folder
};
