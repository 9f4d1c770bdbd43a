// What the upload says about itself, as data: its progress and outcome through a cycle, and why an
// upload could not start. The window turns these into the status line's texts.
#pragma once

#include <QMetaType>
#include <QString>

struct UploadStatus {
    enum class Kind {
        Waiting,      // idle until the next poll
        Preparing,    // new counters are in, the upload follows
        SendingFile,  // a page is being sent
        FileSent,     // one page went out and its size matched
        FileNotSent,  // one page failed
        FilesSent,    // count: pages confirmed so far in this upload
        UploadFailed, // the third page was not confirmed
        FtpError,     // detail: the server's reply or the client's reason; for a failure of the
                      // server or the account, its words (publish_outcome.h) with what to do
        UploadBusy,   // a cycle fell due while the last upload still runs
        // The server refused to be trusted; detail: in words (publish_outcome.h), with what to do.
        TlsUnavailable, // TLS is required and the server offers none
        CertificateUntrusted,
        HostKeyUnknown, // SFTP: the words name the key the server showed, "SHA256:..."
        HostKeyChanged, // SFTP: the words name the key known and the key shown
        SiteInvalid,    // the site identifier is not one path segment; detail "refused", or empty: none set
        NetrcExposed,   // the netrc file is readable by others
        NetrcUnreadable,
        NoFtpPassword,  // detail: the FTP host
        SettingInvalid, // a value of the account cannot be used; detail: its key and why
    };
    Kind kind = Kind::Waiting;
    int count = 0;
    QString detail;

    UploadStatus() = default;
    UploadStatus(Kind k, int c = 0, QString d = QString()) : kind(k), count(c), detail(std::move(d)) {}

    friend bool operator==(const UploadStatus&, const UploadStatus&) = default;
};

Q_DECLARE_METATYPE(UploadStatus)
