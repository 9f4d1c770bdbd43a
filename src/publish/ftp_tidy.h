// The tidying of a page folder: temporary files that a run which never finished left beside the pages
// (".NAME.tmp-*", dated two days ago or earlier in the folder's listing) are found and deleted.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QStringList>

// A session deletes at most this many files in tidying, whatever the listings hold: a hostile or broken
// server that lists the same name over and over, or thousands of names, costs a bounded number of
// commands.
inline constexpr int kTidyLimit = 32;

// The old temporary files of a folder's listing (the LIST reply's bytes) as of today, each name once,
// at most limit of them. A name that is not a plain name in the folder is never one of them.
QStringList staleTemporaryFiles(const QByteArray& listing, const QDate& today, qsizetype limit);

// The commands that delete the named files of the folder; one that is gone meanwhile is no failure.
QList<QByteArray> sweepCommands(bool sftp, const QString& folder, const QStringList& names);
