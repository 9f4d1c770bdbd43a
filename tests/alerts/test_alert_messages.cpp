// The mail and the Bot API body as built, read back by Python's own email and json parsers: a long
// UTF-8 subject in RFC 2047 words of at most 75 characters, the text in base64, the headers a mail
// reader needs; and the settings that set a channel up.
#include "alerts/mail_channel.h"
#include "alerts/telegram_channel.h"
#include "base/settings.h"
#include "support/python_run.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Builds each message directly and has Python's email and json parsers read it back; the channel
// settings are checked without any server.
class TestAlertMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mailReadsBackInPythonsParser_data() {
        QTest::addColumn<QString>("subject");
        // clang-format off
        QTest::newRow("short") << QStringLiteral("s1: итоги дня 06.03.2026");
        QTest::newRow("long, Cyrillic") << QStringLiteral("Мойка «Россия, Автомойка на Ленина, 5, корпус 2»: страницы не публикуются уже несколько часов подряд");
        // Characters beyond the Basic Multilingual Plane take four UTF-8 bytes, which an encoded
        // word must not split.
        QTest::newRow("a character outside the plane") << QStringLiteral("Мойка 🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗: конвертер отсоединён");
        QTest::newRow("ASCII") << QStringLiteral("lenina-5: test");
        // clang-format on
    }
    // The 300-character body forces base64 over many lines, and each subject row tests splitting
    // into encoded words.
    void mailReadsBackInPythonsParser() {
        QFETCH(QString, subject);
        Alert a;
        a.at = QDateTime(QDate(2026, 3, 7), QTime(10, 7, 0), QTimeZone(3 * 3600));
        a.subject = subject;
        const QString text =
            QStringLiteral("Мойка «Автомойка» (s1)\n07.03.2026 10:07\n") + QString(300, u'ж');
        const QByteArray mail = mailMessage(a, text, QStringLiteral("t@wash.example"),
                                            {QStringLiteral("a@x.example"), QStringLiteral("b@y.example")},
                                            QStringLiteral("abc-1@wash.example"));
        // Every line within 78 characters, ending CR LF.
        for (const QByteArray& line : mail.split('\n').mid(0, mail.count('\n')))
            QVERIFY2(line.endsWith('\r') && line.size() <= 79, line.constData());
        // Unfolds the header block and collects the encoded words, so their longest length can be
        // compared with the 75-character limit.
        const PythonRun run = runPython(QStringLiteral(R"(
import sys, json, email, email.policy, email.utils
raw = sys.stdin.buffer.read()
m = email.message_from_bytes(raw, policy=email.policy.default)
words = [w for w in raw.split(b"\r\n\r\n")[0].replace(b"\r\n ", b" ").split(b" ") if w.startswith(b"=?")]
print(json.dumps({
  "subject": str(m["subject"]), "text": m.get_content(), "type": m.get_content_type(),
  "charset": m.get_content_charset(), "to": [a for _, a in email.utils.getaddresses([str(m["to"])])],
  "date": email.utils.parsedate_to_datetime(str(m["date"])).isoformat(), "id": str(m["message-id"]),
  "longest_word": max(len(w) for w in words) if words else 0, "defects": len(m.defects)}))
)"),
                                        {}, mail);
        QVERIFY2(run.finished, run.err.constData());
        const QJsonObject o = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(o[u"subject"].toString(), subject);
        // The parser returns CR LF line ends; turning them back into LF makes the text equal to
        // what went in.
        QCOMPARE(o[u"text"].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")), text);
        QCOMPARE(o[u"type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(o[u"charset"].toString(), QStringLiteral("utf-8"));
        QCOMPARE(o[u"to"].toVariant().toStringList(), QStringList({"a@x.example", "b@y.example"}));
        // The +03:00 offset from QTimeZone(3 * 3600) must survive into the Date header.
        QCOMPARE(o[u"date"].toString(), QStringLiteral("2026-03-07T10:07:00+03:00"));
        QCOMPARE(o[u"id"].toString(), QStringLiteral("<abc-1@wash.example>"));
        QVERIFY(o[u"longest_word"].toInt() <= 75);
        // Any defect the parser found would mean the mail is malformed.
        QCOMPARE(o[u"defects"].toInt(), 0);
    }

    void theBotApiBody() {
        // A newline and double quotes in the text must come through JSON escaping unchanged.
        const QByteArray body =
            telegramBody(QStringLiteral("-100200300"), QStringLiteral("Мойка\n\"кавычки\""));
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        QCOMPARE(o[u"chat_id"].toString(), QStringLiteral("-100200300"));
        QCOMPARE(o[u"text"].toString(), QStringLiteral("Мойка\n\"кавычки\""));
    }

    // A channel as the settings set it up: whether it is set, and why it cannot send.
    void channelsFromTheSettings_data() {
        // Flat triples of section, key and value, in that order.
        QTest::addColumn<QStringList>("config"); // section, key, value, ...
        QTest::addColumn<bool>("mail");
        QTest::addColumn<bool>("telegram");
        QTest::addColumn<QString>("problem");
        // clang-format off
        QTest::newRow("nothing set") << QStringList() << false << false << QString();
        QTest::newRow("mail without recipients") << QStringList{"MAIL", "Host", "smtp.example"} << false << false << QString();
        QTest::newRow("mail, no login") << QStringList{"MAIL", "Host", "smtp.example", "MAIL", "To", "o@x.example"} << true << false << QString();
        QTest::newRow("mail, login without password") << QStringList{"MAIL", "Host", "smtp.example", "MAIL", "To", "o@x.example", "MAIL", "User", "u"} << true << false << QStringLiteral("нет пароля для smtp.example: введите его в окне «Настройки»");
        QTest::newRow("mail, a CR in From") << QStringList{"MAIL", "Host", "smtp.example", "MAIL", "To", "o@x.example", "MAIL", "From", "a@b.example\rBcc: c@d.example"} << true << false << QStringLiteral("[MAIL] From: Недопустимый управляющий символ (перевод строки, табуляция)");
        QTest::newRow("telegram without token") << QStringList{"TELEGRAM", "Chat", "42"} << false << true << QStringLiteral("нет пароля для api.telegram.org: введите его в окне «Настройки»");
        QTest::newRow("telegram over http") << QStringList{"TELEGRAM", "Chat", "42", "TELEGRAM", "Api", "http://proxy.example"} << false << true << QStringLiteral("[TELEGRAM] Api: Адрес вида https://api.telegram.org");
        // clang-format on
    }
    void channelsFromTheSettings() {
        QFETCH(QStringList, config);
        QFETCH(bool, mail);
        QFETCH(bool, telegram);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        ConfigValues values;
        // The loop takes whole triples only, and each section and key is matched against the place
        // of every known setting.
        for (qsizetype i = 0; i + 2 < config.size(); i += 3) {
            for (Setting s : Settings::configKeys()) {
                const Settings::Place place = Settings::place(s);
                if (place.section == config[i] && place.key == config[i + 1])
                    values.set(s, config[i + 2]);
            }
        }
        // The netrc path is in an empty temporary folder, so no file exists there and no password
        // is found; the rows that need one report it as missing.
        const QString netrc = dir.filePath(QStringLiteral("netrc"));
        MailChannel m;
        TelegramChannel t;
        m.configure(values, netrc);
        t.configure(values, netrc);
        QCOMPARE(m.isSet(), mail);
        QCOMPARE(t.isSet(), telegram);
        // In each row at most one channel has a problem, so joining both gives that one text or an
        // empty string.
        QCOMPARE(m.problem() + t.problem(), problem);
        if (mail)
            QCOMPARE(m.settings().port, 587);
    }

    // The sender's name in From is an encoded word unless plain; the envelope carries the address.
    void senderNameInFrom() {
        // The last argument of mailMessage is the sender's display name; parseaddr separates it
        // from the address.
        Alert a;
        a.at = QDateTime(QDate(2026, 3, 7), QTime(10, 7, 0), QTimeZone(3 * 3600));
        a.subject = QStringLiteral("s");
        const QByteArray mail = mailMessage(a, QStringLiteral("t"), QStringLiteral("wash@example.org"),
                                            {QStringLiteral("o@example.org")},
                                            QStringLiteral("1@example.org"), QStringLiteral("Мойка"));
        const PythonRun run = runPython(QStringLiteral(R"(
import sys, email, email.policy, email.utils
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
print(email.utils.parseaddr(str(m["from"]))[0] + "|" + email.utils.parseaddr(str(m["from"]))[1])
)"),
                                        {}, mail);
        QVERIFY2(run.finished, run.err.constData());
        // The Cyrillic name decodes back, and the address stays plain.
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), QStringLiteral("Мойка|wash@example.org"));
    }
};

QTEST_GUILESS_MAIN(TestAlertMessages)
#include "test_alert_messages.moc"
