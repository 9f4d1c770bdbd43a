// Mail and Telegram deliveries on libcurl, and the settings they are made from.
#include "alerts/alert_senders.h"

#include "base/program_folder.h"
#include "base/settings.h"
#include "net/curl_driver.h"
#include "net/secrets.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaObject>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>

namespace {

// Time limits in seconds: for the connection, for a stall (below 1 byte per second, and also the
// SMTP reply wait), and for the whole delivery.
constexpr long kConnectSeconds = 20;
constexpr long kResponseSeconds = 30;
constexpr long kWholeSeconds = 120;
// A response body longer than this makes the write callback refuse the data, and libcurl ends the
// transfer with a write error.
constexpr qsizetype kResponseCap = 64 * 1024;

// A relative CA path is placed in the settings folder by inFolder; an absolute one is only
// normalised. Empty means the system's certificate store.
QString caFileOf(const Settings& settings) {
    const QString caFile = settings.read(Setting::AlertsCaFile).trimmed();
    if (caFile.isEmpty())
        return QString();
    return QDir::isAbsolutePath(caFile) ? QDir::cleanPath(caFile) : inFolder(settings.folder(), caFile);
}

// A missing file and a missing entry both read as a missing entry for the host. Found gives an
// empty problem.
QString secretProblem(SecretStatus status, const QString& host) {
    switch (status) {
    case SecretStatus::Exposed:
        return QStringLiteral("файл .netrc доступен другим пользователям: не читается");
    case SecretStatus::Unreadable:
        return QStringLiteral("файл .netrc не читается");
    case SecretStatus::NoFile:
    case SecretStatus::NoEntry:
        return QStringLiteral("нет записи для %1 в файле .netrc").arg(host);
    case SecretStatus::Found:
        break;
    }
    return QString();
}

// "<a@b>" for the SMTP envelope.
QByteArray envelope(const QString& address) {
    return '<' + address.trimmed().toUtf8() + '>';
}

// Each non-empty secret is replaced wherever it occurs in the text, so a token inside a URL or an
// error message is hidden. An empty secret, such as no password, is skipped.
QString masked(QString text, const QStringList& secrets) {
    for (const QString& s : secrets)
        if (!s.isEmpty())
            text.replace(s, QStringLiteral("***"));
    return text;
}

} // namespace

QString channelName(AlertChannel channel) {
    return channel == AlertChannel::Mail ? QStringLiteral("mail") : QStringLiteral("telegram");
}

// A missing host or recipient leaves the setup unconfigured with no problem. Recipients are
// comma-separated, and blank items such as in "a@b, ,c@d" are dropped. A port that is not a number
// or lies outside 1 to 65535 falls back to 587.
MailSetup mailSetup(const Settings& settings) {
    MailSetup setup;
    MailConfig& c = setup.config;
    c.host = settings.read(Setting::MailHost).trimmed();
    for (const QString& to : settings.read(Setting::MailTo).split(u',', Qt::SkipEmptyParts))
        if (!to.trimmed().isEmpty())
            c.to << to.trimmed();
    if (c.host.isEmpty() || c.to.isEmpty())
        return setup;
    setup.configured = true;
    bool ok = false;
    const int port = settings.read(Setting::MailPort).trimmed().toInt(&ok);
    c.port = ok && port > 0 && port <= 65535 ? port : 587;
    const QString tls = settings.read(Setting::MailTls).trimmed().toLower();
    // A typing error never sends the password in clear.
    c.tls = tls.isEmpty() || tls == u"try" ? MailTls::Try : tls == u"off" ? MailTls::Off : MailTls::Require;
    c.user = settings.read(Setting::MailUser).trimmed();
    c.from = settings.read(Setting::MailFrom).trimmed();
    c.caFile = caFileOf(settings);
    const std::optional<SecretKey> key = serviceSecretKey(SecretService::Mail, settings);
    const Secret secret = key ? readSecret(*key) : Secret{SecretStatus::NoEntry, {}, {}};
    // A found entry supplies the login only when none is set. Without an entry, no user and a
    // readable file, the server is used without login and there is no problem.
    if (secret.status == SecretStatus::Found) {
        if (c.user.isEmpty())
            c.user = secret.login;
        c.password = secret.secret;
    } else if (!c.user.isEmpty() || secret.status == SecretStatus::Exposed ||
               secret.status == SecretStatus::Unreadable) {
        // A named user needs a password; a server without login needs no entry.
        setup.problem = secretProblem(secret.status, c.host);
    }
    // The sender defaults to the login when it looks like an address, else to the first recipient.
    if (c.from.isEmpty())
        c.from = c.user.contains(u'@') ? c.user : c.to.first();
    return setup;
}

