// Status line texts.
#include "window/status_texts.h"

namespace texts {

// Each kind of upload status maps to its fixed text from status_texts.h; only some kinds add the
// status's count or detail to it.
QString uploadText(const UploadStatus& status) {
    using K = UploadStatus::Kind;
    switch (status.kind) {
    case K::Waiting:
        return waiting;
    case K::Preparing:
        return preparing;
    case K::SendingFile:
        return sendingFile;
    case K::FileSent:
        return sendDone;
    case K::FilesSent:
        // The count follows the text after a space: a count of 3 gives "Отправка завершена 3".
        return sendDone + u' ' + QString::number(status.count);
    case K::FileNotSent:
        return fileNotSent;
    case K::UploadFailed:
        return sendFailed;
    case K::FtpError:
        // An empty detail is replaced by a fixed "the server did not answer" phrase, so the prefix
        // never ends bare.
        return ftpError + (status.detail.isEmpty() ? QStringLiteral("сервер не ответил") : status.detail);
    case K::UploadBusy:
        return uploadBusy;
    // The server's refusal is told in the words of the outcomes' table, which the status carries.
    case K::TlsUnavailable:
    case K::CertificateUntrusted:
    case K::HostKeyUnknown:
    case K::HostKeyChanged:
        return status.detail;
    case K::SiteInvalid:
        // The detail only picks the text and is never shown: an empty one gives noSite, any other
        // gives badSite.
        return status.detail.isEmpty() ? noSite : badSite;
    case K::NetrcExposed:
        return netrcExposed;
    case K::NetrcUnreadable:
        return netrcUnreadable;
    case K::SettingInvalid:
        return settingInvalid.arg(status.detail);
    case K::NoFtpPassword:
        return noFtpPassword.arg(status.detail);
    }
    // Reached only for a kind value that no case names; the status line then gets an empty string.
    return {};
}

// Upload notes go through uploadText; the three port notes fill %1 with note.detail, and the other
// kinds carry no detail.
QString statusText(const StatusNote& note) {
    using K = StatusNote::Kind;
    switch (note.kind) {
    case K::Upload:
        return uploadText(note.upload);
    case K::TimersInvalid:
        return badTimers;
    case K::TariffRefused:
        return tariffRefused;
    case K::ResetRefused:
        return resetRefused;
    case K::NotConnected:
        return notConnected;
    case K::NoPortChosen:
        return noPortChosen;
    case K::PortMissing:
        return portMissing.arg(note.detail);
    case K::PortOpenFailed:
        return portOpenFailed.arg(note.detail);
    case K::PortForbidden:
        return portForbidden.arg(note.detail);
    case K::SetupNeeded:
        return setupNeeded;
    }
    return {};
}

} // namespace texts
