// Alerts delivered to real servers: Debian's aiosmtpd (plain, and STARTTLS with a login and a
// certificate made here) and an HTTPS stand-in for the Telegram Bot API that records each request.
// The outbox holds a message through a server's outage and a restart, and it is delivered once; the
// secrets go only where they belong; through the core, a trouble lasting [ALERTS] After = 1 minute
// (on the test's clock) is told once, and its end once.
#include "alerts/alert_center.h"
#include "base/mod_ini.h"
#include "base/settings.h"
#include "reports/event_journal.h"
#include "support/alert_test_servers.h"
#include "support/core_rig.h"
#include "support/loop_gap.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <memory>

namespace {

// Test secrets that the tests look for byte by byte in the program folder, in the journal and in
// requests, to show where they end up and where they do not.
constexpr auto kPassword = "mail-pw-9f3kq";
constexpr auto kToken = "123456:AAE-bot-token-x7w";

// Returns an empty array when the file cannot be opened, so an unreadable file simply adds nothing
// to the search.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything under a folder, as one array of bytes.
QByteArray everything(const QString& folder) {
    QByteArray all;
    // Hidden files and subfolders are included, so outbox and journal files at any depth are
    // searched.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += fileBytes(it.next());
    return all;
}

// Writes the netrc in the real home folder, so it is shared by every test in the run, which is why
// tests that change it write the standard entry back at their end.
void writeNetrc(const QByteArray& text) {
    const QString path = QDir::home().filePath(QStringLiteral(".netrc"));
    QFile f(path);
    // QVERIFY returns from this void helper on failure, and the calling test then reports the
    // failure.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    // Owner-only permissions, as set on a netrc that holds passwords.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

// Each test gets a fresh program folder, settings and journal from init(); the certificate and the
// starting netrc are made once for the whole run in initTestCase().
class TestAlertDelivery : public QObject {
    Q_OBJECT

    QTemporaryDir m_certs;
    QString m_cert;
    QString m_key;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<EventJournal> m_journal;
    // The test's clock: the alert center and the journal both read this through lambdas, so moving
    // m_now moves time for them without any waiting.
    QDateTime m_now{QDate(2026, 3, 7), QTime(10, 2, 0)};

    std::unique_ptr<AlertCenter> makeCenter() {
        auto c =
            std::make_unique<AlertCenter>(m_dir->path(), *m_settings, *m_journal, [this] { return m_now; });
        // Every message begins with this site identifier and name, which the expected subjects and
        // texts below repeat.
        c->setObjectSource([] {
            return AlertObject{QStringLiteral("lenina-5"), QStringLiteral("Мойка на Ленина"), QString()};
        });
        return c;
    }
    void set(const QString& section, const QString& key, const QString& value) {
        // Each value goes into config.ini and is reloaded at once, so a center made afterwards
        // sees every key set so far.
        PutIniValue(m_dir->filePath(QStringLiteral("config.ini")), section, key, value);
        m_settings->reload();
    }
    // A new netrc, as the terminal's file watcher announces it.
    void secrets(const QByteArray& netrc) {
        writeNetrc(netrc);
        // Tells the settings the secrets changed, as the file watcher would; writeNetrc alone does
        // not do this.
        m_settings->noteSecretsChanged();
    }
    // The host by its name has no netrc entry (the server takes mail without a login); by its
    // address it has one.
    void mailTo(int port, const QString& tls, const QString& host = QStringLiteral("localhost")) {
        set(QStringLiteral("MAIL"), QStringLiteral("Host"), host);
        set(QStringLiteral("MAIL"), QStringLiteral("Port"), QString::number(port));
        set(QStringLiteral("MAIL"), QStringLiteral("TLS"), tls);
        set(QStringLiteral("MAIL"), QStringLiteral("From"), QStringLiteral("terminal@wash.example"));
        set(QStringLiteral("MAIL"), QStringLiteral("To"),
            QStringLiteral("owner@wash.example, manager@wash.example"));
    }
    // Points the Bot API at the local HTTPS server and makes its self-signed certificate the
    // trusted CA, so TLS checks pass there.
    void telegramTo(int port) {
        set(QStringLiteral("TELEGRAM"), QStringLiteral("Chat"), QStringLiteral("-100200300"));
        set(QStringLiteral("TELEGRAM"), QStringLiteral("Api"),
            QStringLiteral("https://127.0.0.1:%1/").arg(port));
        set(QStringLiteral("ALERTS"), QStringLiteral("CAFile"), m_cert);
    }
    int journalCount(const char* event) const {
        // Journal lines hold the event name between semicolons; counting the name with both
        // separators avoids matching longer names that contain it.
        const QByteArray field = QByteArray(";") + event + ";";
        return int(everything(m_dir->filePath(QStringLiteral("LOG"))).count(field));
    }
    int outboxSize(AlertCenter& c, const char* channel) const {
        return c.outbox(QLatin1String(channel)).size();
    }

private Q_SLOTS:
    void initTestCase() {
        // The certificate and key live in m_certs, which lasts for the whole run, so every test's
        // TLS server and CAFile use the same pair.
        m_cert = m_certs.filePath(QStringLiteral("cert.pem"));
        m_key = m_certs.filePath(QStringLiteral("key.pem"));
        QVERIFY(makeSelfSignedCertificate(m_cert, m_key));
        // The standard netrc entry, for the address and not the host name, which is what mailTo's
        // default host relies on.
        writeNetrc(QByteArray("machine 127.0.0.1 login washer password ") + kPassword + "\n");
    }
    void init() {
        // A new temporary folder per test keeps config.ini, the outbox and the journal from
        // carrying over between tests.
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<Settings>(m_dir->path());
        m_journal = std::make_unique<EventJournal>(m_dir->path(), [this] { return m_now; });
    }

    // Plain SMTP to localhost, which has no netrc entry, so no login is attempted.
    void mailIsProperMailToEveryRecipient() {
        AlertTestServer smtp(QStringLiteral("smtp"), {});
        QVERIFY(smtp.isRunning());
        mailTo(smtp.port(), QStringLiteral("off"));
        auto center = makeCenter();
        QSignalSpy delivered(center.get(), &AlertCenter::delivered);
        DaySummary day;
        day.counted = true;
        day.figures.day = QDate(2026, 3, 6);
        day.figures.cars = {1, 2, 3, 4, 5, 6};
        day.figures.minutes = {10, 20, 30, 40, 50, 60};
        day.figures.tariff = 2;
        // Sending is asynchronous; QTRY_COMPARE below spins the event loop until the delivered
        // signal arrives.
        center->dayClosed(day);
        QTRY_COMPARE(delivered.size(), 1);
        const QList<QJsonObject> mail = smtp.records();
        QCOMPARE(mail.size(), 1);
        const QJsonObject m = mail[0];
        QCOMPARE(m[u"mail_from"].toString(), QStringLiteral("terminal@wash.example"));
        // The To setting is a comma-separated list, and each address becomes its own envelope
        // recipient.
        QCOMPARE(m[u"rcpt_tos"].toArray().size(), 2);
        QCOMPARE(m[u"rcpt_tos"].toArray()[1].toString(), QStringLiteral("manager@wash.example"));
        QCOMPARE(m[u"subject"].toString(), QStringLiteral("lenina-5: итоги дня 06.03.2026"));
        // The raw header shows the Cyrillic subject sent as a base64 UTF-8 encoded word.
        QVERIFY(m[u"subject_raw"].toString().contains(QStringLiteral("Subject: =?UTF-8?B?")));
        QCOMPARE(m[u"content_type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(m[u"charset"].toString(), QStringLiteral("utf-8"));
        QCOMPARE(m[u"from"].toString(), QStringLiteral("terminal@wash.example"));
        QCOMPARE(m[u"to"].toString(), QStringLiteral("owner@wash.example, manager@wash.example"));
        // The Date header comes from the test clock, not the wall clock.
        QVERIFY(m[u"date"].toString().startsWith(QStringLiteral("Sat, 07 Mar 2026 10:02:00")));
        QVERIFY(m[u"message_id"].toString().endsWith(QStringLiteral("@wash.example>")));
        const QString text = m[u"text"].toString();
        QVERIFY(text.startsWith(
            QStringLiteral("Мойка «Мойка на Ленина» (lenina-5)\r\n07.03.2026 10:02\r\nИтоги дня")));
        // Totals traced from the figures: cars 1+2+3+4+5+6 = 21, minutes 10+20+30+40+50+60 = 210,
        // and 210 minutes at tariff 2 gives 420.
        QVERIFY(text.contains(QStringLiteral("Всего: 21 маш., 210 мин\r\nТариф 2 р./мин, сумма 420 р.")));
        // A delivered message leaves the outbox and is journaled once as sent.
        QCOMPARE(outboxSize(*center, "mail"), 0);
        QCOMPARE(journalCount("alert-sent"), 1);
        QVERIFY(!m[u"tls"].toBool());
    }

    // The server requires STARTTLS and a login; the host is given by address so the netrc password
    // is found.
    void mailOverStartTlsWithLogin() {
        AlertTestServer smtp(QStringLiteral("smtp"),
                             {QStringLiteral("--tls"), m_cert, m_key, QStringLiteral("--require-tls"),
                              QStringLiteral("--auth"), QStringLiteral("washer"), QLatin1String(kPassword)});
        QVERIFY(smtp.isRunning());
        mailTo(smtp.port(), QStringLiteral("require"), QStringLiteral("127.0.0.1"));
        set(QStringLiteral("MAIL"), QStringLiteral("User"), QStringLiteral("washer"));
        set(QStringLiteral("ALERTS"), QStringLiteral("CAFile"), m_cert);
        auto center = makeCenter();
        QSignalSpy delivered(center.get(), &AlertCenter::delivered);
        // The time given to uncleanEnd appears in the text as the last journal entry.
        center->uncleanEnd(QDateTime(QDate(2026, 3, 7), QTime(3, 14, 5)));
        QTRY_COMPARE(delivered.size(), 1);
        const QJsonObject m = smtp.records().value(0);
        QVERIFY(m[u"tls"].toBool());
        QVERIFY(m[u"authenticated"].toBool());
        QVERIFY(
            m[u"text"].toString().contains(QStringLiteral("Последняя запись журнала: 07.03.2026 03:14:05.")));
        // The password is nowhere in the program folder: not in the outbox, not in the journal.
        QVERIFY(!everything(m_dir->path()).contains(kPassword));
    }

    // A mail account without a user logs in with nothing, even where the netrc has an entry for the
    // same host (the FTP account's): no other account's secret goes to the mail server.
    void mailWithoutAUserSendsNoCredentials() {
        AlertTestServer smtp(QStringLiteral("smtp"),
                             {QStringLiteral("--auth"), QStringLiteral("washer"), QLatin1String(kPassword)});
        QVERIFY(smtp.isRunning());
        mailTo(smtp.port(), QStringLiteral("off"), QStringLiteral("127.0.0.1"));
        auto center = makeCenter();
        QSignalSpy delivered(center.get(), &AlertCenter::delivered);
        // An invalid QDateTime is accepted; the tests that pass one check only delivery and
        // retries, not the text.
        center->uncleanEnd(QDateTime());
        QTRY_COMPARE(delivered.size(), 1);
        QVERIFY(!smtp.records().value(0)[u"authenticated"].toBool());
    }

    void anUntrustedServerIsRefusedAndTheAlertWaits() {
        // A TLS server whose certificate is not trusted, since no CAFile is set in this test.
        AlertTestServer smtp(QStringLiteral("smtp"), {QStringLiteral("--tls"), m_cert, m_key});
        QVERIFY(smtp.isRunning());
        mailTo(smtp.port(), QStringLiteral("require"));
        auto center = makeCenter();
        QSignalSpy failed(center.get(), &AlertCenter::attemptFailed);
        center->uncleanEnd(QDateTime());
        QTRY_COMPARE(failed.size(), 1);
        // Forces the next try at once instead of waiting out the pause.
        center->retryNow();
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(smtp.records().size(), 0);
        // After both refused tries the alert stays queued.
        QCOMPARE(outboxSize(*center, "mail"), 1);
        // Once per outage in the journal, however many tries.
        QCOMPARE(journalCount("alert-failed"), 1);
    }

    void telegramGetsTheChatAndTheTextAndTheTokenOnlyInThePath() {
        AlertTestServer api(QStringLiteral("https"), {QStringLiteral("--tls"), m_cert, m_key});
        QVERIFY(api.isRunning());
        telegramTo(api.port());
        // The bot token is the netrc password for the API host; the entry has a login, unlike the
        // later tests' entries.
        secrets(QByteArray("machine 127.0.0.1 login bot password ") + kToken + "\n");
        auto center = makeCenter();
        QSignalSpy delivered(center.get(), &AlertCenter::delivered);
        center->uploadFailed(QStringLiteral("сервер не отвечает"));
        // The upload trouble has only just begun and has not yet lasted long enough, so nothing is
        // queued.
        QCOMPARE(outboxSize(*center, "telegram"), 0); // not lasted yet
        // Five minutes on the test clock; tick() then finds the trouble has lasted and queues the
        // alert, whose text gives the five minutes.
        m_now = m_now.addSecs(5 * 60);
        center->tick();
        QTRY_COMPARE(delivered.size(), 1);
        const QList<QJsonObject> requests = api.records();
        QCOMPARE(requests.size(), 1);
        const QJsonObject r = requests[0];
        // The token goes only in the URL path, as the Bot API expects; the checks below show it is
        // not in the body, the headers or any file.
        QCOMPARE(r[u"path"].toString(),
                 QStringLiteral("/bot") + QLatin1String(kToken) + QStringLiteral("/sendMessage"));
        QCOMPARE(r[u"headers"].toObject()[u"content-type"].toString(), QStringLiteral("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(r[u"body"].toString().toUtf8()).object();
        QCOMPARE(body[u"chat_id"].toString(), QStringLiteral("-100200300"));
        QCOMPARE(body[u"text"].toString(),
                 QStringLiteral(
                     "Мойка «Мойка на Ленина» (lenina-5)\n07.03.2026 10:07\nСтраницы не отправляются на "
                     "сервер с 10:02 (5 мин): сервер не отвечает"));
        QVERIFY(!r[u"body"].toString().contains(QLatin1String(kToken)));
        QVERIFY(!QJsonDocument(r[u"headers"].toObject()).toJson().contains(kToken));
        QVERIFY(!everything(m_dir->path()).contains(kToken));
        // Puts back the standard netrc for the tests that follow.
        secrets(QByteArray("machine 127.0.0.1 login washer password ") + kPassword + "\n");
    }

    void theTestMessageSaysWhatEachServerAnswered() {
        AlertTestServer smtp(QStringLiteral("smtp"), {});
        // The API server is set to refuse, so one channel accepts and the other rejects in the
        // same run.
        AlertTestServer api(QStringLiteral("https"), {QStringLiteral("--tls"), m_cert, m_key,
                                                      QStringLiteral("--refuse"), QStringLiteral("1")});
        QVERIFY(smtp.isRunning() && api.isRunning());
        mailTo(smtp.port(), QStringLiteral("try"));
        telegramTo(api.port());
        // Written without noteSecretsChanged; the center is made afterwards.
        writeNetrc(QByteArray("machine 127.0.0.1 password ") + kToken + "\n");
        auto center = makeCenter();
        QList<QList<ChannelAnswer>> runs;
        // The callback collects one list of answers per run, one answer per set channel.
        const auto collect = [&runs](const QList<ChannelAnswer>& answers) { runs << answers; };
        center->sendTest(collect);
        QTRY_COMPARE(runs.size(), 1);
        QCOMPARE(runs[0].size(), 2);
        QMap<QString, QPair<bool, QString>> said;
        for (const ChannelAnswer& a : std::as_const(runs[0]))
            said[a.channel] = {a.accepted, a.answer};
        QCOMPARE(said[QStringLiteral("mail")],
                 qMakePair(true, QStringLiteral("250 2.0.0 Ok: queued as test")));
        QCOMPARE(said[QStringLiteral("telegram")],
                 qMakePair(false, QStringLiteral("400 Bad Request: chat not found")));
        // The summary has one line per channel: two channels give two lines.
        QCOMPARE(AlertCenter::testSummary(runs[0]).split(u'\n').size(), 2);
        center->sendTest(collect);
        QTRY_COMPARE(runs.size(), 2);
        QCOMPARE(smtp.records().size(), 2);
        QCOMPARE(api.records().size(), 2);
        // Told once a run, however the answers came.
        QTest::qWait(100);
        QCOMPARE(runs.size(), 2);
        // A test goes straight to the servers: nothing in the outbox, nothing to retry.
        QCOMPARE(outboxSize(*center, "mail") + outboxSize(*center, "telegram"), 0);
        secrets(QByteArray("machine 127.0.0.1 login washer password ") + kPassword + "\n");
    }

    // During an outage the pause between tries grows (15 s, 30 s, 60 s, ...); a message accepted
    // starts it over. A channel the owner has not set queues nothing, so setting it later brings no
    // old news.
    void retriesSlowDownInAnOutageAndOnlySetChannelsQueue() {
        int port = 0;
        {
            // Listening picks a free port; the probe closes at the end of the block, leaving a
            // port that refuses connections.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        mailTo(port, QStringLiteral("off"));
        auto center = makeCenter();
        QSignalSpy failed(center.get(), &AlertCenter::attemptFailed);
        center->uncleanEnd(QDateTime());
        QList<int> pauses;
        for (int round = 1; round <= 4; ++round) {
            QTRY_COMPARE(failed.size(), round);
            // The third signal argument is the pause in seconds before the next try.
            pauses << failed.last()[2].toInt();
            center->retryNow();
        }
        // Each pause is double the one before it: 15, 30, 60, 120.
        QCOMPARE(pauses, QList<int>({15, 30, 60, 120}));
        QTRY_COMPARE(failed.size(), 5);
        // Telegram is not set, so nothing was queued for it.
        QCOMPARE(outboxSize(*center, "telegram"), 0);

        // A server now listens on the port that refused before, and the forced retry delivers the
        // queued mail.
        AlertTestServer smtp(QStringLiteral("smtp"), {QStringLiteral("--port"), QString::number(port)});
        QVERIFY(smtp.isRunning());
        QSignalSpy delivered(center.get(), &AlertCenter::delivered);
        center->retryNow();
        QTRY_COMPARE(delivered.size(), 1);
        // The server is gone again: the first pause is the shortest once more.
        smtp.stop();
        center->uncleanEnd(QDateTime());
        QTRY_COMPARE(failed.size(), 6);
        // A delivery resets the back-off, so the next failure waits only the first pause.
        QCOMPARE(failed.last()[2].toInt(), AlertCenter::kFirstPauseSeconds);

        // Telegram set now: what was told before it was set does not come.
        AlertTestServer api(QStringLiteral("https"), {QStringLiteral("--tls"), m_cert, m_key});
        QVERIFY(api.isRunning());
        secrets(QByteArray("machine 127.0.0.1 password ") + kToken + "\n");
        telegramTo(api.port());
        // Telegram was set after the alert was made; tick() queues nothing old for it, and the
        // wait gives time for any request to show.
        center->tick();
        QTest::qWait(300);
        QCOMPARE(api.records().size(), 0);
        QCOMPARE(outboxSize(*center, "telegram"), 0);
        secrets(QByteArray("machine 127.0.0.1 login washer password ") + kPassword + "\n");
    }

    void waitsInTheOutboxThroughARestartAndIsDeliveredOnce() {
        // A port that nothing listens on yet.
        int port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        mailTo(port, QStringLiteral("off"));
        {
            auto center = makeCenter();
            QSignalSpy failed(center.get(), &AlertCenter::attemptFailed);
            center->uncleanEnd(QDateTime());
            QTRY_COMPARE(failed.size(), 1);
            QCOMPARE(outboxSize(*center, "mail"), 1);
        } // the terminal ends
        AlertTestServer smtp(QStringLiteral("smtp"), {QStringLiteral("--port"), QString::number(port)});
        QVERIFY(smtp.isRunning());
        auto center = makeCenter();
        QSignalSpy delivered(center.get(), &AlertCenter::delivered);
        // start() finds the saved outbox and tries it again with no new alert.
        center->start();
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(outboxSize(*center, "mail"), 0);
        // Neither a forced retry nor a tick sends the delivered message again.
        center->retryNow();
        center->tick();
        QCOMPARE(smtp.records().size(), 1);
        QVERIFY(smtp.records()[0][u"text"].toString().contains(QStringLiteral("аварийного завершения")));
        // One failure from the first run and one send after the restart.
        QCOMPARE(journalCount("alert-failed"), 1);
        QCOMPARE(journalCount("alert-sent"), 1);
    }

    void theNextMessageSaysHowManyWereDropped() {
        // An outbox that overflowed while no channel could be reached.
        auto center = makeCenter();
        // Filling the outbox directly with three more than it keeps, so the three oldest are
        // dropped; put() still reports success.
        Outbox& box = center->outbox("telegram");
        Alert a;
        a.at = m_now;
        for (int n = 1; n <= Outbox::kKeep + 3; ++n) {
            a.subject = a.text = QStringLiteral("сообщение %1").arg(n);
            QVERIFY(box.put(a));
        }
        AlertTestServer api(QStringLiteral("https"), {QStringLiteral("--tls"), m_cert, m_key});
        QVERIFY(api.isRunning());
        telegramTo(api.port());
        secrets(QByteArray("machine 127.0.0.1 password ") + kToken + "\n");
        QSignalSpy delivered(center.get(), &AlertCenter::delivered);
        center->start();
        // Messages 4 and 5 are the first two still kept; more may follow, so at least two are
        // awaited.
        QTRY_VERIFY(delivered.size() >= 2);
        // Destroying the center stops further sending before the recorded requests are read.
        center.reset();
        const QList<QJsonObject> requests = api.records();
        const auto text = [&](int i) {
            return QJsonDocument::fromJson(requests[i][u"body"].toString().toUtf8())
                .object()[u"text"]
                .toString();
        };
        // The first message delivered after the overflow carries the count of dropped messages.
        QCOMPARE(text(0),
                 QStringLiteral("сообщение 4\n(Очередь оповещений переполнялась: 3 старых сообщений не "
                                "отправлено.)"));
        QCOMPARE(text(1), QStringLiteral("сообщение 5"));
        // Read back from disk: once the count has been told it is zero again.
        QCOMPARE(Outbox(m_dir->filePath(QStringLiteral("alerts/outbox/telegram"))).dropped(), 0);
        secrets(QByteArray("machine 127.0.0.1 login washer password ") + kPassword + "\n");
    }

    // Builds up queued mail to a server that never answers and Telegram to a refused port, then
    // retries repeatedly while LoopGap records the longest stall of the event loop.
    void theWindowsLoopRunsWhileServersCannotBeReached() {
        // Mail to a server that takes the connection and never says a word; Telegram to a port that
        // nothing listens on, tried again at once after every failure.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        int closed = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closed = probe.serverPort();
        }
        mailTo(silent.serverPort(), QStringLiteral("try"));
        set(QStringLiteral("TELEGRAM"), QStringLiteral("Chat"), QStringLiteral("1"));
        set(QStringLiteral("TELEGRAM"), QStringLiteral("Api"),
            QStringLiteral("https://127.0.0.1:%1").arg(closed));
        auto center = makeCenter();
        QSignalSpy failed(center.get(), &AlertCenter::attemptFailed);
        // Twenty alerts, so each set channel holds twenty queued messages.
        for (int i = 0; i < 20; ++i)
            center->uncleanEnd(QDateTime());
        LoopGap gap;
        // Makes sure the mail connection really reached the silent server before counting
        // failures.
        QTRY_VERIFY(silent.hasPendingConnections());
        for (int round = 1; round <= 30; ++round) {
            QTRY_COMPARE(failed.size(), round);
            center->retryNow();
        }
        // Nothing got through, so all twenty stay in each outbox.
        QCOMPARE(outboxSize(*center, "mail"), 20);
        QCOMPARE(outboxSize(*center, "telegram"), 20);
        qInfo("largest loop gap over 30 tries to unreachable servers: %.1f ms", gap.maxMs());
    }

    void throughTheCoreAMinuteOfUnpluggedConverterIsToldOnce() {
        AlertTestServer smtp(QStringLiteral("smtp"), {});
        QVERIFY(smtp.isRunning());
        CoreRig rig;
        // [ALERTS] After is in minutes: a trouble is told once it has lasted 60 seconds.
        rig.setConfig(QStringLiteral("ALERTS"), QStringLiteral("After"), QStringLiteral("1"));
        rig.setConfig(QStringLiteral("MAIL"), QStringLiteral("Host"), QStringLiteral("localhost"));
        rig.setConfig(QStringLiteral("MAIL"), QStringLiteral("Port"), QString::number(smtp.port()));
        rig.setConfig(QStringLiteral("MAIL"), QStringLiteral("TLS"), QStringLiteral("off"));
        rig.setConfig(QStringLiteral("MAIL"), QStringLiteral("To"), QStringLiteral("owner@wash.example"));
        Core& core = *rig.core;
        QSignalSpy delivered(&core.alerts, &AlertCenter::delivered);
        // The converter is not there: the terminal watches for it.
        const QString device = rig.file(QStringLiteral("ttyWASH"));
        rig.mapPort(1, device);
        core.link.setSavedPort(QStringLiteral("COM1"));
        core.link.watchForSavedPort();
        const QDateTime from = rig.now;
        // Ticks at 1, 11, 21, 31, 41 and 51 seconds, and then at 59, all short of the minute.
        for (int s = 1; s < 60; s += 10) {
            rig.now = from.addSecs(s);
            core.alerts.tick();
        }
        rig.now = from.addSecs(59);
        core.alerts.tick();
        // Before the minute nothing is queued or sent.
        QCOMPARE(core.alerts.outbox("mail").size() + smtp.records().size(), 0);
        rig.now = from.addSecs(60);
        core.alerts.tick();
        QTRY_COMPARE(delivered.size(), 1);
        // A tick a minute later does not tell the same trouble again.
        rig.now = from.addSecs(120);
        core.alerts.tick();
        // Plugged in: the link comes up and that is told once.
        PtyPair pty(PtyPair::Port::Closed);
        // Linking the pty at the watched path makes the converter appear, and the link connects.
        QVERIFY(QFile::link(pty.slavePath(), device));
        QTRY_COMPARE_WITH_TIMEOUT(core.link.state(), LinkState::Connected, 5000);
        QTRY_COMPARE(delivered.size(), 2);
        const QList<QJsonObject> mail = smtp.records();
        QCOMPARE(mail.size(), 2);
        QCOMPARE(mail[0][u"subject"].toString(), QStringLiteral("Мойка: конвертер отсоединён"));
        // The text may or may not end with a final CR LF; either ending is accepted.
        QVERIFY(mail[0][u"text"].toString().endsWith(
                    QStringLiteral("Конвертер отсоединён с 12:00 (1 мин): машины не считаются.\r\n")) ||
                mail[0][u"text"].toString().endsWith(
                    QStringLiteral("Конвертер отсоединён с 12:00 (1 мин): машины не считаются.")));
        // The trouble is told as over with how long it lasted: two minutes on the test clock.
        QVERIFY(mail[1][u"text"].toString().contains(
            QStringLiteral("Конвертер снова на связи (связи не было 2 мин).")));
        // One more tick after both messages sends nothing further.
        core.alerts.tick();
        QCOMPARE(smtp.records().size(), 2);
    }
};

// Runs the tests with a QCoreApplication event loop and no GUI.
QTEST_GUILESS_MAIN(TestAlertDelivery)
#include "test_alert_delivery.moc"
