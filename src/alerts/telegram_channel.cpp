// The Telegram channel: the Bot API's request and its answer.
#include "alerts/telegram_channel.h"

#include "base/settings.h"
#include "net/secret_texts.h"
#include "net/secrets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

// Compact JSON with the chat id as a string, the text, and link previews turned off.
QByteArray telegramBody(const QString& chat, const QString& text) {
    QJsonObject o;
    o.insert(QStringLiteral("chat_id"), chat);
    o.insert(QStringLiteral("text"), text);
    o.insert(QStringLiteral("disable_web_page_preview"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void TelegramChannel::configure(const ConfigValues& config, const QString& netrcFile) {
    m_telegram = config.telegram();
    m_caFile = config.alerts().caFile;
    // The token and the problem are reset on each call, so a new configuration with no usable
    // secret does not keep the earlier token.
    m_token.clear();
    m_problem = m_telegram.problem;
    // A channel that is not set, or that already has a settings problem, never looks up a secret.
    if (!m_telegram.isSet() || !m_problem.isEmpty())
        return;
    // The host is used only to name the place in the problem text.
    const QString host = QUrl(m_telegram.api).host();
    const std::optional<SecretKey> key = serviceSecretKey(SecretService::Telegram, config);
    const Secret secret = key ? readSecret(*key, netrcFile) : Secret{};
    // A secret that is found but empty is reported as if there were no entry.
    if (secret.status == SecretStatus::Found && !secret.secret.isEmpty())
        m_token = secret.secret;
    else
        m_problem = secret_texts::problem(
            secret.status == SecretStatus::Found ? SecretStatus::NoEntry : secret.status, host);
}

// The alert and the id are not used; the text passed in is sent as it is.
AlertRequest TelegramChannel::request(const Alert&, const QString& text, const QString&) const {
    AlertRequest r;
    r.method = AlertRequest::Method::HttpsPost;
    // The token is part of the URL path, and it is also listed in the request's secrets.
    r.url = m_telegram.api.toUtf8() + "/bot" + m_token.toUtf8() + "/sendMessage";
    r.headers << QByteArrayLiteral("Content-Type: application/json");
    r.body = telegramBody(m_telegram.chat, text);
    r.caFile = m_caFile;
    r.secrets << m_token;
    return r;
}

bool TelegramChannel::accepted(const AlertResponse& response, QString* answer) const {
    // When nothing was transferred, the answer is the transfer's error and the message counts as
    // not accepted.
    if (!response.transferred) {
        *answer = response.error;
        return false;
    }
    // A body that is not a JSON object gives an empty object, so "ok" reads false and the message
    // is not accepted.
    const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
    const QString description = reply.value(QStringLiteral("description")).toString();
    // For example, 200 with "ok" true and no description gives "200 OK", and 400 with a
    // description gives "400 " followed by that description.
    const bool ok = response.status == 200 && reply.value(QStringLiteral("ok")).toBool();
    *answer = QString::number(response.status) +
              (description.isEmpty() ? (ok ? QStringLiteral(" OK") : QString()) : u' ' + description);
    return ok;
}
