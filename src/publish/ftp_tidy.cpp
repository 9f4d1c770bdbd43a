// Finding and deleting the temporary files a run left behind.
#include "publish/ftp_tidy.h"

#include "publish/ftp_listing.h"
#include "publish/ftp_remote_path.h"

#include <QRegularExpression>
#include <QSet>

QStringList staleTemporaryFiles(const QByteArray& listing, const QDate& today, qsizetype limit) {
    QStringList stale;
    QSet<QString> seen;
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.tmp-[0-9a-f]{8}$"));
    // Dated two days ago or earlier: at least a day old in whatever zone the server lists in.
    qsizetype from = 0;
    while (from < listing.size() && stale.size() < limit) {
        qsizetype end = listing.indexOf('\n', from);
        if (end < 0)
            end = listing.size();
        const QString line = QString::fromUtf8(listing.constData() + from, end - from);
        from = end + 1;
        const std::optional<FtpListingEntry> entry = parseFtpListingLine(line, today);
        if (entry && !entry->isDirectory && entry->date.isValid() && entry->date < today.addDays(-1) &&
            isPlainName(entry->name) && temporary.match(entry->name).hasMatch() &&
            !seen.contains(entry->name)) {
            seen.insert(entry->name);
            stale << entry->name;
        }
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
