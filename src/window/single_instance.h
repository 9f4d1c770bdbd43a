// One terminal per program folder: an advisory lock on the file washterm.lock there, which the
// system releases when the process that holds it ends, however it ends. What the file says (the
// holder's process id and host) is for people only: no content, and no file left behind, can keep
// a terminal from starting.
#pragma once

#include <QString>

class SingleInstance {
public:
    enum class Outcome {
        Acquired,    // this terminal holds the folder
        HeldByOther, // a running terminal holds it: this one must not start
        Unavailable, // the lock file cannot be opened at all: the terminal starts without it
    };

    explicit SingleInstance(const QString& programFolder);
    // A clean end: the lock file goes, so the next start knows this run ended cleanly.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Outcome acquire();
    // After acquire(): whether a lock file was there already, that is, whether the previous run
    // ended without removing it (a crash, a kill, a power cut).
    bool previousRunLeftLock() const { return m_leftBefore; }
    // Why the lock could not be taken (Unavailable).
    QString problem() const { return m_problem; }
    // What the second copy says.
    static QString alreadyRunningText(const QString& programFolder);

private:
    void writeHolder();
    void release();

    QString m_path;
    bool m_leftBefore = false;
    QString m_problem;
#ifdef Q_OS_WIN
    void* m_handle = nullptr; // HANDLE
#else
    int m_fd = -1;
#endif
};
