// A worker thread with an event loop of its own, owned so that letting it go quits it and waits for
// it with a bound: a thread stuck in a blocking call never holds up the program's end.
#pragma once

#include <QString>
#include <QThread>
#include <memory>

struct WorkerThreadStop {
    // How long the owner waits for the thread's loop to end before it leaves the thread to the
    // process's end.
    static constexpr int kWaitMs = 1000;
    void operator()(QThread* thread) const;
};
using WorkerThread = std::unique_ptr<QThread, WorkerThreadStop>;

// Starts a thread named name that runs its event loop until it is let go. Objects moved to it that
// were given deleteLater() before the release are deleted on it as its loop ends.
WorkerThread startWorkerThread(const QString& name);
