// Alerts by Telegram: a bot's sendMessage over HTTPS to the Bot API.
#pragma once

#include "alerts/alert_channel.h"

// The Bot API's sendMessage body.
QByteArray telegramBody(const QString& chat, const QString& text);

class TelegramChannel : public AlertChannel {
public:
    QString name() const override { return QStringLiteral("telegram"); }
    QString title() const override { return QStringLiteral("Telegram"); }
    // [TELEGRAM] Chat and Api, [ALERTS] CAFile; the token: the password of the netrc entry for the
    // Api's host without a login.
    void configure(const ConfigValues& config, const QString& netrcFile) override;
    bool isSet() const override { return m_telegram.isSet(); }
    QString problem() const override { return m_problem; }
    AlertRequest request(const Alert& alert, const QString& text, const QString& id) const override;
    bool accepted(const AlertResponse& response, QString* answer) const override;

    const TelegramSettings& settings() const { return m_telegram; }

private:
    TelegramSettings m_telegram;
    QString m_caFile;
    QString m_token;
    QString m_problem;
};