// Only the chat makes the channel configured. A bad API address or a missing token is reported as
// a problem, and the token is left empty.
TelegramSetup telegramSetup(const Settings& settings) {
    TelegramSetup setup;
    TelegramConfig& c = setup.config;
    c.chat = settings.read(Setting::TelegramChat).trimmed();
    if (c.chat.isEmpty())
        return setup;
    setup.configured = true;
    c.api = settings.read(Setting::TelegramApi).trimmed();
    // Trailing slashes are stripped so that joining "/bot" later never gives a double slash.
    while (c.api.endsWith(u'/'))
        c.api.chop(1);
    c.caFile = caFileOf(settings);
    const QUrl api(c.api);
    if (!api.isValid() || api.scheme() != u"https" || api.host().isEmpty()) {
        setup.problem = QStringLiteral("адрес Telegram API должен начинаться с https://");
        return setup;
    }
    const std::optional<SecretKey> key = serviceSecretKey(SecretService::Telegram, settings);
    const Secret secret = key ? readSecret(*key) : Secret{SecretStatus::NoEntry, {}, {}};
    // An entry whose secret is empty is reported as a missing entry.
    if (secret.status == SecretStatus::Found && !secret.secret.isEmpty())
        c.token = secret.secret;
    else
        setup.problem = secretProblem(
            secret.status == SecretStatus::Found ? SecretStatus::NoEntry : secret.status, api.host());
    return setup;
}

