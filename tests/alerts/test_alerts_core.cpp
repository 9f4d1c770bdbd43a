// Alerts through the terminal's core against the controller simulator, a real FTP server and
// Debian's aiosmtpd: the night's summary carries the ended day's figures as the day book has them;
// a silent controller and a dead FTP server are told once after [ALERTS] After = 1 minute of the
// test's clock, and their ends once.
#include "base/atomic_file.h"
#include "publish/ftp_account.h"
#include "support/alert_test_servers.h"
#include "support/core_rig.h"
#include "support/ftp_test_server.h"
#include "support/sim_process.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// No zone is given, so these are local times of March 2020, matching the rig's clock values.
QDateTime at(int day, int h, int m, int s) {
    return QDateTime(QDate(2020, 3, day), QTime(h, m, s));
}
} // namespace

class TestAlertsCore : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;
    // The mail server records each received message as JSON, which the checks below read back.
    std::unique_ptr<AlertTestServer> m_smtp;
    std::unique_ptr<CoreRig> m_rig;
    std::unique_ptr<SimProcess> m_sim;

    Core& core() { return *m_rig->core; }

    void startSim(const QStringList& extra = {}) { QVERIFY(m_rig->startSim(*m_sim, extra)); }
    void connectAndDecode() { QVERIFY(m_rig->connectAndDecode()); }
    void sim(const QString& line) { QVERIFY2(m_sim->command(line), qPrintable(line)); }
    // Records are read in the order they arrived. The CRLF line ends of mail are turned into "\n"
    // so the texts compare with the expected strings.
    QStringList mailTexts() const {
        QStringList out;
        for (const QJsonObject& m : m_smtp->records())
            out << m[u"text"].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return out;
    }

