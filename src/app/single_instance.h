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
    QString lockPath() const { return m_path; }
    // What the second copy says.
    static QString alreadyRunningText(const QString& programFolder);

private:
    QString m_path;
    QLockFile m_lock;
};
