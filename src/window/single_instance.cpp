// The program folder's lock.
#include "window/single_instance.h"

#include "base/program_folder.h"

#include <QFileInfo>

SingleInstance::SingleInstance(const QString& programFolder)
    : m_path(inFolder(programFolder, QStringLiteral("washterm.lock"))), m_lock(m_path) {
    // A lock left by a terminal that died is taken over as soon as its process is seen to be gone
    // (QLockFile checks the process id); the age limit covers a lock from another host.
    m_lock.setStaleLockTime(0);
}

bool SingleInstance::acquire() {
    const bool existed = QFileInfo::exists(m_path);
    if (!m_lock.tryLock(0))
        return false;
    m_leftBefore = existed;
    return true;
}

QString SingleInstance::alreadyRunningText(const QString& programFolder) {
    return QStringLiteral("Терминал уже запущен в папке %1. Второй экземпляр не запускается.")
        .arg(programFolder);
}
