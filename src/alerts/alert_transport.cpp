// SMTP and HTTPS requests on libcurl.
#include "alerts/alert_transport.h"

#include "net/curl_driver.h"
#include "net/tls_options.h"

#include <QMetaObject>
#include <curl/curl.h>

namespace {

// Time limits in seconds: connecting, a window in which a transfer must move at least one byte per
// second (for SMTP also the wait for each server reply), and the whole transfer.
constexpr long kConnectSeconds = 20;
constexpr long kResponseSeconds = 30;
constexpr long kWholeSeconds = 120;
// At most 64 KiB of the server's answer is kept; a longer answer makes the write callback end the
// transfer as failed.
constexpr qsizetype kResponseCap = 64 * 1024;

// Each non-empty secret is replaced by "***"; an empty one is skipped, so a request without a
// password masks nothing.
QString masked(QString text, const QStringList& secrets) {
    for (const QString& s : secrets)
        if (!s.isEmpty())
            text.replace(s, QStringLiteral("***"));
    return text;
}

} // namespace

// One request in flight on the worker.
struct AlertTransport::Job {
    quint64 id = 0;
    CURL* easy = nullptr;
    AlertRequest request;
    // Bytes of request.body already handed to libcurl by the read callback.
    qsizetype sent = 0;
    // Owned by the job and freed in its destructor, since libcurl uses the list for the whole
    // transfer.
    curl_slist* list = nullptr; // the recipients, or the HTTP headers
    QByteArray response;
    QString lastReply;
    // Zero-filled so that errorBuffer[0] tells onDone whether libcurl wrote a message.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The handle must already be out of the driver's multi when this runs, which the transport's
    // destructor ensures by deleting the driver first.
    ~Job() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(list);
    }
};

struct AlertTransport::Callbacks {
    // Copies from the body at offset sent, at most size*count bytes; returning 0 ends the upload.
    // With a 100-byte body and a 64-byte buffer, the calls give 64, then 36, then 0.
    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        Job& job = *static_cast<Job*>(self);
        const QByteArray& body = job.request.body;
        const qsizetype n = std::min<qsizetype>(qsizetype(size * count), body.size() - job.sent);
        std::memcpy(buffer, body.constData() + job.sent, size_t(n));
        job.sent += n;
        return size_t(n);
    }
    // Returning fewer bytes than offered makes libcurl abort the transfer with a write error.
    static size_t write(char* data, size_t size, size_t count, void* self) {
        Job& job = *static_cast<Job*>(self);
        if (job.response.size() + qsizetype(size * count) > kResponseCap)
            return 0;
        job.response.append(data, qsizetype(size * count));
        return size * count;
    }
    // Keeps only the last non-empty incoming line, so for SMTP the answer holds the server's final
    // reply; the return value must be 0.
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        // Only the server's lines are kept: what we send (the login among it) never is.
        if (type == CURLINFO_HEADER_IN) {
            const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
            if (!line.isEmpty())
                static_cast<Job*>(self)->lastReply = line;
        }
        return 0;
    }
};

AlertTransport::AlertTransport(QObject* parent) : QObject(parent) {
    // The response is a queued signal's argument, so its type must be registered with the
    // meta-type system.
    qRegisterMetaType<AlertResponse>();
    m_driver = new CurlDriver(this);
    connect(m_driver, &CurlDriver::done, this, &AlertTransport::onDone);
}

AlertTransport::~AlertTransport() {
    // The driver goes first: it takes the handles out of its multi before they are cleaned up.
    delete m_driver;
    m_driver = nullptr;
    qDeleteAll(m_jobs);
}

void AlertTransport::interrupt() {
    m_driver->interrupt();
}

