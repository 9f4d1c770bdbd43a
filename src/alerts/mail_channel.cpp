// The mail channel: the message, its envelope and the SMTP request.
#include "alerts/mail_channel.h"

#include "base/settings.h"
#include "net/secret_texts.h"
#include "net/secrets.h"

#include <QLocale>
#include <QUrl>
#include <algorithm>

namespace {

// "<a@b>" for the SMTP envelope; the address is a checked one.
QByteArray envelope(const QString& address) {
    return '<' + address.toUtf8() + '>';
}

// A header's value never carries a line break or another control character into the header block.
QByteArray headerValue(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text)
        clean += c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(u' ') : c;
    return clean.toUtf8();
}

QString domainOf(const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    const QString domain = at < 0 ? QString() : address.mid(at + 1);
    return domain.isEmpty() ? QStringLiteral("washterm.invalid") : domain;
}

} // namespace

QByteArray encodedWords(const QString& text, int indent) {
    // 75 characters a word: "=?UTF-8?B?" and "?=" leave 63, which is 45 bytes of text in base64.
    // The first word shares its line with the header's name.
    constexpr qsizetype kBytesPerWord = 45;
    const qsizetype firstWord = std::clamp<qsizetype>((78 - indent - 12) / 4 * 3, 3, kBytesPerWord);
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // Whole characters only: a surrogate pair stays together.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        if (!chunk.isEmpty() && chunk.size() + bytes.size() > (words.isEmpty() ? firstWord : kBytesPerWord)) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray& w : words) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

QByteArray mailMessage(const Alert& alert, const QString& text, const QString& from, const QStringList& to,
                       const QString& messageId, const QString& fromName) {
    const QDateTime at = alert.at.isValid() ? alert.at : QDateTime::currentDateTime();
    const int offset = at.offsetFromUtc() / 60;
    const QByteArray zone = QByteArray(offset < 0 ? "-" : "+") +
                            QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') +
                            QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0');
    QByteArray m;
    m += "Date: " + QLocale::c().toString(at, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + ' ' +
         zone + "\r\n";
    // A name in plain ASCII letters stands as it is; any other is an encoded word.
    bool plainName = true;
    for (QChar c : fromName)
        plainName =
            plainName && (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'.') && c.unicode() < 0x80;
    const QByteArray name = fromName.isEmpty() ? QByteArray()
                            : plainName        ? headerValue(fromName) + ' '
                                               : encodedWords(fromName, 6) + ' ';
    m += "From: " + (name.isEmpty() ? headerValue(from) : name + '<' + headerValue(from) + '>') + "\r\n";
    m += "To: " + headerValue(to.join(QStringLiteral(", "))) + "\r\n";
    m += "Subject: " + encodedWords(alert.subject, 9) + "\r\n";
    m += "Message-ID: <" + headerValue(messageId) + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n";
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray encoded = body.toUtf8().toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        m += encoded.mid(i, 76) + "\r\n";
    return m;
}

void MailChannel::configure(const ConfigValues& config, const QString& netrcFile) {
    m_mail = config.mail();
    m_caFile = config.alerts().caFile;
    m_password.clear();
    m_problem = m_mail.problem;
    if (!m_mail.isSet() || !m_problem.isEmpty())
        return;
    // Only an account with a user logs in, and only with the secret saved for that user on that
    // server: an entry of the same host for another service (the FTP account) is never taken.
    const std::optional<SecretKey> key = serviceSecretKey(SecretService::Mail, config);
    if (!key)
        return;
    const Secret secret = readSecret(*key, netrcFile);
    if (secret.status == SecretStatus::Found)
        m_password = secret.secret;
    else
        m_problem = secret_texts::problem(
            secret.status == SecretStatus::Found ? SecretStatus::NoEntry : secret.status, m_mail.host);
}

AlertRequest MailChannel::request(const Alert& alert, const QString& text, const QString& id) const {
    AlertRequest r;
    r.method = AlertRequest::Method::SmtpSend;
    const bool implicitTls = m_mail.port == 465;
    r.url = (implicitTls ? "smtps://" : "smtp://") + QUrl::toAce(m_mail.host) + ':' +
            QByteArray::number(m_mail.port);
    r.tls = implicitTls ? TlsMode::Require : m_mail.tls;
    if (!m_password.isEmpty()) {
        r.user = m_mail.user;
        r.password = m_password;
        r.secrets << m_password;
    }
    r.mailFrom = envelope(m_mail.from);
    for (const QString& to : m_mail.to)
        r.mailTo << envelope(to);
    r.body =
        mailMessage(alert, text, m_mail.from, m_mail.to, id + u'@' + domainOf(m_mail.from), m_mail.fromName);
    r.caFile = m_caFile;
    return r;
}

bool MailChannel::accepted(const AlertResponse& response, QString* answer) const {
    if (response.transferred) {
        *answer = response.lastReply;
        return true;
    }
    *answer = response.error;
    if (!response.lastReply.isEmpty() && !answer->contains(response.lastReply))
        *answer += QStringLiteral(" (") + response.lastReply + u')';
    return false;
}