private Q_SLOTS:
    // Runs before each test. HOME points at a fresh temporary directory, so the .netrc written by
    // the FTP test stays there. Mail goes to the local test server without TLS, and After is one
    // minute of the rig's clock.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toLocal8Bit());
        m_smtp = std::make_unique<AlertTestServer>(QStringLiteral("smtp"), QStringList());
        QVERIFY(m_smtp->isRunning());
        m_rig = std::make_unique<CoreRig>();
        m_sim = std::make_unique<SimProcess>();
        m_rig->setConfig(QStringLiteral("ALERTS"), QStringLiteral("After"), QStringLiteral("1"));
        m_rig->setConfig(QStringLiteral("MAIL"), QStringLiteral("Host"), QStringLiteral("localhost"));
        m_rig->setConfig(QStringLiteral("MAIL"), QStringLiteral("Port"), QString::number(m_smtp->port()));
        m_rig->setConfig(QStringLiteral("MAIL"), QStringLiteral("TLS"), QStringLiteral("off"));
        m_rig->setConfig(QStringLiteral("MAIL"), QStringLiteral("To"), QStringLiteral("owner@wash.example"));
        core().state.setObjectName(QStringLiteral("Автомойка у моста"));
    }
    // The core is destroyed first, then the simulator and the mail server it was using.
    void cleanup() {
        m_rig.reset();
        m_sim.reset();
        m_smtp.reset();
    }

    void theNightsSummaryIsTheDayBooksRow() {
        // The simulator starts with these counts and a reset time. The tariff of 2,5 is then set
        // so the day's sum can be computed.
        startSim({"--cars", "4,0,2,0,0,1", "--minutes", "20", "--reset", "20-03-07T00:00:15"});
        core().state.setTariffText(QStringLiteral("2,5"));
        m_rig->now = at(7, 23, 58, 0);
        connectAndDecode();
        // The car arrives on post 1 after the last poll before midnight; only the closing poll
        // picks it up, making post 1 read 5.
        sim(QStringLiteral("arrive 1 12")); // counted by the closing poll only
        QSignalSpy delivered(&core().alerts, &AlertCenter::delivered);
        QSignalSpy reset(&core().commands, &ControllerCommands::resetSent);
        // Running the clock from 00:00:12.370 on the 8th triggers the night's reset and the
        // summary of the 7th.
        m_rig->runClockFrom(at(8, 0, 0, 12).addMSecs(370));
        QVERIFY(reset.wait(8000));
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
        // The day book's row of the ended day, field by field, is what the summary says.
        QByteArray book;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("LOG/days.csv")), book));
        QList<QByteArray> row;
        for (const QByteArray& line : book.split('\n'))
            if (line.startsWith("2020-03-07;"))
                row = line.trimmed().split(';');
        // The row has 17 fields: the date, six car counts, six minute counts, the car total, the
        // minute total, the tariff and the sum.
        QCOMPARE(row.size(), 17);
        QString expected = QStringLiteral("Итоги дня 07.03.2020:");
        for (int p = 0; p < 6; ++p)
            expected += QStringLiteral("\nПост %1: %2 маш., %3 мин")
                            .arg(p + 1)
                            .arg(QString::fromLatin1(row[1 + p]), QString::fromLatin1(row[7 + p]));
        expected += QStringLiteral("\nВсего: %1 маш., %2 мин\nТариф %3 р./мин, сумма %4 р.")
                        .arg(QString::fromLatin1(row[13]), QString::fromLatin1(row[14]),
                             QString::fromLatin1(row[15]), QString::fromLatin1(row[16]));
        expected += QStringLiteral("\nЗакрывающий опрос: ответ получен.");
        const QStringList texts = mailTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].endsWith(expected), qPrintable(texts[0] + QStringLiteral("\n---\n") + expected));
        // No site is set, so the object line has no "(…)" part. The header time is the night's
        // 00:00.
        QVERIFY(texts[0].startsWith(QStringLiteral("Мойка «Автомойка у моста»\n08.03.2020 00:00\n")));
        QCOMPARE(row[1], QByteArray("5")); // the car that came before midnight is the ended day's
    }

    // The night that closes the last day of a month sends the month's summary after the day's: the
    // month book's sums of the day book, beside the month before and the same month a year before.
    void theLastNightOfAMonthSummarisesIt() {
        // These rows already sit in the day book. February 10 gives the month before: 100 cars and
        // 500 min × 2 = 1000 р. March 1 adds 10 cars and 50 minutes to March.
        QVERIFY(core().dayBook.put(
            DayFigures{QDate(2020, 2, 10), {100, 0, 0, 0, 0, 0}, {500, 0, 0, 0, 0, 0}, 2.0}));
        QVERIFY(
            core().dayBook.put(DayFigures{QDate(2020, 3, 1), {7, 0, 0, 0, 0, 3}, {40, 0, 0, 0, 0, 10}, 2.0}));
        // Posts 1, 3 and 6 give 4+2+1 = 7 cars and 20+9+3 = 32 minutes on the 31st. With the 1st,
        // March is 17 cars and 82 × 2 = 164 р.; 17 against 100 is "-83 %".
        startSim({"--cars", "4,0,2,0,0,1", "--minutes", "20,0,9,0,0,3", "--reset", "20-03-31T00:00:15"});
        core().state.setTariffText(QStringLiteral("2"));
        m_rig->now = at(31, 23, 58, 0);
        connectAndDecode();
        QSignalSpy delivered(&core().alerts, &AlertCenter::delivered);
        QSignalSpy reset(&core().commands, &ControllerCommands::resetSent);
        m_rig->runClockFrom(QDateTime(QDate(2020, 4, 1), QTime(0, 0, 12, 370)));
        QVERIFY(reset.wait(8000));
        // The day's summary is delivered first and the month's second, and the checks rely on that
        // order.
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 10000);
        const QStringList texts = mailTexts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].contains(QStringLiteral("Итоги дня 31.03.2020:")), qPrintable(texts[0]));
        // March: the 1st (10 cars, 50 minutes) and the 31st (7 cars, 32 minutes), at 2 a minute.
        QVERIFY2(texts[1].endsWith(QStringLiteral("Итоги месяца: март 2020: 17 маш., выручка 164 р.\n"
                                                  "Месяц до него: 100 маш., выручка 1000 р. (машин -83 %)\n"
                                                  "Тот же месяц год назад: нет данных")),
                 qPrintable(texts[1]));
    }

    // What the operator does is told at once, one message each, old → new; a disconnect once it has
    // lasted After; all of it on the owner's report page. With [ALERTS] Operator=off, nothing is told.
    void operatorActions_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("Operator=on") << true;
        QTest::newRow("Operator=off") << false;
    }
    void operatorActions() {
        QFETCH(bool, on);
        if (!on)
            m_rig->setConfig(QStringLiteral("ALERTS"), QStringLiteral("Operator"), QStringLiteral("off"));
        startSim({"--cars", "4,0,2,0,0,1", "--minutes", "20,0,9,0,0,3", "--reset", "20-03-07T00:00:15"});
        core().state.setTariffText(QStringLiteral("2,5"));
        m_rig->now = at(7, 12, 0, 0);
        connectAndDecode();
        QSignalSpy delivered(&core().alerts, &AlertCenter::delivered);
        QSignalSpy answered(&core().commands, &ControllerCommands::resetAnswered);
        QCOMPARE(core().commands.resetCounters(), ControllerCommands::Refusal::None);
        // The reset must be answered and the command queue free before the timers are saved.
        QVERIFY(answered.wait(8000));
        QTRY_VERIFY_WITH_TIMEOUT(!core().commands.busy(), 8000);
        core().state.pickTimer(WashState::Timer::Entry, 12);
        core().state.pickTimer(WashState::Timer::Exit, 30);
        QCOMPARE(core().commands.saveTimers(), ControllerCommands::Refusal::None);
        // Two keystrokes, then settling, give a single tariff message from the old value to the
        // final one, 2,5 → 3,2. The intermediate 3 is not told.
        core().typeTariff(QStringLiteral("3"));
        core().typeTariff(QStringLiteral("3,2"));
        core().tariffSettled();
        core().link.disconnectByOperator();
        // The disconnect happened at 12:00, so at 12:01 it has lasted the one-minute limit and
        // this tick tells it.
        m_rig->now = at(7, 12, 1, 0);
        core().alerts.tick();
        const int expected = on ? 4 : 0;
        if (on)
            QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), expected, 10000);
        // When alerts are off there is nothing to wait for. The half-second pause gives any
        // wrongly sent mail time to reach the server before the count is checked.
        QTest::qWait(on ? 0 : 500);
        const QStringList texts = mailTexts();
        QCOMPARE(texts.size(), expected);
        if (on) {
            QVERIFY2(texts[0].endsWith(QStringLiteral("Оператор обнулил счётчики. Обнуление закрыло: машины "
                                                      "4,0,2,0,0,1; минуты 20,0,9,0,0,3.")),
                     qPrintable(texts[0]));
            QVERIFY2(
                texts[1].endsWith(QStringLiteral("Оператор изменил таймеры (въезд, выезд): 10,20 → 12,30.")),
                qPrintable(texts[1]));
            QVERIFY2(texts[2].endsWith(QStringLiteral("Оператор изменил тариф: 2,5 → 3,2 р./мин.")),
                     qPrintable(texts[2]));
            QVERIFY2(texts[3].endsWith(
                         QStringLiteral("Оператор отключил конвертер в 12:00 (1 мин): машины не считаются.")),
                     qPrintable(texts[3]));
        }
        // The owner's page lists them whatever the alerts (ten minutes after its build at the poll).
        m_rig->now = at(7, 12, 11, 0);
        QVERIFY(core().publication.refreshReport());
        QByteArray page;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("report.html")), page));
        const QString text = QString::fromUtf8(page);
        for (const QString& says :
             {QStringLiteral("Счётчики обнулены оператором"),
              QStringLiteral("машины 4,0,2,0,0,1; минуты 20,0,9,0,0,3"), QStringLiteral("10,20 → 12,30"),
              QStringLiteral("2,5 → 3,2"), QStringLiteral("Конвертер отключён оператором")})
            QVERIFY2(text.contains(says), qPrintable(says));
    }

    void anUnpluggedConverterIsToldOnceAndItsReturnOnce() {
        startSim();
        core().link.setSavedPort(QStringLiteral("COM5"));
        m_rig->now = at(7, 12, 0, 0);
        connectAndDecode();
        QSignalSpy delivered(&core().alerts, &AlertCenter::delivered);
        m_sim->send(QStringLiteral("unplug"));
        // Only after the simulator has printed UNPLUGGED and the link reads Lost does the
        // trouble's clock run from 12:00.
        QVERIFY(m_sim->waitFor(QStringLiteral("UNPLUGGED")) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(core().link.state(), LinkState::Lost, 3000);
        m_rig->now = at(7, 12, 0, 59);
        core().alerts.tick();
        // Both the queued mail and the received mail are counted, so 0 shows that no alert was
        // made at all, not just that it is unsent.
        QCOMPARE(core().alerts.outbox(QStringLiteral("mail")).size() + m_smtp->records().size(), 0);
        m_rig->now = at(7, 12, 1, 0);
        core().alerts.tick();
        QTRY_COMPARE(delivered.size(), 1);
        m_rig->now = at(7, 12, 4, 30);
        core().alerts.tick();
        // Only lines after this count are searched for READY, so an earlier READY cannot satisfy
        // the wait.
        const int from = m_sim->lineCount();
        QSignalSpy decoded(&core().commands, &ControllerCommands::replyDecoded);
        m_sim->send(QStringLiteral("plug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("READY"), from) >= 0);
        QVERIFY(decoded.wait(5000));
        QTRY_COMPARE(delivered.size(), 2);
        const QStringList texts = mailTexts();
        QCOMPARE(texts.size(), 2);
        // The header shows 12:01, the tick that told it. The return at 12:04:30 reads "4 мин",
        // rounded down, with the header time 12:04.
        QCOMPARE(texts[0], QStringLiteral("Мойка «Автомойка у моста»\n07.03.2020 12:01\n"
                                          "Конвертер отсоединён с 12:00 (1 мин): машины не считаются."));
        QCOMPARE(texts[1], QStringLiteral("Мойка «Автомойка у моста»\n07.03.2020 12:04\n"
                                          "Конвертер снова на связи (связи не было 4 мин)."));
    }

    void aSilentControllerIsToldOnceAndItsAnswerOnce() {
        startSim();
        m_rig->now = at(7, 12, 0, 0);
        connectAndDecode();
        sim(QStringLiteral("silent on"));
        QSignalSpy silent(&core().commands, &ControllerCommands::controllerSilent);
        QSignalSpy delivered(&core().alerts, &AlertCenter::delivered);
        core().commands.poll();
        QVERIFY(silent.wait(10000));
        m_rig->now = at(7, 12, 0, 59);
        core().alerts.tick();
        // A second unanswered poll before the limit must not restart the silence or tell anything.
        core().commands.poll(); // unanswered again: nothing new
        QVERIFY(silent.wait(10000));
        QCOMPARE(core().alerts.outbox(QStringLiteral("mail")).size() + m_smtp->records().size(), 0);
        m_rig->now = at(7, 12, 1, 0);
        core().alerts.tick();
        QTRY_COMPARE(delivered.size(), 1);
        sim(QStringLiteral("silent off"));
        m_rig->now = at(7, 12, 3, 0);
        QSignalSpy decoded(&core().commands, &ControllerCommands::replyDecoded);
        // The answer to this poll, at 12:03, ends the silence that began at 12:00: "молчал 3 мин".
        core().commands.poll();
        QVERIFY(decoded.wait(5000));
        QTRY_COMPARE(delivered.size(), 2);
        const QStringList texts = mailTexts();
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts[0].endsWith(QStringLiteral("Контроллер не отвечает на опрос с 12:00 (1 мин).")));
        QVERIFY(texts[1].endsWith(QStringLiteral("Контроллер снова отвечает (молчал 3 мин).")));
    }

    void aDeadFtpServerIsToldOnceAndPublishingAgainOnce() {
        // With the site set, the object line gains "(bridge)".
        core().state.setSite(QStringLiteral("bridge"), QStringLiteral("127.0.0.1"));
        FtpOptions options;
        options.tls = FtpTls::Off;
        // Short FTP timeouts let the uploads to the dead port fail within the waits below.
        options.timeouts = FtpTimeouts{2, 2, 2, 0};
        // Points the FTP settings at a port, writes the password to a .netrc in the test's HOME
        // with owner-only permissions, and has the core reread its secrets.
        const auto useServer = [this, options](int port) {
            m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
            m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(port));
            m_rig->setConfig(QStringLiteral("FTP"), QStringLiteral("User"),
                             QLatin1String(FtpTestServer::kUser));
            QFile netrc(m_home->filePath(QStringLiteral(".netrc")));
            QVERIFY(netrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
            netrc.write("machine 127.0.0.1 login " + QByteArray(FtpTestServer::kUser) + " password " +
                        FtpTestServer::kPassword + "\n");
            netrc.close();
            QVERIFY(netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            // As the file watchers tell it; then the test's own short limits.
            core().settings.noteSecretsChanged();
            core().upload.setFtpOptions(options);
        };
        int deadPort = 0;
        {
            // The server is started only to get a port and is destroyed at the end of the block,
            // so uploads to deadPort fail.
            FtpTestServer gone;
            QVERIFY(gone.isRunning());
            deadPort = gone.port();
        }
        useServer(deadPort);
        QSignalSpy finished(&core().upload, &UploadCycle::uploadFinished);
        QSignalSpy delivered(&core().alerts, &AlertCenter::delivered);
        m_rig->now = at(7, 12, 0, 0);
        // Two failures, at 12:00:00 and 12:00:50, both fall short of the one-minute limit and tell
        // nothing. The tick at 12:01 then tells once.
        core().upload.publishNow();
        QVERIFY(finished.wait(20000));
        m_rig->now = at(7, 12, 0, 50);
        core().upload.publishNow();
        QVERIFY(finished.wait(20000));
        QCOMPARE(core().alerts.outbox(QStringLiteral("mail")).size() + m_smtp->records().size(), 0);
        m_rig->now = at(7, 12, 1, 0);
        core().alerts.tick();
        QTRY_COMPARE(delivered.size(), 1);

        FtpTestServer server;
        QVERIFY(server.isRunning());
        useServer(server.port());
        m_rig->now = at(7, 12, 10, 0);
        core().upload.publishNow();
        QVERIFY(finished.wait(20000));
        const auto report = finished.last().at(0).value<UploadReport>();
        // A full upload, with every file confirmed, is what ends the trouble. The break reads
        // "перерыв 10 мин", from 12:00 to 12:10.
        QCOMPARE(report.filesConfirmed, report.files);
        QTRY_COMPARE(delivered.size(), 2);
        const QStringList texts = mailTexts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].contains(QStringLiteral("Страницы не отправляются на сервер с 12:00 (1 мин): ")),
                 qPrintable(texts[0]));
        QVERIFY(texts[0].startsWith(QStringLiteral("Мойка «Автомойка у моста» (bridge)\n")));
        QVERIFY(texts[1].endsWith(QStringLiteral("Страницы снова отправляются на сервер (перерыв 10 мин).")));
    }
};

QTEST_GUILESS_MAIN(TestAlertsCore)
#include "test_alerts_core.moc"
