// CurlDriver: libcurl's multi interface on the event loop of the thread it lives on, for any protocol
// (FTP/FTPS and SFTP for the pages, SMTP and HTTPS for alerts): add an easy handle, hear when it is done.
#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QTimer>

class QSocketNotifier;
using CURL = void;
using CURLM = void;

// Whatever uses libcurl calls this once before its first handle; it is safe from any thread.
void ensureCurlGlobal();

class CurlDriver : public QObject {
    Q_OBJECT
public:
    explicit CurlDriver(QObject* parent = nullptr);
    // Ends every connection at once, without waiting for any server and without a signal; the easy
    // handles stay the caller's.
    ~CurlDriver() override;
    CurlDriver(const CurlDriver&) = delete;
    CurlDriver& operator=(const CurlDriver&) = delete;

    // Starts the transfer that easy is set up for; done(easy, result) follows from the event loop,
    // never from inside add(). The driver sets easy's socket open and close callbacks (so it can end
    // its connections at once): the caller leaves CURLOPT_OPENSOCKETFUNCTION and
    // CURLOPT_CLOSESOCKETFUNCTION alone. False when libcurl refused the handle (no signal then).
    bool add(CURL* easy);
    // Takes easy out of the transfers without a signal; its connection stays for the next handle
    // unless the transfer was half-way.
    void remove(CURL* easy);
    bool isRunning(CURL* easy) const { return m_handles.contains(easy); }

    // Whether a connection is open (a logged-in control connection between two steps, say).
    bool hasConnection() const;
    // When false, no new connection is opened: a handle that would need one fails at once
    // (CURLE_COULDNT_CONNECT). A QUIT, say, goes only over the connection that is there.
    void setNewConnectionsAllowed(bool allowed) { m_newConnections = allowed; }

    // Ends every connection at once (both directions shut), so that a libcurl call waiting on a server
    // returns now. Safe from any thread: the owner of a worker thread calls it before it asks the
    // thread to quit.
    void interrupt();

Q_SIGNALS:
    // The transfer of easy ended; result is its CURLcode. The handle is out of the driver by then.
    void done(CURL* easy, int result);

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };
    struct Callbacks;
    friend struct Callbacks;

    void watchSocket(qintptr socket, int what);
    void forgetSocket(qintptr socket);
    void runCurl(qintptr socket, int mask);
    void drainMessages();
    void dropNotifiers();

    CURLM* m_multi = nullptr;
    QSet<CURL*> m_handles;
    QHash<qintptr, Watch> m_watches;
    // Every socket libcurl has open, control and data connections alike; interrupt() reads it from
    // another thread.
    mutable QMutex m_socketsLock;
    QSet<qintptr> m_sockets;
    bool m_newConnections = true;
    bool m_closing = false;
    QTimer m_curlTimer; // libcurl's own timeout, as its timer callback asks
    QTimer m_heartbeat; // every handle once a second, for the limits libcurl checks only when it runs
    QTimer m_nudge;     // a handle that waits on no socket is run again soon
    int m_nudgeMs = 0;
};