QByteArray encodedWords(const QString& text, int indent) {
    // 75 characters a word: "=?UTF-8?B?" and "?=" leave 63, which is 45 bytes of text in base64.
    // The first word shares its line with the header's name.
    constexpr qsizetype kBytesPerWord = 45;
    // For the subject, indent 9 gives (78 − 9 − 12)/4·3 = 42 bytes for the first word. Later words
    // carry up to 45 bytes, and a large indent still leaves at least 3.
    const qsizetype firstWord = std::clamp<qsizetype>((78 - indent - 12) / 4 * 3, 3, kBytesPerWord);
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // Whole characters only: a surrogate pair stays together.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // A character that would overflow the current word starts a new one. A character's UTF-8
        // bytes are never split between words.
        if (!chunk.isEmpty() && chunk.size() + bytes.size() > (words.isEmpty() ? firstWord : kBytesPerWord)) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    // Empty text still gives one empty encoded word, so the header is never left bare.
    if (!chunk.isEmpty() || words.isEmpty())
        words << chunk;
    QByteArray out;
    // Words after the first go on continuation lines: CRLF and a space fold the header.
    for (const QByteArray& w : words) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

QByteArray mailMessage(const Alert& alert, const QString& text, const QString& from, const QStringList& to,
                       const QString& messageId) {
    const QDateTime at = alert.at.isValid() ? alert.at : QDateTime::currentDateTime();
    // The offset is written as ±HHMM. For example, UTC+3 is 180 minutes and gives "+0300", and −90
    // minutes gives "-0130".
    const int offset = at.offsetFromUtc() / 60;
    const QByteArray zone = QByteArray(offset < 0 ? "-" : "+") +
                            QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') +
                            QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0');
    QByteArray m;
    // The C locale keeps English day and month names whatever the system language.
    m += "Date: " + QLocale::c().toString(at, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + ' ' +
         zone + "\r\n";
    m += "From: " + from.toUtf8() + "\r\n";
    m += "To: " + to.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    m += "Subject: " + encodedWords(alert.subject, 9) + "\r\n";
    m += "Message-ID: <" + messageId.toUtf8() + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n";
    QString body = text;
    // Line endings become CRLF first; the body is then base64-encoded and cut into lines of 76
    // characters.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray encoded = body.toUtf8().toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        m += encoded.mid(i, 76) + "\r\n";
    return m;
}

// Compact JSON for sendMessage, with link previews switched off.
QByteArray telegramBody(const QString& chat, const QString& text) {
    QJsonObject o;
    o.insert(QStringLiteral("chat_id"), chat);
    o.insert(QStringLiteral("text"), text);
    o.insert(QStringLiteral("disable_web_page_preview"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// One delivery in flight on the worker.
struct AlertTransport::Job {
    // The job owns its easy handle and list, and frees both when deleted. The payload and URL are
    // kept here because libcurl reads the POST body from this memory during the transfer.
    quint64 id = 0;
    AlertChannel channel = AlertChannel::Mail;
    CURL* easy = nullptr;
    QByteArray payload;
    qsizetype sent = 0;
    QByteArray url;
    curl_slist* list = nullptr; // the recipients, or the HTTP headers
    QByteArray response;
    QString lastReply;
    QStringList secrets;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The handle has to be out of the driver's multi before this runs; the transport's destructor
    // deletes the driver first for that reason.
    ~Job() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(list);
    }
};

struct AlertTransport::Callbacks {
    // Gives libcurl the next part of the payload, as much as its buffer holds. Returning 0 once
    // all of it is sent tells libcurl the upload is over.
    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        Job& job = *static_cast<Job*>(self);
        const qsizetype n = std::min<qsizetype>(qsizetype(size * count), job.payload.size() - job.sent);
        std::memcpy(buffer, job.payload.constData() + job.sent, size_t(n));
        job.sent += n;
        return size_t(n);
    }
    // Returning less than it was given makes libcurl abort, so the response is capped at
    // kResponseCap and never cut short without an error.
    static size_t write(char* data, size_t size, size_t count, void* self) {
        Job& job = *static_cast<Job*>(self);
        if (job.response.size() + qsizetype(size * count) > kResponseCap)
            return 0;
        job.response.append(data, qsizetype(size * count));
        return size * count;
    }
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

// The driver is a child of the transport and lives on the same thread. Its done signal carries
// each finished handle back to onDone.
AlertTransport::AlertTransport(QObject* parent) : QObject(parent) {
    m_driver = new CurlDriver(this);
    connect(m_driver, &CurlDriver::done, this, &AlertTransport::onDone);
}

AlertTransport::~AlertTransport() {
    // The driver goes first: it takes the handles out of its multi before they are cleaned up.
    delete m_driver;
    m_driver = nullptr;
    // Deletes any job still in flight, after its handle has left the driver.
    qDeleteAll(m_jobs);
}

void AlertTransport::interrupt() {
    m_driver->interrupt();
}

// Every failure to set a job up is reported through finished at once, with the delivery's id, so
// the sender always hears of every delivery it started.
void AlertTransport::start(const Delivery& d) {
    auto* job = new Job;
    job->id = d.id;
    job->channel = d.channel;
    job->payload = d.payload;
    job->easy = curl_easy_init();
    CURL* e = job->easy;
    if (!e) {
        delete job;
        Q_EMIT finished(d.id, false, QStringLiteral("libcurl не запускается"));
        return;
    }
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->errorBuffer);
    // Keeps libcurl from using signals, which would be unsafe on this worker thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, kWholeSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kResponseSeconds);
    // libcurl calls the debug callback only with verbose on, and that callback is what records the
    // server's reply lines.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Callbacks::debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, job);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Callbacks::write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, job);
    // Verification is never switched off: a private server is trusted through [ALERTS] CAFile.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);

    QString caFile;
    if (d.channel == AlertChannel::Mail) {
        const MailConfig& c = d.mail;
        caFile = c.caFile;
        job->secrets << c.password;
        const bool implicitTls = c.port == 465;
        job->url =
            (implicitTls ? "smtps://" : "smtp://") + QUrl::toAce(c.host) + ':' + QByteArray::number(c.port);
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
#else
        curl_easy_setopt(e, CURLOPT_PROTOCOLS, long(CURLPROTO_SMTP | CURLPROTO_SMTPS));
#endif
        // Implicit TLS or Require insists on TLS, Try falls back to plain text, and Off never
        // starts it.
        const long ssl = implicitTls || c.tls == MailTls::Require ? long(CURLUSESSL_ALL)
                         : c.tls == MailTls::Try                  ? long(CURLUSESSL_TRY)
                                                                  : long(CURLUSESSL_NONE);
        curl_easy_setopt(e, CURLOPT_USE_SSL, ssl);
        curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseSeconds);
        // Login is sent only when both the user and the password are present; otherwise the server
        // gets no login.
        if (!c.user.isEmpty() && !c.password.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_USERNAME, c.user.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PASSWORD, c.password.toUtf8().constData());
        }
        curl_easy_setopt(e, CURLOPT_MAIL_FROM, envelope(c.from).constData());
        for (const QString& to : c.to)
            job->list = curl_slist_append(job->list, envelope(to).constData());
        curl_easy_setopt(e, CURLOPT_MAIL_RCPT, job->list);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(job->payload.size()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Callbacks::read);
        curl_easy_setopt(e, CURLOPT_READDATA, job);
    } else {
        const TelegramConfig& c = d.telegram;
        caFile = c.caFile;
        job->secrets << c.token;
        // The token goes into the URL path, which is why it is added to the secrets that get
        // masked.
        job->url = c.api.toUtf8() + "/bot" + c.token.toUtf8() + "/sendMessage";
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
#else
        curl_easy_setopt(e, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTPS));
#endif
        job->list = curl_slist_append(job->list, "Content-Type: application/json");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, job->list);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, job->payload.constData());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(job->payload.size()));
    }
    curl_easy_setopt(e, CURLOPT_URL, job->url.constData());
    if (!caFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(caFile).constData());

    // Jobs are keyed by their easy handle, because that handle is all that onDone receives.
    m_jobs.insert(e, job);
    if (!m_driver->add(e)) {
        m_jobs.remove(e);
        const quint64 id = job->id;
        delete job;
        Q_EMIT finished(id, false, QStringLiteral("libcurl не принял передачу"));
    }
}

