// FtpSession: one publishing run over FTP (a stand-in until the non-blocking session lands).
#pragma once

#include <QList>
#include <QObject>
#include <QString>

// Host, port (21 unless set) and credentials of one FTP login; an empty user logs in anonymously.
struct FtpAccount {
    QString host;
    int port = 21;
    QString user; // empty: anonymous
    QString password;
};

// Limits in seconds, handed to libcurl as its connect and server-response timeouts.
struct FtpTimeouts {
    int connectSeconds = 15;
    int responseSeconds = 15;
    int lowSpeedSeconds = 15;
};

enum class FtpTls { Off, Try, Require };
struct FtpOptions {
    FtpTls tls = FtpTls::Try;
    QString caFile;
    FtpTimeouts timeouts;
};

struct FtpFile {
    QString localPath;
    QString remotePath;
};

enum class FtpFailure {
    None,
    Unreachable,
    LoginRefused,
    TlsUnavailable,
    CertificateUntrusted,
    LocalFile,
    Transfer,
    SizeMismatch,
    Aborted,
};

// index is the file's position in the list given to start. The sizes stay −1 as run and abort fill
// them.
struct FtpFileResult {
    int index = 0;
    FtpFailure failure = FtpFailure::None;
    QString detail;
    qint64 localSize = -1;
    qint64 remoteSize = -1;
};

// start queues run. fileFinished then comes once per file in list order, or once per file as
// Aborted after abort, and finished follows.
class FtpSession : public QObject {
    Q_OBJECT
public:
    FtpSession(FtpAccount account, FtpOptions options, QObject* parent = nullptr);
    ~FtpSession() override;
    void start(QList<FtpFile> files);
    void abort();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void fileFinished(const FtpFileResult& result);
    void finished();

private:
    void run();
    FtpAccount m_account;
    FtpOptions m_options;
    QList<FtpFile> m_files;
    // True from start until run ends or abort is called.
    bool m_running = false;
};
