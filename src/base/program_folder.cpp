// Program folder resolution.
#include "base/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

namespace {
bool folderIsWritable(const QString& folder) {
    // QFileInfo::isWritable reports permission bits only; a read-only mount or an ACL says no only
    // when a file is really created.
    QTemporaryFile probe(folder + QStringLiteral("/.washterm-probe-XXXXXX"));
    return probe.open();
}

// Symbolic links resolved, so that /bin and /usr/bin of a merged /usr are the same folder.
QString canonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}
} // namespace

bool isSystemProgramFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    QStringList systemFolders{QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"),
                              QStringLiteral("/bin")};
#ifdef WASHTERM_INSTALL_BINDIR
    systemFolders.append(QStringLiteral(WASHTERM_INSTALL_BINDIR));
#endif
    const QString candidate = canonicalFolder(folder);
    for (const QString& system : std::as_const(systemFolders)) {
        if (candidate == canonicalFolder(system))
            return true;
    }
#else
    Q_UNUSED(folder)
#endif
    return false;
}

QString resolveProgramFolder(const QString& exeFolder) {
    if (!exeFolder.isEmpty() && !isSystemProgramFolder(exeFolder) && folderIsWritable(exeFolder))
        return exeFolder;
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}

QString resolveProgramFolder() {
    return resolveProgramFolder(QCoreApplication::applicationDirPath());
}

QString inFolder(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}
