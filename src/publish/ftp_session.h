// FtpSession: one publishing run over FTP, explicit FTPS or SFTP on a CurlDriver: one login, the files
// in order, each stored under a temporary name, renamed over the page and verified by size, then QUIT.
#pragma once

#include "base/setting_types.h"
#include "publish/ftp_failure.h"
#include "publish/ftp_host_key.h"
#include "publish/ftp_rename.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class CurlDriver;
using CURL = void;

struct FtpAccount {
    QString host;
    int port = 21;
    QString user; // empty: anonymous
    QString password;
};

// A server that accepts the connection and then says nothing, or stops taking data, must cost
// bounded time and count as a failed upload. The defaults are the one place these limits are set.
struct FtpTimeouts {
    int connectSeconds = 15;  // TCP connect and the server's greeting
    int responseSeconds = 15; // any one reply of the server
    int lowSpeedSeconds = 15; // a transfer moving less than a byte a second for this long
    // The whole run, however slowly the server keeps answering. No run is without one: 0 (or less)
    // takes the default.
    static constexpr int kDefaultSessionSeconds = 120;
    int sessionSeconds = kDefaultSessionSeconds;
};

using FtpTls = TlsMode;

using FtpProtocol = PublishProtocol;

struct FtpOptions {
    FtpOptions() = default;
    FtpOptions(FtpTls tls_, QString caFile_, FtpTimeouts timeouts_)
        : tls(tls_), caFile(std::move(caFile_)), timeouts(timeouts_) {}

    FtpTls tls = FtpTls::Try;
    QString caFile; // PEM file of certificates to trust instead of the system store (self-signed server)
    FtpTimeouts timeouts;
    FtpRenameMode renameMode = FtpRenameMode::Rename; // what the server is known to need
    FtpProtocol protocol = FtpProtocol::Ftp;
    QString keyFile;         // SFTP: the private key to log in with (its passphrase, if any: the password)
    QString hostKey;         // SFTP: the server's key as "SHA256:<base64>"; empty: knownHosts decides
    QString knownHosts;      // SFTP: the known_hosts file; empty: ~/.ssh/known_hosts
    bool compression = true; // SFTP: ask the server to compress the connection (zlib)
    // Temporary files that a run which never finished left beside the pages (".NAME.tmp-*" dated
    // two days ago or earlier in the folder's listing) are deleted, once per folder in this run and
    // at most kTidyLimit in all.
    bool tidy = false;
};

struct FtpFile {
    QString localPath;
    QString remotePath; // absolute, e.g. "/wash/site1/wash.html"; missing folders are created
};

class FtpSession : public QObject {
    Q_OBJECT
public:
    FtpSession(FtpAccount account, FtpOptions options, QObject* parent = nullptr);
    // Releases whatever runs without waiting for the server and without emitting anything.
    ~FtpSession() override;
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Returns at once; the results come by signals, never from inside start(). One run at a time:
    // a start() while a run is going is ignored.
    void start(QList<FtpFile> files);
    // A check of the account instead of a publishing run: logs in, lists the absolute folder and
    // leaves. One fileFinished tells the outcome (None: listed), then finished().
    void startListing(const QString& folder);
    // Stops at once, without waiting for the server: every file not yet reported is reported
    // Aborted, then finished() follows. Nothing happens when no run is going.
    void abort();
    bool isRunning() const { return m_running; }
    // Ends the run's connections at once, so that a libcurl call that waits on the server returns
    // now; the run then fails on its own. Safe from any thread (the one that owns the session's
    // thread calls it before that thread is asked to quit).
    void interrupt();
    // What the server is known to need so far; a run starts from the options' mode.
    FtpRenameMode renameMode() const { return m_mode; }

Q_SIGNALS:
    void fileFinished(const FtpFileResult& result); // once per file, in the order given
    // Before finished(), when the run found that the server needs another mode than it started with.
    void renameModeLearned(FtpRenameMode mode);
    void finished(); // after the last fileFinished

private:
    enum class Step { None, Tidy, Sweep, Store, Place, List, Remove, Quit };
    struct Callbacks;
    friend struct Callbacks;

    // The run (ftp_session.cpp).
    void advance();
    void beginFile();
    void finishAfterCleanup(FtpFailure failure, const QString& detail);
    void finishFile(FtpFailure failure, const QString& detail);
    void failRemaining(FtpFailure failure, const QString& detail);
    bool emitResult(const FtpFileResult& result);
    void abortRun(const QString& detail);
    void announceMode();
    void endRun();
    void release();
    QString scrubbed(QString text) const;
    // Each step set up on the handle (ftp_session_steps.cpp).
    void runStep(Step step, bool retry = false);
    QByteArray urlFor(const QString& folder, const QString& name) const;
    void setUpTls();
    void noteReply(const char* data, size_t size);
    // What a step's end means (ftp_session_outcomes.cpp).
    void stepDone(CURL* easy, int code);
    void storeDone(int code);
    void placeDone(int code);
    void listDone(int code);
    void tidyDone(int code);
    bool connectionWasReused() const;
    FtpStepOutcome outcome(int code) const;
    FtpFailure classify(int code) const;
    QString detailFor(int code) const;

    FtpAccount m_account;
    FtpOptions m_options;
    struct Easy; // the easy handle of the run and what its callbacks use
    std::unique_ptr<Easy> m_easy;
    CurlDriver* m_driver = nullptr; // the run's connections; a child, so it moves with the session
    QMutex m_driverLock;            // m_driver as interrupt() sees it from another thread
    QTimer m_kick;
    QTimer m_deadline;

    QList<FtpFile> m_files;
    int m_current = 0;
    bool m_running = false;
    bool m_listingOnly = false;
    quint64 m_run = 0; // changes whenever a run starts or ends, so code after a signal knows
    Step m_step = Step::None;
    bool m_retried = false; // the current step is already the second try after a lost connection
    FtpRenameMode m_mode = FtpRenameMode::Rename;
    bool m_tempOnServer = false;   // the current file's temporary name may hold bytes on the server
    bool m_renameAccepted = false; // the server took RNFR (350) in this step: a refusal is RNTO's
    FtpFileResult m_result;
    FtpFailure m_pendingFailure = FtpFailure::None; // reported once the temporary file is removed
    QString m_pendingDetail;
    QString m_folder;   // absolute remote folder of the current file, "/" for the root
    QString m_name;     // final name of the current file
    QString m_tempName; // name the current file is stored under until it is complete
    QByteArray m_listing;
    QStringList m_tidied; // folders tidied in this run
    int m_tidyLeft = 0;   // files the run may still delete in tidying
    QStringList m_stale;  // old temporary files of the current folder, to delete
    QString m_lastReply;  // the server's last reply line in the current step
    QString m_sizeReply;  // its answer to SIZE
    bool sftp() const { return m_options.protocol == FtpProtocol::Sftp; }
    // SFTP: what known_hosts said of the server's key in this step, the key the server showed and the
    // one known for it.
    HostKeyCheck m_hostKey;
};
