// How a stored file takes the page's name, and what a server that refuses the rename is served
// instead. A server that refuses one way is served the next way for the rest of the program's run, so
// that later uploads cost no refused round trips.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

enum class FtpRenameMode {
    Rename,           // renamed over the old page: the page is replaced at once (the default)
    DeleteThenRename, // the old page deleted, then renamed: missing for a moment, never half-written
    Straight,         // stored onto the page itself: the server renames nothing
};

// One line for the journal on how the server is served in this mode.
QString ftpRenameModeNote(FtpRenameMode mode);

// The commands that put the stored temporary file in the page's place, in order; none when the mode
// stores straight onto the page.
QList<QByteArray> placeCommands(FtpRenameMode mode, bool sftp, const QString& tempPath,
                                const QString& finalPath);

// What the server's answer to the place commands says of the rename.
struct RenameAnswer {
    bool quoteFailed = false;  // a place command failed (CURLE_QUOTE_ERROR)
    bool tempOnServer = false; // the temporary file is there
    bool sftp = false;
    bool renameAccepted = false; // FTP: the server took RNFR (350) in this step, so a refusal is RNTO's
    QString lastReply;           // the server's last reply line
};

// Whether the server will not give the temporary file the page's name (and may take another way).
bool renameWasRefused(const RenameAnswer& answer);

// The way to try after a refused rename: a server on a Windows file system refuses to rename onto an
// existing file, so the old page goes first; one that refuses even that gets the page stored straight
// onto its name. Straight has none after it.
FtpRenameMode renameModeAfterRefusal(FtpRenameMode mode);
