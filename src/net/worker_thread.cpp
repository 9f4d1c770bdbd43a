// The worker thread's start and bounded stop.
#include "net/worker_thread.h"

void WorkerThreadStop::operator()(QThread* thread) const {
    if (!thread)
        return;
    thread->quit();
    if (thread->wait(kWaitMs))
        delete thread;
    // Otherwise it is still inside a call that does not return: it is left to the process's end
    // rather than destroyed while it runs.
}

WorkerThread startWorkerThread(const QString& name) {
    WorkerThread thread(new QThread);
    thread->setObjectName(name);
    thread->start();
    return thread;
}
