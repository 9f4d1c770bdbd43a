// The upload cycle: a tick a second counts down the update period to the next poll; four ticks after
// the poll the pages are built and sent over one FTP session, never blocking the window. It knows the
// site, the period and the files it is given, and tells its progress and outcomes by signals.
#pragma once

#include "net/worker_thread.h"
#include "publish/ftp_account.h"
#include "publish/ftp_session.h"
#include "publish/upload_status.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class CertificateFetch;

// What one upload sends, in this order: the pages, whose outcomes the status line counts, then the
// files that go along with them, whose failures only the logs hear of. Names in the program folder.
struct UploadFiles {
    QStringList pages;
    QStringList companions;
    // Files whose new bytes may wait: in the cycle's own uploads, not sent while the server holds a
    // version of them that this run confirmed (they then count as confirmed), sent as any other file
    // when it holds none.
    QStringList held;
};

// A file of an upload that was not confirmed, and why (ftpFailureReason: in words when the server or
// the account failed it).
struct UploadFailure {
    QString file;
    QString reason;

    friend bool operator==(const UploadFailure&, const UploadFailure&) = default;
};

// How one upload went. A file whose bytes are those the server last confirmed in this run is not sent
// again and counts as confirmed.
struct UploadReport {
    int pages = 0;          // pages in the upload
    int pagesConfirmed = 0; // of them, confirmed
    int files = 0;          // every file, the pages included
    int filesConfirmed = 0;
    int filesSent = 0;             // files that went over the wire
    qint64 bytesSent = 0;          // their bytes, as far as the server confirmed them
    QList<UploadFailure> failures; // in the upload's order
    // Why the server or the account failed every file from some point on (a refused login or host
    // key, a server gone), in words; empty when each failed file had a reason of its own.
    QString serverFailure;
};

class UploadCycle : public QObject {
    Q_OBJECT
public:
    // The tick after the poll on which the pages are built and sent, and the one on which the
    // status line goes back to waiting.
    static constexpr int kUploadTick = 5;
    static constexpr int kIdleTick = 8;
    // A period too short to reach the upload tick is raised to this.
    static constexpr int kShortestPeriodSeconds = 10;

    // buildFiles writes the files of an upload into programFolder and says which they are.
    UploadCycle(QString programFolder, std::function<UploadFiles()> buildFiles, QObject* parent = nullptr);
    ~UploadCycle() override;

    // Where the files go: "/wash/" + site on the server. An empty site uploads nothing; refused says
    // that the configured one was not a valid name.
    void setSite(const QString& site, bool refused = false);
    // The update period in seconds as the owner chose it.
    void setPeriodSeconds(int seconds);
    // The account and options to log in with, as the settings and the netrc file give them now.
    void setAccount(const AccountLookup& account) { m_account = account; }
    void setFtpOptions(const FtpOptions& options);
    FtpOptions ftpOptions() const { return m_options; }

    // The one-second tick runs while started.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // One tick of the cycle.
    void tick();
    // SENDS_FTP: build and send now.
    void publishNow();
    // The close: build and send once more; done runs when the upload ended or the deadline passed,
    // whichever comes first (at once when nothing is to be sent).
    void publishForShutdown(int deadlineMs, std::function<void()> done);
    // Whether the cycle's next upload comes within a few seconds (it follows the cycle's own poll).
    bool uploadFollowsSoon() const {
        return isRunning() && !m_site.isEmpty() && m_ticksSincePoll < kUploadTick;
    }
    // Whether an upload is running.
    bool isUploading() const { return m_session != nullptr; }
    // Whether the server the account and site now name holds the file, as an upload of this run
    // confirmed it (some version of it; a failed upload of it since says no).
    bool serverHolds(const QString& name) const;

    // Ticks since the last poll: the poll falls due when they reach the period, the upload follows on
    // the fifth. The clock sync starts the count again.
    int ticksSincePoll() const { return m_ticksSincePoll; }
    void setTicksSincePoll(int ticks) { m_ticksSincePoll = ticks; }
    void resetTicksSincePoll() { m_ticksSincePoll = 0; }
    // The update period in seconds as the next tick takes it.
    int periodSeconds() const;

Q_SIGNALS:
    // The period ran out: poll the controller.
    void pollDue();
    // Seconds until the next poll, at every tick.
    void countdownChanged(int seconds);
    // What the status line says of the upload.
    void statusChanged(const UploadStatus& status);
    // An upload ended.
    void uploadFinished(const UploadReport& report);
    // An upload could not start (no account, no valid site): why.
    void uploadRefused(const QString& reason);
    // Uploads began to fail (with the first failure's reason), or went through again after failing.
    void failingChanged(bool failing, const QString& reason);
    // While failing, the reason came to say more: the certificate the server shows now, fetched after
    // the one the owner trusted stopped verifying.
    void failureReasonChanged(const QString& reason);
    // The server turned out to need another way of putting a page in place (ftpRenameModeNote);
    // once per change, and kept for the rest of the run.
    void serverHandling(const QString& note);

private:
    // One file of the running upload.
    struct Item {
        QString name;
        QString key;       // the server, the account and the remote path
        QByteArray digest; // of the bytes handed to the session; empty when the file could not be read
        bool page = false;
        bool send = true; // false: the server already has these bytes, or they are held back
    };

    // holding: whether UploadFiles::held may wait (the cycle's own uploads; the button and the close
    // send everything that changed).
    bool publish(bool holding = false);
    void refuse(const UploadStatus& status, const QString& reason);
    void giveUp(FtpSession* session);
    void onFileFinished(const FtpFileResult& result);
    void onSessionFinished();
    void reportSkippedUpTo(int item);
    void reportItem(int item, const FtpFileResult& result);
    void finishUpload();
    void setFailing(bool failing, const QString& reason);
    void setStatus(UploadStatus::Kind kind, int count = 0, const QString& detail = QString());
    void fetchServerCertificate();

    AccountLookup m_account;
    QString m_folder;
    std::function<UploadFiles()> m_buildFiles;
    QString m_site;
    bool m_siteRefused = false;
    int m_periodSeconds = 60;
    FtpOptions m_options;
    QString m_trustedCertificate; // the fingerprint of the certificate the owner trusted, if any
    // When that one no longer verifies: the fingerprint of the certificate the server shows instead,
    // fetched once (it is shown to the owner, never trusted here), and the fetch.
    QString m_serverCertificate;
    std::unique_ptr<CertificateFetch> m_certificateFetch;
    QString m_failingReason;
    QTimer m_timer;
    QTimer m_shutdownDeadline;
    std::function<void()> m_shutdownDone;
    // The FTP sessions run on a thread of their own: libcurl waits for a server's answer to a stored
    // page inside one blocking call, which must never hold up the window. Results come back queued.
    WorkerThread m_ftpThread;
    FtpSession* m_session = nullptr; // the running session (on m_ftpThread), or none
    int m_ticksSincePoll = 0;

    QList<Item> m_items;    // the running upload's files, in order
    QList<int> m_sentItems; // the session's files by their position in m_items
    int m_reported = 0;     // items whose outcome is in
    int m_lastPage = -1;    // position of the last page in m_items
    UploadReport m_report;
    // What the server holds, as this run last confirmed it: digest by Item::key.
    QHash<QString, QByteArray> m_confirmed;
    bool m_failing = false;
    QDateTime m_lastTidy; // when an upload last tidied the server's folder
};

Q_DECLARE_METATYPE(UploadReport)
