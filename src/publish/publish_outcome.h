// What reaching the publishing server came to, told to the owner: every outcome of an account check
// and of an upload, each with a sentence and the next step, in one table. The settings window's check,
// `washterm --check`, the main window's status line, the error log and the alerts all take their
// words from here.
#pragma once

#include "publish/ftp_failure.h"

#include <QString>

enum class PublishOutcome {
    Passed,               // logged in, folder read; the connection is not encrypted
    PassedTls,            // the same over TLS, the certificate verified
    PassedSsh,            // the same over SFTP (SSH encrypts always)
    HostKeyUnknown,       // SFTP: a host key nobody has confirmed yet
    HostKeyChanged,       // SFTP: another key than the one confirmed
    CertificateUntrusted, // self-signed, or of an issuer the system does not know
    CertificateExpired,   // past its validity (or not yet valid)
    CertificateWrongHost, // made out for another host name
    CertificateChanged,   // the one the owner trusted is no longer the server's
    TlsRequired,          // TLS is off and the server takes no login without it
    TlsUnavailable,       // TLS is required here and the server offers none
    LoginRefused,         // user name or password refused
    Unreachable,          // no connection: no such host, refused, no route
    Timeout,              // the server did not answer in time
    FolderUnreadable,     // check: logged in, the folder cannot be listed
    FolderNotWritable,    // upload: the server refused to write into the folder
    LocalFile,            // a page could not be read on this computer
    SizeMismatch,         // the page on the server is not the size sent
    Aborted,              // ended before it finished
    Failed,               // any other refusal: the server's own words tell it
};

// What the outcome's texts are told about where it happened.
struct OutcomeContext {
    QString where;      // "host:port"; empty: not named
    QString folder;     // the folder checked or written; empty: not named
    bool sftp = false;  // the account speaks SFTP
    bool check = false; // an account check (a listing) rather than an upload
    // The SHA-256 fingerprint of the certificate the owner trusted for this account (its CA file is
    // one the settings window kept); empty: none.
    QString trustedCertificate;
    // When that one no longer verifies: the fingerprint of the certificate the server shows now, once
    // it was fetched; empty: not known.
    QString serverCertificate;
};

// The outcome of one file's (or a check's) result: the failure's class refined by what the server or
// the TLS library said (an expired certificate, a login refused for want of TLS, a timeout).
PublishOutcome publishOutcome(const FtpFileResult& result, const OutcomeContext& context);

// The table: what happened, and what to do about it (empty when nothing needs doing). Neither ends in
// a full stop. The fingerprints of a host key come from the result.
struct OutcomeWords {
    QString sentence;
    QString nextStep;
};
OutcomeWords outcomeWords(PublishOutcome outcome, const OutcomeContext& context,
                          const FtpFileResult& result = FtpFileResult());

// The sentence with the server's own words after a colon, then the next step: "…: 530 Login
// incorrect. Проверьте …". For the check's result, the logs and the alerts.
QString outcomeMessage(const FtpFileResult& result, const OutcomeContext& context);

// The sentence and the next step without the server's words: for an outcome the program found out
// itself (a fetched certificate refused).
QString outcomeAdvice(PublishOutcome outcome, const OutcomeContext& context);

// ftpFailureReason with what the upload knows of the account (the certificate the owner trusted).
QString ftpFailureReason(const FtpFileResult& result, const OutcomeContext& context);

// "Passed", "HostKeyUnknown", ...: for tests and logs.
QString publishOutcomeName(PublishOutcome outcome);
