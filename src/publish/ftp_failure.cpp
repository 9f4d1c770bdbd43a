// The classes of FTP failure: libcurl's results and the server's replies sorted into what the status
// line and the logs tell.
#include "publish/ftp_failure.h"

#include "publish/ftp_host_key.h"
#include "publish/ftp_remote_path.h"

#include <curl/curl.h>

// Each enumerator is spelled as it is declared, so a log line names the class exactly; the empty
// string after the switch is reached only for a value outside the enumeration.
QString ftpFailureName(FtpFailure failure) {
    switch (failure) {
    case FtpFailure::None:
        return QStringLiteral("None");
    case FtpFailure::Unreachable:
        return QStringLiteral("Unreachable");
    case FtpFailure::LoginRefused:
        return QStringLiteral("LoginRefused");
    case FtpFailure::TlsUnavailable:
        return QStringLiteral("TlsUnavailable");
    case FtpFailure::CertificateUntrusted:
        return QStringLiteral("CertificateUntrusted");
    case FtpFailure::HostKeyUnknown:
        return QStringLiteral("HostKeyUnknown");
    case FtpFailure::HostKeyChanged:
        return QStringLiteral("HostKeyChanged");
    case FtpFailure::LocalFile:
        return QStringLiteral("LocalFile");
    case FtpFailure::Transfer:
        return QStringLiteral("Transfer");
    case FtpFailure::SizeMismatch:
        return QStringLiteral("SizeMismatch");
    case FtpFailure::Aborted:
        return QStringLiteral("Aborted");
    }
    return QString();
}

// None, LocalFile, Transfer and SizeMismatch return false because they concern one file (or no
// failure), so the session may go on to the next file; every other class, Aborted included,
// returns true.
bool isSessionFailure(FtpFailure f) {
    return f == FtpFailure::Unreachable || f == FtpFailure::LoginRefused || f == FtpFailure::TlsUnavailable ||
           f == FtpFailure::CertificateUntrusted || f == FtpFailure::HostKeyUnknown ||
           f == FtpFailure::HostKeyChanged || f == FtpFailure::Aborted;
}

// Some codes can come from connecting or from a later command, and loggedIn picks between them:
// CURLE_OPERATION_TIMEDOUT on a fresh connection that never logged in is Unreachable, while on a
// connection that had logged in it is Transfer.
FtpFailure classifyStep(const FtpStepOutcome& step) {
    // A reused connection had its login before this step; a timeout there is a transfer's.
    const bool loggedIn = step.loggedIn;
    switch (CURLcode(step.code)) {
    case CURLE_OK:
        return FtpFailure::None;
    case CURLE_LOGIN_DENIED:
        return FtpFailure::LoginRefused;
    case CURLE_USE_SSL_FAILED:
        return FtpFailure::TlsUnavailable;
    case CURLE_SSL_CONNECT_ERROR:
        return loggedIn ? FtpFailure::Transfer : FtpFailure::TlsUnavailable;
    case CURLE_PEER_FAILED_VERIFICATION:
        // For SFTP the match decides: CURLKHMATCH_MISSING is an unknown key, and any other value,
        // including -1 when known_hosts was not asked because the settings held a fingerprint, is
        // a changed key.
        if (step.sftp)
            return step.hostKeyMatch == CURLKHMATCH_MISSING ? FtpFailure::HostKeyUnknown
                                                            : FtpFailure::HostKeyChanged;
        return FtpFailure::CertificateUntrusted;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return FtpFailure::CertificateUntrusted;
    case CURLE_ABORTED_BY_CALLBACK:
        return FtpFailure::Aborted;
    case CURLE_READ_ERROR:
        return FtpFailure::LocalFile;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return FtpFailure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return loggedIn ? FtpFailure::Transfer : FtpFailure::Unreachable;
    // Any code not listed above, such as a refused quote command, is taken as a failure of this
    // file alone.
    default:
        return FtpFailure::Transfer;
    }
}

// libcurl's error buffer is used, or libcurl's text for the code when the buffer is empty; a reply
// starting with 4 or 5 overrides it. For example, lastReply "550 Permission denied" is returned as
// is, while "226 Transfer complete" with buffer "Connection reset" gives "Connection reset".
QString stepDetail(const FtpStepOutcome& step) {
    if (step.code == CURLE_PEER_FAILED_VERIFICATION && step.sftp)
        return shownHostKey(step.hostKeyShown, step.curlError);
    const QString reason =
        (step.curlError.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(step.code)))
                                  : step.curlError)
            .trimmed();
    const bool refusal = step.lastReply.startsWith(u'4') || step.lastReply.startsWith(u'5');
    if (refusal || reason.isEmpty())
        return step.lastReply;
    return reason;
}

// The password is masked before control characters are written out, so a password holding one
// still matches the text; an empty password has nothing to mask.
QString scrubbedOf(QString text, const QString& password) {
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("***"), Qt::CaseInsensitive);
    return withControlsShown(text);
}
