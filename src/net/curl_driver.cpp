// CurlDriver: curl's sockets are watched with QSocketNotifiers and its timeouts with one QTimer, so
// every wait is the event loop's; a heartbeat and a nudge cover what libcurl 7.88 does not ask for.
#include "net/curl_driver.h"

#include <QMutexLocker>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

void closeSocket(curl_socket_t s) {
#ifdef _WIN32
    closesocket(s);
#else
    ::close(s);
#endif
}

// Ends both directions at once: whatever libcurl still means to say on that connection (QUIT, a TLS
// close) fails immediately instead of waiting for a server that may never answer.
void cutSocket(curl_socket_t s) {
#ifdef _WIN32
    shutdown(s, SD_BOTH);
#else
    ::shutdown(s, SHUT_RDWR);
#endif
}

} // namespace

void ensureCurlGlobal() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

struct CurlDriver::Callbacks {
    static int socket(CURL*, curl_socket_t s, int what, void* self, void*) {
        static_cast<CurlDriver*>(self)->watchSocket(qintptr(s), what);
        return 0;
    }
    static int timer(CURLM*, long ms, void* self) {
        QTimer& t = static_cast<CurlDriver*>(self)->m_curlTimer;
        if (ms < 0)
            t.stop();
        else
            t.start(int(std::min<long>(ms, 24L * 3600 * 1000)));
        return 0;
    }
    static curl_socket_t open(void* self, curlsocktype, curl_sockaddr* address) {
        auto* driver = static_cast<CurlDriver*>(self);
        if (!driver->m_newConnections || driver->m_closing)
            return CURL_SOCKET_BAD;
        int type = address->socktype;
#ifdef SOCK_CLOEXEC
        type |= SOCK_CLOEXEC; // not into the processes the program starts
#endif
        const curl_socket_t s = ::socket(address->family, type, address->protocol);
        if (s != CURL_SOCKET_BAD) {
            QMutexLocker lock(&driver->m_socketsLock);
            driver->m_sockets.insert(qintptr(s));
        }
        return s;
    }
    static int close(void* self, curl_socket_t s) {
        auto* driver = static_cast<CurlDriver*>(self);
        driver->forgetSocket(qintptr(s));
        {
            // Out of the set before it is closed: interrupt() never shuts a number that is being reused.
            QMutexLocker lock(&driver->m_socketsLock);
            driver->m_sockets.remove(qintptr(s));
        }
        closeSocket(s);
        return 0;
    }
};

CurlDriver::CurlDriver(QObject* parent) : QObject(parent) {
    ensureCurlGlobal();
    // The timers are the driver's children, so that a driver moved to a worker thread takes them along.
    for (QTimer* t : {&m_curlTimer, &m_heartbeat, &m_nudge})
        t->setParent(this);
    m_multi = curl_multi_init();
    if (m_multi) {
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Callbacks::socket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Callbacks::timer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    }
    m_curlTimer.setSingleShot(true);
    m_curlTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_curlTimer, &QTimer::timeout, this, [this] { runCurl(qintptr(CURL_SOCKET_TIMEOUT), 0); });
    // libcurl looks at a server's reply limit only when it runs, and sets no timer for a server that
    // stays silent after a command: every handle is run once a second, as curl_easy_perform's own
    // loop would.
    m_heartbeat.setInterval(1000);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { runCurl(qintptr(CURL_SOCKET_BAD), 0); });
    m_nudge.setSingleShot(true);
    connect(&m_nudge, &QTimer::timeout, this, [this] { runCurl(qintptr(CURL_SOCKET_BAD), 0); });
}

CurlDriver::~CurlDriver() {
    m_closing = true;
    m_curlTimer.stop();
    m_heartbeat.stop();
    m_nudge.stop();
    dropNotifiers();
    interrupt();
    for (CURL* easy : std::as_const(m_handles))
        curl_multi_remove_handle(m_multi, easy);
    m_handles.clear();
    // The cleanup closes the cached connections through the close callback, which needs this object
    // whole: it runs here, not in a base destructor.
    if (m_multi)
        curl_multi_cleanup(m_multi);
}

