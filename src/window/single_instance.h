// One terminal per program folder: a lock file there, taken over when the terminal that held it is
// gone.
#pragma once

#include <QLockFile>
#include <QString>

class SingleInstance {
public:
    explicit SingleInstance(const QString& programFolder);
    // Takes the lock; false when another terminal holds it.
    bool acquire();
    // After acquire(): whether the lock was left by a terminal that did not end cleanly (a crash, a
    // kill, a power cut); a clean end removes it.
    bool previousRunLeftLock() const { return m_leftBefore; }
    QString lockPath() const { return m_path; }
    // What the second copy says.
    static QString alreadyRunningText(const QString& programFolder);

private:
    QString m_path;
    QLockFile m_lock;
    bool m_leftBefore = false;
};
