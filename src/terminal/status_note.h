// What the status line says, as data: the upload's progress, or a note on a command that could not
// be carried out. The terminal sets it; the window alone turns it into words.
#pragma once

#include "publish/upload_status.h"

#include <QString>

struct StatusNote {
    enum class Kind {
        Upload,         // the upload's own status
        TimersInvalid,  // a timer is not a whole number 0..255
        TariffRefused,  // the typed tariff is no number; the last accepted one stays in force
        ResetRefused,   // the operator's reset was not sent: no fresh count before it; detail: the port
        NotConnected,   // a command needs the converter
        NoPortChosen,   // connect without a port name
        PortMissing,    // detail: the port
        PortOpenFailed, // detail: the port
        PortForbidden,  // the port is there but closed to this user; detail: the port
        SetupNeeded,    // no site identifier and no saved port: the settings are still to be made
    };
    Kind kind = Kind::Upload;
    UploadStatus upload; // while kind is Upload
    QString detail;

    StatusNote() = default;
    StatusNote(const UploadStatus& status) : upload(status) {}
    explicit StatusNote(Kind k, const QString& d = QString()) : kind(k), detail(d) {}
    bool isUpload(UploadStatus::Kind k) const { return kind == Kind::Upload && upload.kind == k; }

    friend bool operator==(const StatusNote&, const StatusNote&) = default;
};
