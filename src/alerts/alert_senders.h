// The two ways an alert leaves the terminal: mail over SMTP and a Telegram bot's message over HTTPS,
// both through libcurl on the driver of a worker thread. The messages are built here (RFC 5322 mail,
// the Bot API's JSON); the secrets come in with each delivery and are never logged or written.
#pragma once

#include "alerts/alert_rules.h"
#include "net/worker_thread.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class CurlDriver;
class Settings;

enum class AlertChannel { Mail, Telegram };
// "mail", "telegram": the outbox's folders and the journal's details.
QString channelName(AlertChannel channel);

enum class MailTls { Off, Try, Require };

struct MailConfig {
    QString host;
    int port = 587; // 465: TLS from the first byte (smtps)
    MailTls tls = MailTls::Try;
    QString user;
    QString password; // from netrc; empty: no login
    QString from;
    QStringList to;
    QString caFile; // empty: the system's certificate store
};

struct TelegramConfig {
    QString api; // https://api.telegram.org, or a stand-in
    QString chat;
    QString token; // from netrc
    QString caFile;
};

// A channel as the settings set it up: the configuration, or why it cannot send (empty problem
// and no host/chat: the channel is not set).
struct MailSetup {
    bool configured = false;
    MailConfig config;
    QString problem; // the channel is set but cannot send: the status says this
};
struct TelegramSetup {
    bool configured = false;
    TelegramConfig config;
    QString problem;
};
// [MAIL] Host, Port, TLS, User, From, To and the password of the netrc entry for Host.
MailSetup mailSetup(const Settings& settings);
// [TELEGRAM] Chat and Api, and the token: the password of the netrc entry for the Api's host.
TelegramSetup telegramSetup(const Settings& settings);

// The mail as it goes out: headers (Date, From, To, Subject in RFC 2047, Message-ID, MIME) and the
// text as UTF-8 in base64, lines ending CR LF.
QByteArray mailMessage(const Alert& alert, const QString& text, const QString& from, const QStringList& to,
                       const QString& messageId);
// The subject as RFC 2047 encoded words (UTF-8, base64), each at most 75 characters, folded so that
// no line passes 78 characters; the first line already holds `indent` characters ("Subject: ").
QByteArray encodedWords(const QString& text, int indent = 0);
// The Bot API's sendMessage body.
QByteArray telegramBody(const QString& chat, const QString& text);

struct Delivery {
    quint64 id = 0;
    AlertChannel channel = AlertChannel::Mail;
    MailConfig mail;
    TelegramConfig telegram;
    QByteArray payload; // the mail or the JSON body
};

// The worker's side: runs deliveries on a CurlDriver of its own thread and says how each ended.
class AlertTransport : public QObject {
    Q_OBJECT
public:
    explicit AlertTransport(QObject* parent = nullptr);
    ~AlertTransport() override;
    void start(const Delivery& delivery);
    // Ends every connection at once; safe from any thread.
    void interrupt();

Q_SIGNALS:
    // accepted: the server took the message; answer: what it said (a reply line, an error), with
    // no secret in it.
    void finished(quint64 id, bool accepted, const QString& answer);

private:
    struct Job;
    struct Callbacks;
    void onDone(void* easy, int result);

    CurlDriver* m_driver = nullptr;
    QHash<void*, Job*> m_jobs;
};

// The window's side: hands deliveries to the transport's thread, hears their ends queued.
class AlertSender : public QObject {
    Q_OBJECT
public:
    explicit AlertSender(QObject* parent = nullptr);
    ~AlertSender() override;
    // Starts the delivery; finished(id, ...) follows from the event loop.
    quint64 send(Delivery delivery);

Q_SIGNALS:
    void finished(quint64 id, bool accepted, const QString& answer);

private:
    WorkerThread m_thread;
    AlertTransport* m_transport = nullptr;
    quint64 m_nextId = 1;
};
