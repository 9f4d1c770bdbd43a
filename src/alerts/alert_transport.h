// Runs the alerts' requests on libcurl, on the driver of a worker thread: an SMTP submission or an
// HTTPS POST, whatever channel made it. The answer comes back with no secret in it.
#pragma once

#include "alerts/alert_channel.h"
#include "net/worker_thread.h"

#include <QHash>
#include <QObject>

class CurlDriver;

// The worker's side: runs requests on a CurlDriver of its own thread and says how each ended.
class AlertTransport : public QObject {
    Q_OBJECT
public:
    explicit AlertTransport(QObject* parent = nullptr);
    ~AlertTransport() override;
    void start(quint64 id, const AlertRequest& request);
    // Ends every connection at once; safe from any thread.
    void interrupt();

Q_SIGNALS:
    void finished(quint64 id, const AlertResponse& response);

private:
    struct Job;
    struct Callbacks;
    void onDone(void* easy, int result);

    CurlDriver* m_driver = nullptr;
    QHash<void*, Job*> m_jobs;
};

// The window's side: hands requests to the transport's thread, hears their ends queued.
class AlertSender : public QObject {
    Q_OBJECT
public:
    explicit AlertSender(QObject* parent = nullptr);
    ~AlertSender() override;
    // Starts the request; finished(id, ...) follows from the event loop.
    quint64 send(AlertRequest request);

Q_SIGNALS:
    void finished(quint64 id, const AlertResponse& response);

private:
    WorkerThread m_thread;
    AlertTransport* m_transport = nullptr;
    quint64 m_nextId = 1;
};