// A handle not in the map is ignored. libcurl's own error text is preferred to the generic text
// for the result code.
void AlertTransport::onDone(void* easy, int result) {
    Job* job = m_jobs.take(easy);
    if (!job)
        return;
    bool accepted = result == CURLE_OK;
    QString answer;
    const QString curlError = job->errorBuffer[0] ? QString::fromUtf8(job->errorBuffer)
                                                  : QString::fromUtf8(curl_easy_strerror(CURLcode(result)));
    if (job->channel == AlertChannel::Mail) {
        // For mail, success reports the server's last reply. Failure reports libcurl's reason,
        // with the last reply added in parentheses unless the reason already holds it.
        answer = accepted ? job->lastReply : curlError;
        if (!accepted && !job->lastReply.isEmpty() && !answer.contains(job->lastReply))
            answer += QStringLiteral(" (") + job->lastReply + u')';
    } else {
        long status = 0;
        curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
        const QJsonObject reply = QJsonDocument::fromJson(job->response).object();
        const QString description = reply.value(QStringLiteral("description")).toString();
        if (!accepted) {
            answer = curlError;
        } else {
            // A Telegram transfer can finish and still be refused: it counts only with status 200
            // and "ok" true. For example, status 400 with the description "Bad Request: chat not
            // found" becomes that answer, not accepted.
            accepted = status == 200 && reply.value(QStringLiteral("ok")).toBool();
            answer =
                QString::number(status) +
                (description.isEmpty() ? (accepted ? QStringLiteral(" OK") : QString()) : u' ' + description);
        }
    }
    const quint64 id = job->id;
    // The answer is cut to 500 characters and then has the secrets masked, before the job and its
    // secrets are deleted.
    const QString said = masked(answer.left(500), job->secrets);
    delete job;
    Q_EMIT finished(id, accepted, said);
}

AlertSender::AlertSender(QObject* parent) : QObject(parent) {}

AlertSender::~AlertSender() {
    if (m_transport) {
        // Its connections end now, so its thread leaves any wait and deletes it as the loop ends.
        m_transport->interrupt();
        m_transport->deleteLater();
    }
}

// The worker thread and its transport are created on the first send only. Finished signals come
// back queued to this object's thread.
quint64 AlertSender::send(Delivery delivery) {
    if (!m_thread) {
        m_thread = startWorkerThread(QStringLiteral("alerts"));
        m_transport = new AlertTransport;
        m_transport->moveToThread(m_thread.get());
        connect(m_transport, &AlertTransport::finished, this, &AlertSender::finished, Qt::QueuedConnection);
    }
    // The ids rise from m_nextId, one per send, and are returned so the caller can match each
    // finished signal to its delivery.
    delivery.id = m_nextId++;
    const quint64 id = delivery.id;
    AlertTransport* transport = m_transport;
    // start() runs on the worker thread through the queued call; the delivery is moved into the
    // call rather than shared with the caller.
    QMetaObject::invokeMethod(
        transport, [transport, delivery = std::move(delivery)] { transport->start(delivery); },
        Qt::QueuedConnection);
    return id;
}
