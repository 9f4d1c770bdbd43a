// Why a file of an FTP session was not published: the classes of failure, a file's result, and how
// one step's libcurl result and the server's last reply are sorted into them and told.
#pragma once

#include <QMetaType>
#include <QString>

enum class FtpFailure {
    None,                 // stored, renamed over the final name, and the final name's size is the local size
    Unreachable,          // no connection: refused, timed out, no such host, no greeting
    LoginRefused,         // the server refused the login
    TlsUnavailable,       // TLS=require and the server offers no TLS, or TLS could not be set up
    CertificateUntrusted, // the certificate or the host name does not verify
    HostKeyUnknown,       // SFTP: the server's host key is neither in known_hosts nor the HostKey
    HostKeyChanged,       // SFTP: the server's host key differs from the one known for it
    LocalFile,            // the local file cannot be read
    Transfer,             // the folder, STOR or the rename failed (the old page stays)
    SizeMismatch,         // stored and renamed, but the final name's remote size differs
    Aborted,              // abort() or the session's deadline
};

// "None", "Unreachable", ...: for logs and test messages.
QString ftpFailureName(FtpFailure failure);

// A failure of the server or the account rather than of one file: every later file of the session
// would fail the same way.
bool isSessionFailure(FtpFailure failure);

struct FtpFileResult {
    int index = 0; // position in the list given to start()
    FtpFailure failure = FtpFailure::None;
    QString detail; // the server's last reply line or libcurl's reason; never holds the password. For
                    // HostKeyUnknown and HostKeyChanged: the key the server showed, "SHA256:<base64>"
    // HostKeyChanged: the key known for the server, "SHA256:<base64>", when it can be told.
    QString knownKey;
    // HostKeyUnknown and HostKeyChanged: the kind of key the server showed ("ssh-ed25519"), when told.
    QString keyType;
    qint64 localSize = -1;
    qint64 remoteSize = -1;
    bool secured = false; // the control connection went over TLS (the server accepted AUTH TLS)
};

// Why the file was not published, in words for the owner (publish_outcome.h's table): what is wrong,
// the server's words after a colon, and what to do; a refusal of the file alone that the table cannot
// tell better is the server's words alone.
QString ftpFailureReason(const FtpFileResult& result);

Q_DECLARE_METATYPE(FtpFileResult)

// What one step of a session left to judge it by.
struct FtpStepOutcome {
    int code = 0; // the step's CURLcode
    bool sftp = false;
    bool loggedIn = false; // the step's connection had logged in (this step or an earlier one)
    int hostKeyMatch = -1; // SFTP: what known_hosts said of the server's key (a curl_khmatch; -1: not asked)
    QString hostKeyShown;  // SFTP: the key the server showed, "SHA256:<base64>", when known_hosts was asked
    QString curlError;     // libcurl's error buffer
    QString lastReply;     // the server's last reply line
};

FtpFailure classifyStep(const FtpStepOutcome& step);
// The server's refusal, or libcurl's reason; for a host key refused, the key the server showed.
// Not yet scrubbed of the password.
QString stepDetail(const FtpStepOutcome& step);
// text with the password masked wherever it shows (a server may quote it back in its refusal), and
// its control characters written out (it goes into log lines and messages).
QString scrubbedOf(QString text, const QString& password);
