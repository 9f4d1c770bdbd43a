// Reading one line of an FTP LIST reply: the size check falls back on the folder's listing when a
// server does not answer SIZE, and servers list in several forms.
#pragma once

#include <QDate>
#include <QString>
#include <optional>

struct FtpListingEntry {
    QString name;
    qint64 size = -1;
    bool isDirectory = false;
    QDate date; // the day the line gives, in the server's own time; invalid when it cannot be told
};

// The entry of one listing line in the common forms: Unix "ls -l" with or without the group column
// (month-day-time or ISO dates), DOS/IIS ("01-31-24  10:00AM  1234 name", "<DIR>" for folders) and
// MLSD-style facts ("type=file;size=1234; name"). Names may hold blanks; a symbolic link's
// " -> target" is not part of its name. Nothing for "total" lines and lines of no known form.
// A Unix line without a year ("Dec 13 08:47") is of the last twelve months as of today; month names
// are read in English only (another language's leave the date unknown).
std::optional<FtpListingEntry> parseFtpListingLine(const QString& line,
                                                   const QDate& today = QDate::currentDate());
