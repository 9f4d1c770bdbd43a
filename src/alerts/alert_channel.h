// One way an alert leaves the terminal. Each channel (mail, Telegram) sets itself up from its settings
// group and its secret, makes the request that carries one message, and reads its server's answer;
// the alert center queues and retries without knowing which channel it drives, and the transport
// (alerts/alert_transport.h) runs any request on libcurl.
#pragma once

#include "alerts/alert_rules.h"
#include "base/setting_types.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class ConfigValues;

// What the transport runs: one SMTP submission or one HTTPS POST, and what must never be said back.
struct AlertRequest {
    enum class Method { SmtpSend, HttpsPost };
    Method method = Method::HttpsPost;
    QByteArray url;                 // smtp://, smtps:// or https://
    TlsMode tls = TlsMode::Require; // SMTP: STARTTLS; an smtps:// or https:// address is TLS from the start
    QString user;                   // SMTP login; empty: none
    QString password;
    QByteArray mailFrom; // SMTP envelope, "<a@b>"
    QList<QByteArray> mailTo;
    QList<QByteArray> headers; // HTTP
    QByteArray body;           // the mail, or the POST body
    QString caFile;            // empty: the system's store
    QStringList secrets;       // masked out of every answer
};

// How the request ended, as the transport saw it.
struct AlertResponse {
    bool transferred = false; // libcurl ended without an error
    QString error;            // libcurl's reason when not
    QString lastReply;        // the server's last reply line (SMTP) or header line (HTTP)
    long status = 0;          // HTTP status
    QByteArray body;          // HTTP response body, capped
};
Q_DECLARE_METATYPE(AlertResponse)

class AlertChannel {
public:
    virtual ~AlertChannel() = default;
    // "mail", "telegram": the outbox's folder and the journal's details.
    virtual QString name() const = 0;
    // "Почта", "Telegram": how the window names it.
    virtual QString title() const = 0;
    // Takes the channel's settings and its secret (the netrc entry of its host and login).
    virtual void configure(const ConfigValues& config, const QString& netrcFile) = 0;
    // The owner filled the channel in: it gets every alert.
    virtual bool isSet() const = 0;
    // Set, but it cannot send: why, in words (a missing secret, a bad value with its key).
    virtual QString problem() const = 0;
    // The request that carries one message; id is stable across retries of the same message.
    virtual AlertRequest request(const Alert& alert, const QString& text, const QString& id) const = 0;
    // Whether the server took the message, and what it said (with no secret in it).
    virtual bool accepted(const AlertResponse& response, QString* answer) const = 0;
};

// Every channel the terminal has, unset, in the order the window and the logs name them.
std::vector<std::unique_ptr<AlertChannel>> makeAlertChannels();
