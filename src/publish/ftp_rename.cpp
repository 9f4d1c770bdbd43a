// The ways a stored page takes its name on the server.
#include "publish/ftp_rename.h"

#include "publish/ftp_remote_path.h"

QString ftpRenameModeNote(FtpRenameMode mode) {
    switch (mode) {
    case FtpRenameMode::Rename:
        return QStringLiteral("the server renames a finished page over the old one");
    case FtpRenameMode::DeleteThenRename:
        return QStringLiteral("the server refuses to rename onto an existing page: the old page is deleted "
                              "just before the new one takes its name");
    case FtpRenameMode::Straight:
        return QStringLiteral("the server refuses to rename a finished page onto its name: pages are stored "
                              "straight onto their names, and a visitor may see one half-written");
    }
    return QString();
}

QList<QByteArray> placeCommands(FtpRenameMode mode, bool sftp, const QString& tempPath,
                                const QString& finalPath) {
    // Absolute paths: a reused connection may stand in any folder. "*": an old page that is not there
    // is no failure.
    QList<QByteArray> out;
    if (mode == FtpRenameMode::Straight)
        return out;
    if (mode == FtpRenameMode::DeleteThenRename)
        out << deleteCommand(sftp, finalPath);
    if (sftp) {
        out << "rename " + sftpQuotedPath(tempPath) + ' ' + sftpQuotedPath(finalPath);
    } else {
        out << ftpCommand("RNFR", tempPath);
        out << ftpCommand("RNTO", finalPath);
    }
    return out;
}

bool renameWasRefused(const RenameAnswer& a) {
    // The temporary file is there (RNFR was taken) and the server will not give it the page's name.
    // Over SFTP the rename is the one quote command whose failure counts.
    if (!a.quoteFailed || !a.tempOnServer)
        return false;
    // A 4xx is a passing refusal (a busy file, say): it fails this page and teaches nothing.
    return a.sftp || (a.renameAccepted && a.lastReply.startsWith(u'5'));
}

FtpRenameMode renameModeAfterRefusal(FtpRenameMode mode) {
    return mode == FtpRenameMode::Rename ? FtpRenameMode::DeleteThenRename : FtpRenameMode::Straight;
}
