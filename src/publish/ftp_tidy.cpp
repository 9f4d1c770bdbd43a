// Finding and deleting the temporary files a run left behind.
#include "publish/ftp_tidy.h"

#include "publish/ftp_listing.h"
#include "publish/ftp_remote_path.h"

#include <QRegularExpression>

QStringList staleTemporaryFiles(const QByteArray& listing, const QDate& today) {
    QStringList stale;
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.tmp-[0-9a-f]{8}$"));
    // Dated two days ago or earlier: at least a day old in whatever zone the server lists in.
    for (const QByteArray& raw : listing.split('\n')) {
        const std::optional<FtpListingEntry> entry = parseFtpListingLine(QString::fromUtf8(raw), today);
        if (entry && !entry->isDirectory && entry->date.isValid() && entry->date < today.addDays(-1) &&
            temporary.match(entry->name).hasMatch())
            stale << entry->name;
    }
    return stale;
}

QList<QByteArray> sweepCommands(bool sftp, const QString& folder, const QStringList& names) {
    // "*": a file another run removed meanwhile is no failure.
    QList<QByteArray> out;
    for (const QString& name : names)
        out << deleteCommand(sftp, joinedPath(folder, name));
    return out;
}
