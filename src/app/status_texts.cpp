// Status line texts.
#include "app/status_texts.h"

namespace texts {

// Turns a status note into the status-line text. Most kinds give a fixed text from this namespace;
// FilesSent, FtpError, NoFtpPassword and the three port kinds also use the note's count or detail,
// and SiteInvalid uses the detail only to choose between two texts.
QString statusText(const StatusNote& note) {
    using K = StatusNote::Kind;
    switch (note.kind) {
    case K::Waiting:
        return waiting;
    case K::Preparing:
        return preparing;
    case K::SendingFile:
        return sendingFile;
    case K::FileSent:
        return sendDone;
    case K::FilesSent:
        // The count follows the send-done text after one space, so a count of 3 gives that text, a
        // space and "3".
        return sendDone + u' ' + QString::number(note.count);
    case K::FileNotSent:
        return fileNotSent;
    case K::UploadFailed:
        return sendFailed;
    case K::FtpError:
        // An empty detail is replaced by a fixed phrase, so the FTP error text always has
        // something after its prefix.
        return ftpError + (note.detail.isEmpty() ? QStringLiteral("сервер не ответил") : note.detail);
    case K::UploadBusy:
        return uploadBusy;
    case K::TlsUnavailable:
        return tlsUnavailable;
    case K::CertificateUntrusted:
        return certificateUntrusted;
    case K::SiteInvalid:
        // The detail itself is not shown here: empty gives the no-site text, anything else gives
        // the bad-site text.
        return note.detail.isEmpty() ? noSite : badSite;
    case K::NetrcExposed:
        return netrcExposed;
    case K::NetrcUnreadable:
        return netrcUnreadable;
    case K::NoFtpPassword:
        return noFtpPassword + note.detail;
    case K::TimersInvalid:
        return badTimers;
    case K::ResetRefused:
        return resetRefused;
    case K::NotConnected:
        return notConnected;
    case K::NoPortChosen:
        return noPortChosen;
    case K::PortMissing:
        // arg() puts the detail into the text's lowest-numbered placeholder; the same holds for
        // the two port texts below.
        return portMissing.arg(note.detail);
    case K::PortOpenFailed:
        return portOpenFailed.arg(note.detail);
    case K::PortForbidden:
        return portForbidden.arg(note.detail);
    case K::SetupNeeded:
        return setupNeeded;
    }
    // Reached only for a kind value outside the listed cases, and then the text is empty.
    return {};
}

} // namespace texts
