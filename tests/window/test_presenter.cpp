// The presenter: what each control shows of the terminal's state, with the window's texts and number
// forms, and what the operator's input does to the state.
#include "base/mod_ini.h"
#include "support/ftp_test_server.h"
#include "support/port_rights.h"
#include "support/pty_pair.h"
#include "window/presenter.h"
#include "window/status_texts.h"

#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestPresenter : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Terminal> m_terminal;
    std::unique_ptr<WindowModel> m_model;
    std::unique_ptr<Presenter> m_presenter;

    WashState& state() { return m_terminal->state(); }
    QString text(Ctl c) const { return m_model->text(c); }
    void decode(const QByteArray& answer) {
        state().takeReply(*ControllerReply::decode(answer), QDateTime(QDate(2020, 3, 7), QTime(9, 6)));
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Wash_KML9"),
                  QStringLiteral("Wash_KML9"))
            .clear();
        m_terminal = std::make_unique<Terminal>(m_dir->path());
        m_model = std::make_unique<WindowModel>();
        m_presenter = std::make_unique<Presenter>(*m_terminal, *m_model);
    }
    void cleanup() {
        m_presenter.reset();
        m_model.reset();
        m_terminal.reset();
        m_dir.reset();
        QLocale::setDefault(QLocale::c());
    }

    void startValues() {
        QCOMPARE(text(Ctl::panel(1)), texts::waiting);
        QCOMPARE(text(Ctl::panel(4)), texts::disconnected);
        QCOMPARE(text(Ctl::butSam(2)), texts::connectCaption);
        QCOMPARE(text(Ctl::posts(0)), QStringLiteral("0"));
        QCOMPARE(text(Ctl::labS(14)), QStringLiteral("Всего минут: 0"));
        QCOMPARE(text(Ctl::ttDd(13)), QString());
        QCOMPARE(text(Ctl::labS(20)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:"));
        QCOMPARE(text(Ctl::labS(7)), QString());
        QCOMPARE(text(Ctl::ttDd(19)), QStringLiteral("23:59:00"));
        QCOMPARE(m_model->listCount(Ctl::combo(2)), 251);
        QCOMPARE(m_model->items(Ctl::combo(4)).last(), QStringLiteral("10"));
    }

    // The worked example with tariff 5.
    void workedExampleShown() {
        state().setTariffText(QStringLiteral("5"));
        decode(exampleAnswer());
        QCOMPARE(text(Ctl::dannies(0)), QStringLiteral("A0"));
        QCOMPARE(text(Ctl::dannies(1)), QStringLiteral("07.03.20"));
        QCOMPARE(text(Ctl::dannies(2)), QStringLiteral("09:05:30"));
        QCOMPARE(text(Ctl::combo(2)), QStringLiteral("10"));
        QCOMPARE(text(Ctl::combo(3)), QStringLiteral("20"));
        QCOMPARE(text(Ctl::labS(7)), QStringLiteral("КОЛИЧЕСТВО АВТОМОБИЛЕЙ С 07.03.20  09:05:30"));
        QCOMPARE(text(Ctl::posts(0)), QStringLiteral("12"));
        QCOMPARE(text(Ctl::ttDd(13)), QStringLiteral("90"));
        QCOMPARE(text(Ctl::labS(14)), QStringLiteral("Всего минут: 90"));
        QCOMPARE(text(Ctl::labS(15)), QStringLiteral("Всего минут: 0"));
        QCOMPARE(text(Ctl::labS(20)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  12"));
        QCOMPARE(text(Ctl::labS(21)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  90"));
        QCOMPARE(text(Ctl::ttDd(20)), QStringLiteral("90"));
        QCOMPARE(text(Ctl::ttDd(23)), QStringLiteral("450"));
        QCOMPARE(text(Ctl::ttDd(21)), QStringLiteral("30"));
        QCOMPARE(text(Ctl::labS(24)), QStringLiteral("1ч. 30м."));
    }

    // Totals, hours and cost for the counts and the tariff in force. A typed text that is no tariff
    // is refused: it is marked and the last accepted tariff (7) stays in force for the cost.
    void totals_data() {
        QTest::addColumn<int>("minutes1");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("tariff");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("hoursText");
        QTest::addColumn<bool>("refused");
        // clang-format off
        QTest::newRow("60 minutes") << 60 << "C" << "5" << "300" << "1ч. 0м." << false;
        QTest::newRow("59 minutes: no hours") << 59 << "C" << "5" << "295" << "" << false;
        QTest::newRow("tariff 0") << 90 << "C" << "0" << "0" << "1ч. 30м." << false;
        QTest::newRow("fractional tariff with a point") << 90 << "C" << "2.25" << "202.5" << "1ч. 30м." << false;
        QTest::newRow("fractional tariff with a comma") << 90 << "C" << "2,25" << "202.5" << "1ч. 30м." << false;
        QTest::newRow("Russian locale shows a comma") << 90 << "ru_RU" << "2,25" << "202,5" << "1ч. 30м." << false;
        QTest::newRow("binary fraction noise is rounded away") << 90 << "C" << "0.3" << "27" << "1ч. 30м." << false;
        QTest::newRow("empty tariff: no tariff, no cost") << 90 << "C" << "" << "" << "1ч. 30м." << false;
        QTest::newRow("letters: refused") << 90 << "C" << "пять" << "630" << "1ч. 30м." << true;
        QTest::newRow("negative: refused") << 90 << "C" << "-5" << "630" << "1ч. 30м." << true;
        QTest::newRow("exponent: refused") << 90 << "C" << "1e308" << "630" << "1ч. 30м." << true;
        QTest::newRow("400 digits: refused") << 90 << "C" << QString(400, u'9') << "630" << "1ч. 30м." << true;
        // clang-format on
    }
    void totals() {
        QFETCH(int, minutes1);
        QFETCH(QString, locale);
        QFETCH(QString, tariff);
        QFETCH(bool, refused);
        QLocale::setDefault(QLocale(locale));
        state().setTariffText(QStringLiteral("7"));
        decode(pollAnswer({20, 3, 7, 9, 5, 30, 10, 20}, {12}, {minutes1}));
        m_presenter->committed(Ctl::ttDd(24), tariff);
        QTEST(text(Ctl::ttDd(23)), "cost");
        QTEST(text(Ctl::labS(24)), "hoursText");
        QCOMPARE(m_model->marked(Ctl::ttDd(24)), refused);
        QCOMPARE(text(Ctl::ttDd(24)), tariff); // what was typed stays as typed
        // The records keep the tariff in force; the status line says why the typed one is not.
        QCOMPARE(state().tariff().has_value(), !tariff.isEmpty());
        QCOMPARE(text(Ctl::panel(1)) == texts::tariffRefused, refused);
    }

    void sixFullPosts() {
        const QList<int> full{65535, 65535, 65535, 65535, 65535, 65535};
        decode(pollAnswer({20, 3, 7, 9, 5, 30, 10, 20}, full, full));
        QCOMPARE(text(Ctl::labS(20)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  393210"));
        QCOMPARE(text(Ctl::labS(24)), QStringLiteral("6553ч. 30м."));
        QCOMPARE(text(Ctl::posts(5)), QStringLiteral("65535"));
    }

    // After a reset the window shows the reset's own state: zero counts, no stale reset time.
    void resetShowsNothingStale() {
        decode(exampleAnswer());
        state().takeCounterReset();
        QCOMPARE(text(Ctl::posts(0)), QStringLiteral("0"));
        QCOMPARE(text(Ctl::labS(14)), QStringLiteral("Всего минут: 0"));
        QCOMPARE(text(Ctl::labS(21)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  0"));
        QCOMPARE(text(Ctl::dannies(1)), QString());
        QCOMPARE(text(Ctl::labS(7)), QString());
        QCOMPARE(text(Ctl::labS(24)), QString());
    }

    void linkAndStatusTexts() {
        state().setLink(LinkState::Connected);
        QCOMPARE(text(Ctl::panel(4)), texts::connected);
        QCOMPARE(text(Ctl::butSam(2)), texts::disconnectCaption);
        QVERIFY(!m_model->enabled(Ctl::combo(5)));
        QVERIFY(!m_model->enabled(Ctl::butSam(1)));
        state().setLink(LinkState::Lost);
        QCOMPARE(text(Ctl::panel(4)), texts::disconnected);
        QCOMPARE(text(Ctl::butSam(2)), texts::connectCaption);
        state().setStatus(UploadStatus{UploadStatus::Kind::FilesSent, 2});
        QCOMPARE(text(Ctl::panel(1)), QStringLiteral("Отправка завершена 2"));
        state().setStatus(
            UploadStatus{UploadStatus::Kind::FtpError, 0, QStringLiteral("530 Login incorrect.")});
        QCOMPARE(text(Ctl::panel(1)), QStringLiteral("Ошибка FTP: 530 Login incorrect."));
    }

    // A typed timer is what the save sends and what the next start shows once committed; a typed text
    // that is no timer is not thrown away while typed and is never stored (the last good one stays).
    void typedTimers() {
        state().setLink(LinkState::Connected);
        m_presenter->committed(Ctl::combo(2), QStringLiteral("77"));
        QCOMPARE(state().entryTimer(), std::optional<int>(77));
        QVERIFY(m_model->enabled(Ctl::command(4)));
        QCOMPARE(m_terminal->settings().timerChoice(Setting::Combo2), std::optional<int>(77));
        for (const char* typed : {"3", "30", "300"})
            m_presenter->edited(Ctl::combo(2), QString::fromLatin1(typed));
        m_presenter->committed(Ctl::combo(2), QStringLiteral("300"));
        QCOMPARE(text(Ctl::combo(2)), QStringLiteral("300"));
        QCOMPARE(state().entryTimer(), std::nullopt);
        QCOMPARE(m_terminal->settings().timerChoice(Setting::Combo2), std::optional<int>(77));
        m_presenter->edited(Ctl::combo(3), QStringLiteral("3x"));
        QCOMPARE(text(Ctl::combo(3)), QStringLiteral("3x"));
        QCOMPARE(state().exitTimer(), std::nullopt);
        m_presenter->chosen(Ctl::combo(3), 120);
        QCOMPARE(state().exitTimer(), std::optional<int>(120));
        QCOMPARE(text(Ctl::combo(3)), QStringLiteral("120"));
        QCOMPARE(m_model->listIndex(Ctl::combo(3)), 120);
        QCOMPARE(m_terminal->settings().timerChoice(Setting::Combo3), std::optional<int>(120));
    }

    // A picked timer holds against the answers until it is saved or let go with Esc; the
    // controller's own value is in the selector's tooltip meanwhile.
    void pickedTimerHoldsAgainstPolls() {
        state().setLink(LinkState::Connected);
        decode(pollAnswer({20, 3, 7, 9, 5, 30, 10, 20}, {12}, {90}));
        m_presenter->chosen(Ctl::combo(2), 40);
        decode(pollAnswer({20, 3, 7, 9, 5, 30, 10, 20}, {13}, {91}));
        QCOMPARE(text(Ctl::combo(2)), QStringLiteral("40"));
        QCOMPARE(text(Ctl::combo(3)), QStringLiteral("20"));
        QVERIFY(m_model->enabled(Ctl::command(4)));
        QCOMPARE(m_model->hint(Ctl::combo(2)), texts::controllerTimer.arg(10));
        m_presenter->cancelled(Ctl::combo(2));
        QCOMPARE(text(Ctl::combo(2)), QStringLiteral("10"));
        QVERIFY(!m_model->enabled(Ctl::command(4)));
        QCOMPARE(m_model->hint(Ctl::combo(2)), QString());
    }

    // A period too short for the upload to come round is raised to the shortest that does.
    void typedPeriod() {
        m_presenter->edited(Ctl::combo(4), QStringLiteral("0.05"));
        QCOMPARE(state().periodSeconds(), 10);
        QCOMPARE(m_terminal->settings().periodPosition(), std::optional<double>(0)); // stored when committed
        m_presenter->committed(Ctl::combo(4), QStringLiteral("0.05"));
        QCOMPARE(m_terminal->settings().periodPosition(), std::optional<double>(-0.95));
        m_presenter->chosen(Ctl::combo(4), 4);
        QCOMPARE(state().periodSeconds(), 300);
        QCOMPARE(text(Ctl::combo(4)), QStringLiteral("5"));
    }

    // Panel 1 at the end of an upload to a real server: the three pages counted, a third page that
    // fails reported as the upload's failure, and wash.json's outcome left to the logs.
    void panelOneAfterAnUpload_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("waiting"); // when the line goes back to waiting; a prefix
        // clang-format off
        QTest::newRow("everything confirmed") << QStringList{} << QStringLiteral("Отправка завершена 3") << QStringLiteral("Ожидание...");
        QTest::newRow("mobile.html refused") << QStringList{"--deny", "mobile.html"} << QStringLiteral("Ошибка отправки файлов...") << QStringLiteral("Отправка не проходит: mobile.html: ");
        QTest::newRow("wash.html refused") << QStringList{"--deny", "wash.html"} << QStringLiteral("Отправка завершена 2") << QStringLiteral("Отправка не проходит: wash.html: ");
        QTest::newRow("wash.json refused") << QStringList{"--deny", "wash.json"} << QStringLiteral("Отправка завершена 3") << QStringLiteral("Отправка не проходит: wash.json: ");
        // clang-format on
    }
    void panelOneAfterAnUpload() {
        QFETCH(QStringList, serverArgs);
        FtpTestServer server(serverArgs);
        QVERIFY(server.isRunning());
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        QFile netrc(home.filePath(QStringLiteral(".netrc")));
        QVERIFY(netrc.open(QIODevice::WriteOnly));
        netrc.write(QByteArray("machine 127.0.0.1 login ") + FtpTestServer::kUser + " password " +
                    FtpTestServer::kPassword + "\n");
        netrc.close();
        QVERIFY(netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString config = m_dir->filePath(QStringLiteral("config.ini"));
        PutIniValue(config, QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        PutIniValue(config, QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(server.port()));
        PutIniValue(config, QStringLiteral("FTP"), QStringLiteral("User"),
                    QLatin1String(FtpTestServer::kUser));
        PutIniValue(config, QStringLiteral("FTP"), QStringLiteral("TLS"), QStringLiteral("off"));
        // As the file watchers would tell it.
        m_terminal->settings().reload();
        m_terminal->settings().noteSecretsChanged();
        Core& core = m_terminal->core();
        state().setSite(QStringLiteral("site1"), QStringLiteral("127.0.0.1"));
        QSignalSpy finished(&core.upload, &UploadCycle::uploadFinished);
        m_presenter->publishClicked();
        QVERIFY(finished.wait(20000));
        QTEST(text(Ctl::panel(1)), "panel");
        // Back to waiting, the line keeps saying why the pages do not go up, for as long as they do not.
        state().setStatus(UploadStatus{UploadStatus::Kind::Waiting});
        QFETCH(QString, waiting);
        QVERIFY2(text(Ctl::panel(1)).startsWith(waiting), qPrintable(text(Ctl::panel(1))));
    }

    void commandsWithoutTheConverterSayWhy() {
        m_presenter->commandClicked(2);
        QCOMPARE(text(Ctl::panel(1)), texts::notConnected);
        state().setStatus(UploadStatus{UploadStatus::Kind::Waiting});
        m_presenter->connectClicked(); // no port chosen
        QCOMPARE(text(Ctl::panel(1)), texts::noPortChosen);
        m_presenter->chosen(Ctl::combo(5), 0); // nothing in the list
        m_presenter->edited(Ctl::combo(5), QStringLiteral("COM9"));
        m_presenter->connectClicked();
        QCOMPARE(text(Ctl::panel(1)), texts::portMissing.arg(QStringLiteral("COM9")));
    }

    // A port that is there but closed to this user (not yet in the group dialout) is listed, marked,
    // and choosing it, or connecting to it, says how to get the right.
    void forbiddenPortListedAndExplained() {
        PtyPair pty(PtyPair::Port::Closed);
        QVERIFY(pty.ok());
        PtyPair usable(PtyPair::Port::Closed);
        const QString config = m_dir->filePath(QStringLiteral("config.ini"));
        for (int n = 1; n <= 20; ++n)
            PutIniValue(config, QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n),
                        n == 12  ? pty.slavePath()
                        : n == 3 ? usable.slavePath()
                                 : m_dir->filePath(QStringLiteral("absent%1").arg(n)));
        m_terminal->settings().reload();
        // What the stretch without rights reads: the folder and config.ini; the forbidden port's mode.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(config).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(usable.slavePath()).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0) == 0);
        {
            WithoutPortRights rights;
            QVERIFY(rights.ok());
            m_presenter->rescanClicked();
        }
        const QString forbidden = texts::forbiddenPortItem.arg(QStringLiteral("COM12"));
        QCOMPARE(m_model->items(Ctl::combo(5)), (QStringList{QStringLiteral("COM3"), forbidden}));
        QCOMPARE(forbidden, QStringLiteral("COM12 — нет доступа"));

        m_presenter->chosen(Ctl::combo(5), 1);
        QCOMPARE(text(Ctl::combo(5)), QStringLiteral("COM12"));
        QCOMPARE(m_model->listIndex(Ctl::combo(5)), 1);
        const QString fix = texts::portForbidden.arg(QStringLiteral("COM12"));
        QCOMPARE(text(Ctl::panel(1)), fix);
        QVERIFY(fix.contains(QLatin1String("sudo adduser $USER dialout")));

        state().setStatus(UploadStatus{UploadStatus::Kind::Waiting});
        {
            WithoutPortRights rights;
            m_presenter->connectClicked();
        }
        QCOMPARE(text(Ctl::panel(1)), fix);
        QCOMPARE(text(Ctl::panel(4)), texts::disconnected);
        // The usable port is chosen without a word.
        state().setStatus(UploadStatus{UploadStatus::Kind::Waiting});
        m_presenter->chosen(Ctl::combo(5), 0);
        QCOMPARE(text(Ctl::combo(5)), QStringLiteral("COM3"));
        QCOMPARE(text(Ctl::panel(1)), texts::waiting);
    }

    void trafficAsHexText() {
        state().setLastFrame(QByteArray("\xFF\xA0\xC1", 3));
        state().setLastAnswer(exampleAnswer());
        QCOMPARE(text(Ctl::txtInput()), QStringLiteral("FF A0 C1"));
        QVERIFY(
            text(Ctl::text1()).startsWith(QStringLiteral("FF A0 14 03 07 09 05 1E 0A 14 00 0C 00 5A 00")));
        // A long run of noise shows its latest bytes only.
        state().setLastAnswer(QByteArray(100000, '\x55'));
        QCOMPARE(text(Ctl::text1()).size(), Presenter::kShownAnswerBytes * 3 - 1);
    }
};

QTEST_MAIN(TestPresenter)
#include "test_presenter.moc"