void AlertTransport::start(quint64 id, const AlertRequest& request) {
    auto* job = new Job;
    job->id = id;
    job->request = request;
    job->easy = curl_easy_init();
    CURL* e = job->easy;
    // Without a handle nothing is queued, and finished is emitted at once with transferred false.
    if (!e) {
        delete job;
        Q_EMIT finished(id, AlertResponse{false, QStringLiteral("libcurl не запускается"), {}, 0, {}});
        return;
    }
    // r is the job's own copy, not the argument: POSTFIELDS points into its body and stays valid
    // until onDone deletes the job.
    const AlertRequest& r = job->request;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, kWholeSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kResponseSeconds);
    // Verbose mode is what makes libcurl call the debug callback at all.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Callbacks::debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, job);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Callbacks::write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, job);
    // Verification is never switched off: a private server is trusted through [ALERTS] CAFile.
    setTlsOptions(e, {r.tls, r.caFile});
    curl_easy_setopt(e, CURLOPT_URL, r.url.constData());

    switch (r.method) {
    case AlertRequest::Method::SmtpSend: {
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
#else
        curl_easy_setopt(e, CURLOPT_PROTOCOLS, long(CURLPROTO_SMTP | CURLPROTO_SMTPS));
#endif
        curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseSeconds);
        // The login is set only when both user and password are present; otherwise the session
        // goes out with no authentication.
        if (!r.user.isEmpty() && !r.password.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_USERNAME, r.user.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PASSWORD, r.password.toUtf8().constData());
        }
        curl_easy_setopt(e, CURLOPT_MAIL_FROM, r.mailFrom.constData());
        for (const QByteArray& to : r.mailTo)
            job->list = curl_slist_append(job->list, to.constData());
        curl_easy_setopt(e, CURLOPT_MAIL_RCPT, job->list);
        // An upload with a known size: libcurl pulls the message through the read callback.
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(r.body.size()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Callbacks::read);
        curl_easy_setopt(e, CURLOPT_READDATA, job);
        break;
    }
    case AlertRequest::Method::HttpsPost:
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
#else
        curl_easy_setopt(e, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTPS));
#endif
        for (const QByteArray& header : r.headers)
            job->list = curl_slist_append(job->list, header.constData());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, job->list);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.constData());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
        break;
    }

    // The job is registered before the handle is added, so onDone can find it; if the driver
    // refuses the handle, it is removed and deleted again.
    m_jobs.insert(e, job);
    if (!m_driver->add(e)) {
        m_jobs.remove(e);
        delete job;
        Q_EMIT finished(id, AlertResponse{false, QStringLiteral("libcurl не принял передачу"), {}, 0, {}});
    }
}

void AlertTransport::onDone(void* easy, int result) {
    // take() removes the entry; a handle that is not in the map is ignored.
    Job* job = m_jobs.take(easy);
    if (!job)
        return;
    AlertResponse response;
    response.transferred = result == CURLE_OK;
    const QStringList& secrets = job->request.secrets;
    if (!response.transferred)
        response.error = masked(job->errorBuffer[0] ? QString::fromUtf8(job->errorBuffer)
                                                    : QString::fromUtf8(curl_easy_strerror(CURLcode(result))),
                                secrets)
                             .left(500);
    response.lastReply = masked(job->lastReply, secrets).left(500);
    // For HTTPS the status code; for SMTP the code of the last reply.
    curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &response.status);
    // A server may echo what it was sent: the body leaves the worker with no secret in it.
    QByteArray body = job->response;
    for (const QString& s : secrets)
        if (!s.isEmpty())
            body.replace(s.toUtf8(), "***");
    response.body = body;
    const quint64 id = job->id;
    delete job;
    Q_EMIT finished(id, response);
}

AlertSender::AlertSender(QObject* parent) : QObject(parent) {
    qRegisterMetaType<AlertResponse>();
}

AlertSender::~AlertSender() {
    if (m_transport) {
        // Its connections end now, so its thread leaves any wait and deletes it as the loop ends.
        m_transport->interrupt();
        m_transport->deleteLater();
    }
}

quint64 AlertSender::send(AlertRequest request) {
    // The thread and the transport start with the first send. The transport has no parent so it
    // can move threads, and its finished reaches this object's thread queued.
    if (!m_thread) {
        m_thread = startWorkerThread(QStringLiteral("alerts"));
        m_transport = new AlertTransport;
        m_transport->moveToThread(m_thread.get());
        connect(m_transport, &AlertTransport::finished, this, &AlertSender::finished, Qt::QueuedConnection);
    }
    // Ids start at 1 and rise with each send; the id is returned before start runs on the worker's
    // event loop.
    const quint64 id = m_nextId++;
    AlertTransport* transport = m_transport;
    QMetaObject::invokeMethod(
        transport, [transport, id, request = std::move(request)] { transport->start(id, request); },
        Qt::QueuedConnection);
    return id;
}