bool CurlDriver::add(CURL* easy) {
    if (!m_multi || !easy || m_handles.contains(easy))
        return false;
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Callbacks::open);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Callbacks::close);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK)
        return false;
    // libcurl's timer callback has now asked for the first call, from the event loop.
    m_handles.insert(easy);
    if (!m_heartbeat.isActive())
        m_heartbeat.start();
    return true;
}

void CurlDriver::remove(CURL* easy) {
    if (!m_handles.remove(easy))
        return;
    curl_multi_remove_handle(m_multi, easy);
    if (m_handles.isEmpty()) {
        m_heartbeat.stop();
        m_nudge.stop();
        m_nudgeMs = 0;
    }
}

bool CurlDriver::hasConnection() const {
    QMutexLocker lock(&m_socketsLock);
    return !m_sockets.isEmpty();
}

void CurlDriver::interrupt() {
    QMutexLocker lock(&m_socketsLock);
    for (qintptr s : std::as_const(m_sockets))
        cutSocket(curl_socket_t(s));
}

void CurlDriver::watchSocket(qintptr socket, int what) {
    if (m_closing)
        return;
    if (what == CURL_POLL_REMOVE) {
        forgetSocket(socket);
        return;
    }
    Watch& w = m_watches[socket];
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w.read) {
        w.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(w.read, &QSocketNotifier::activated, this,
                [this, socket] { runCurl(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w.write) {
        w.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(w.write, &QSocketNotifier::activated, this,
                [this, socket] { runCurl(socket, CURL_CSELECT_OUT); });
    }
    if (w.read)
        w.read->setEnabled(wantRead);
    if (w.write)
        w.write->setEnabled(wantWrite);
}

void CurlDriver::forgetSocket(qintptr socket) {
    const auto it = m_watches.constFind(socket);
    if (it == m_watches.constEnd())
        return;
    // Disabled at once, deleted later: this may run inside the notifier's own signal, and the
    // descriptor may be reused by the next socket before the event loop comes back.
    for (QSocketNotifier* n : {it->read, it->write}) {
        if (n) {
            n->setEnabled(false);
            n->disconnect(this);
            n->deleteLater();
        }
    }
    m_watches.erase(it);
}

void CurlDriver::dropNotifiers() {
    for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
        for (QSocketNotifier* n : {it->read, it->write}) {
            if (n) {
                n->setEnabled(false);
                n->disconnect(this);
                n->deleteLater();
            }
        }
    }
    m_watches.clear();
}

void CurlDriver::runCurl(qintptr socket, int mask) {
    if (!m_multi || m_handles.isEmpty())
        return;
    int running = 0;
    if (socket == qintptr(CURL_SOCKET_BAD)) {
        // Runs every handle, whatever its timers say, and tells the sockets they now wait on.
        CURL_IGNORE_DEPRECATION(curl_multi_socket_all(m_multi, &running);)
    } else {
        curl_multi_socket_action(m_multi, curl_socket_t(socket), mask, &running);
    }
    // libcurl 7.88 can move an FTP step on to a state that waits on nothing (the passive data
    // connection not opened yet) without asking to be run again: it would sit there until the
    // connect limit. A handle that watches no socket is run again soon, more slowly each time, so
    // that a name lookup, which also watches none, costs no busy loop.
    if (!m_handles.isEmpty() && m_watches.isEmpty()) {
        m_nudge.start(m_nudgeMs);
        m_nudgeMs = std::clamp(m_nudgeMs * 2, 1, 128);
    } else {
        m_nudge.stop();
        m_nudgeMs = 0;
    }
    drainMessages();
}

void CurlDriver::drainMessages() {
    QPointer<CurlDriver> alive(this);
    while (alive && m_multi) {
        int left = 0;
        CURLMsg* msg = curl_multi_info_read(m_multi, &left);
        if (!msg)
            break;
        if (msg->msg != CURLMSG_DONE || !m_handles.contains(msg->easy_handle))
            continue;
        CURL* easy = msg->easy_handle;
        const CURLcode code = msg->data.result; // msg dies with the removal
        remove(easy);
        Q_EMIT done(easy, int(code));
    }
}
