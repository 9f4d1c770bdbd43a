// Alerts by mail: an RFC 5322 message submitted over SMTP, STARTTLS or TLS from the first byte (465).
#pragma once

#include "alerts/alert_channel.h"

// The mail as it goes out: headers (Date, From, To, Subject in RFC 2047, Message-ID, MIME) and the
// text as UTF-8 in base64, lines ending CR LF. from and to are checked addresses (the settings refuse
// anything else), fromName the sender's name (in RFC 2047 words unless plain ASCII); a header never
// carries a control character.
QByteArray mailMessage(const Alert& alert, const QString& text, const QString& from, const QStringList& to,
                       const QString& messageId, const QString& fromName = QString());
// The subject as RFC 2047 encoded words (UTF-8, base64), each at most 75 characters, folded so that
// no line passes 78 characters; the first line already holds `indent` characters ("Subject: ").
QByteArray encodedWords(const QString& text, int indent = 0);

class MailChannel : public AlertChannel {
public:
    QString name() const override { return QStringLiteral("mail"); }
    QString title() const override { return QStringLiteral("Почта"); }
    // [MAIL] and [ALERTS] CAFile; the password of the netrc entry for Host and User. A mail account
    // without a user logs in with nothing: no other account's secret is ever sent to it.
    void configure(const ConfigValues& config, const QString& netrcFile) override;
    bool isSet() const override { return m_mail.isSet(); }
    QString problem() const override { return m_problem; }
    AlertRequest request(const Alert& alert, const QString& text, const QString& id) const override;
    bool accepted(const AlertResponse& response, QString* answer) const override;

    const MailSettings& settings() const { return m_mail; }

private:
    MailSettings m_mail;
    QString m_caFile;
    QString m_password;
    QString m_problem;
};
