// The tidying of a page folder: temporary files that a run which never finished left beside the pages
// (".NAME.tmp-*", dated two days ago or earlier in the folder's listing) are found and deleted.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QStringList>

// The old temporary files of a folder's listing (the LIST reply's bytes), as of today.
QStringList staleTemporaryFiles(const QByteArray& listing, const QDate& today);

// The commands that delete the named files of the folder; one that is gone meanwhile is no failure.
QList<QByteArray> sweepCommands(bool sftp, const QString& folder, const QStringList& names);
