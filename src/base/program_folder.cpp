// Program folder resolution.
#include "program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
bool folderIsWritable(const QString& folder) {
    // QFileInfo::isWritable reports permission bits only; a read-only mount or an ACL says no only
    // when a file is really created.
    QTemporaryFile probe(folder + QStringLiteral("/.washterm-probe-XXXXXX"));
    return probe.open();
}
} // namespace

QString resolveProgramFolder() {
    const QString exeFolder = QCoreApplication::applicationDirPath();
    if (!exeFolder.isEmpty() && folderIsWritable(exeFolder))
        return exeFolder;
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}

QString inFolder(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}
