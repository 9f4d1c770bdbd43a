// The presenter: what each control shows of the terminal's state, with the window's texts and number
// forms, and what the operator's input does to the state.
#include "app/presenter.h"
#include "app/status_texts.h"
#include "base/mod_ini.h"
#include "support/port_rights.h"
#include "support/pty_pair.h"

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
    // Parses a raw controller answer and hands it to the state with a fixed receive time. The
    // parse result is dereferenced without a check, so every answer passed here must decode.
    void decode(const QByteArray& answer) {
        state().takeReply(*ControllerReply::decode(answer), QDateTime(QDate(2020, 3, 7), QTime(9, 6)));
    }

private Q_SLOTS:
    // Runs before each test. The user-scope store is cleared before the terminal is built, so no
    // choice stored by an earlier test or run reaches the new terminal.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Wash_KML9"),
                  QStringLiteral("Wash_KML9"))
            .clear();
        m_terminal = std::make_unique<Terminal>(m_dir->path());
        m_model = std::make_unique<WindowModel>();
        m_presenter = std::make_unique<Presenter>(*m_terminal, *m_model);
    }
    // Tears down in reverse order of building. The presenter holds the terminal and the model by
    // reference, so it goes first, and the folder goes last because the terminal was given its
    // path.
    void cleanup() {
        m_presenter.reset();
        m_model.reset();
        m_terminal.reset();
        m_dir.reset();
        // totals() changes the default locale; putting C back keeps the number forms of later
        // tests as they expect.
        QLocale::setDefault(QLocale::c());
    }

    // What the window shows before any answer has been received.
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
        // The entry timer list holds 251 entries, the numbers 0 to 250 that test_terminal also
        // lists.
        QCOMPARE(m_model->listCount(Ctl::combo(2)), 251);
        QCOMPARE(m_model->items(Ctl::combo(4)).last(), QStringLiteral("10"));
    }

    // The worked example with tariff 5.
    void workedExampleShown() {
        // The tariff is set before the answer arrives, so the cost comes from the first answer: 90
        // minutes × 5 = 450, as checked below.
        state().setTariffText(QStringLiteral("5"));
        decode(exampleAnswer());
        QCOMPARE(text(Ctl::dannies(0)), QStringLiteral("A0"));
        QCOMPARE(text(Ctl::dannies(1)), QStringLiteral("07.03.20"));
        QCOMPARE(text(Ctl::dannies(2)), QStringLiteral("09:05:30"));
        QCOMPARE(text(Ctl::combo(2)), QStringLiteral("10"));
        QCOMPARE(text(Ctl::combo(3)), QStringLiteral("20"));
        // The counting start is taken from the answer's own date and time, with two spaces between
        // them.
        QCOMPARE(text(Ctl::labS(7)), QStringLiteral("КОЛИЧЕСТВО АВТОМОБИЛЕЙ С 07.03.20  09:05:30"));
        QCOMPARE(text(Ctl::posts(0)), QStringLiteral("12"));
        QCOMPARE(text(Ctl::ttDd(13)), QStringLiteral("90"));
        QCOMPARE(text(Ctl::labS(14)), QStringLiteral("Всего минут: 90"));
        QCOMPARE(text(Ctl::labS(15)), QStringLiteral("Всего минут: 0"));
        // The total over posts: with a single post counting 12 cars, the total is 12.
        QCOMPARE(text(Ctl::labS(20)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  12"));
        QCOMPARE(text(Ctl::labS(21)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  90"));
        QCOMPARE(text(Ctl::ttDd(20)), QStringLiteral("90"));
        QCOMPARE(text(Ctl::ttDd(23)), QStringLiteral("450"));
        // The minutes part of the total: 90 mod 60 = 30, which matches "1ч. 30м." below.
        QCOMPARE(text(Ctl::ttDd(21)), QStringLiteral("30"));
        QCOMPARE(text(Ctl::labS(24)), QStringLiteral("1ч. 30м."));
    }

    // Totals, hours and cost for the counts and the tariff in force.
    void totals_data() {
        QTest::addColumn<int>("minutes1");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("tariff");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("hoursText");
        // 60 × 5 = 300. A whole hour still shows its minutes part as "0м.".
        QTest::newRow("60 minutes") << 60 << "C"
                                    << "5"
                                    << "300"
                                    << "1ч. 0м.";
        // 59 × 5 = 295. Under an hour the hours text is empty, not "0ч. 59м.".
        QTest::newRow("59 minutes: no hours") << 59 << "C"
                                              << "5"
                                              << "295"
                                              << "";
        QTest::newRow("tariff 0") << 90 << "C"
                                  << "0"
                                  << "0"
                                  << "1ч. 30м.";
        QTest::newRow("fractional tariff with a point") << 90 << "C"
                                                        << "2.25"
                                                        << "202.5"
                                                        << "1ч. 30м.";
        // A comma is taken as the decimal sign even in the C locale, and the cost is still shown
        // with the locale's point.
        QTest::newRow("fractional tariff with a comma") << 90 << "C"
                                                        << "2,25"
                                                        << "202.5"
                                                        << "1ч. 30м.";
        QTest::newRow("Russian locale shows a comma") << 90 << "ru_RU"
                                                      << "2,25"
                                                      << "202,5"
                                                      << "1ч. 30м.";
        // 0.3 × 90 in binary floating point need not come out as exactly 27; the shown cost must
        // read 27 with no far digits.
        QTest::newRow("binary fraction noise is rounded away") << 90 << "C"
                                                               << "0.3"
                                                               << "27"
                                                               << "1ч. 30м.";
        // An empty tariff gives no cost and, unlike the refused rows below, is not marked.
        QTest::newRow("empty tariff: no cost") << 90 << "C"
                                               << ""
                                               << ""
                                               << "1ч. 30м.";
        QTest::newRow("letters: no cost") << 90 << "C"
                                          << "пять"
                                          << ""
                                          << "1ч. 30м.";
        QTest::newRow("negative: no cost") << 90 << "C"
                                           << "-5"
                                           << ""
                                           << "1ч. 30м.";
        // 1e308 is a valid double, yet a tariff in exponent form is refused.
        QTest::newRow("exponent: no cost") << 90 << "C"
                                           << "1e308"
                                           << ""
                                           << "1ч. 30м.";
        QTest::newRow("400 digits: no cost") << 90 << "C" << QString(400, u'9') << ""
                                             << "1ч. 30м.";
    }
    // The terminal starts with tariff 7, so a cost that followed that tariff rather than the edit
    // would fail the check against the row.
    void totals() {
        QFETCH(int, minutes1);
        QFETCH(QString, locale);
        QFETCH(QString, tariff);
        QLocale::setDefault(QLocale(locale));
        state().setTariffText(QStringLiteral("7"));
        // The date and time fields, then one car count and one minute count for the first post.
        decode(pollAnswer({20, 3, 7, 9, 5, 30, 10, 20}, {12}, {minutes1}));
        // The tariff arrives as the operator's typing through the presenter, not as a state
        // setter.
        m_presenter->edited(Ctl::ttDd(24), tariff);
        QTEST(text(Ctl::ttDd(23)), "cost");
        QTEST(text(Ctl::labS(24)), "hoursText");
        QFETCH(QString, cost);
        // A refused tariff is marked; no tariff at all is not a refusal.
        QCOMPARE(m_model->marked(Ctl::ttDd(24)), cost.isEmpty() && !tariff.isEmpty());
        QCOMPARE(text(Ctl::ttDd(24)), tariff); // what was typed stays as typed
    }

    // 65535 is the largest 16-bit count. Six of them total 393210, which must not wrap, and 393210
    // minutes = 6553 h 30 m (6553 × 60 = 393180).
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
        // The answer's counts, reset time and hours text are all cleared by the reset itself; no
        // new answer is needed.
        state().takeCounterReset();
        QCOMPARE(text(Ctl::posts(0)), QStringLiteral("0"));
        QCOMPARE(text(Ctl::labS(14)), QStringLiteral("Всего минут: 0"));
        QCOMPARE(text(Ctl::labS(21)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  0"));
        QCOMPARE(text(Ctl::dannies(1)), QString());
        QCOMPARE(text(Ctl::labS(7)), QString());
        QCOMPARE(text(Ctl::labS(24)), QString());
    }

    void linkAndStatusTexts() {
        // While connected, the port list and butSam(1) are disabled, and the connect button offers
        // to disconnect.
        state().setLink(LinkState::Connected);
        QCOMPARE(text(Ctl::panel(4)), texts::connected);
        QCOMPARE(text(Ctl::butSam(2)), texts::disconnectCaption);
        QVERIFY(!m_model->enabled(Ctl::combo(5)));
        QVERIFY(!m_model->enabled(Ctl::butSam(1)));
        state().setLink(LinkState::Lost);
        QCOMPARE(text(Ctl::panel(4)), texts::disconnected);
        QCOMPARE(text(Ctl::butSam(2)), texts::connectCaption);
        // The count given to FilesSent is appended to the status text.
        state().setStatus(StatusNote::Kind::FilesSent, 2);
        QCOMPARE(text(Ctl::panel(1)), QStringLiteral("Отправка завершена 2"));
        // An FTP error shows the server's own reply after the fixed prefix.
        state().setStatus(StatusNote::Kind::FtpError, 0, QStringLiteral("530 Login incorrect."));
        QCOMPARE(text(Ctl::panel(1)), QStringLiteral("Ошибка FTP: 530 Login incorrect."));
    }

    // A typed timer is what the save sends and what the next start shows; a typed text that is no
    // timer turns the save off and is not thrown away while typed.
    void typedTimers() {
        state().setLink(LinkState::Connected);
        // A typed whole number becomes the entry timer, enables the save command and is stored
        // under Combo2 at once.
        m_presenter->edited(Ctl::combo(2), QStringLiteral("77"));
        QCOMPARE(state().entryTimer(), std::optional<int>(77));
        QVERIFY(m_model->enabled(Ctl::command(4)));
        QCOMPARE(m_terminal->settings().read(Setting::Combo2), QStringLiteral("77"));
        // "3x" is no timer: the exit timer becomes empty while the typed text stays in the box.
        m_presenter->edited(Ctl::combo(3), QStringLiteral("3x"));
        QCOMPARE(text(Ctl::combo(3)), QStringLiteral("3x"));
        QCOMPARE(state().exitTimer(), std::nullopt);
        // Index 120 of the 0..250 list is the value 120, so choosing it sets the timer, the text
        // and the list position alike.
        m_presenter->chosen(Ctl::combo(3), 120);
        QCOMPARE(state().exitTimer(), std::optional<int>(120));
        QCOMPARE(text(Ctl::combo(3)), QStringLiteral("120"));
        QCOMPARE(m_model->listIndex(Ctl::combo(3)), 120);
    }

    // A period too short for the upload to come round is raised to the shortest that does.
    void typedPeriod() {
        // 0.05 is taken in minutes, i.e. 3 seconds, and is raised to 10 seconds.
        m_presenter->edited(Ctl::combo(4), QStringLiteral("0.05"));
        QCOMPARE(state().periodSeconds(), 10);
        // Index 4 of the 1..10 list is "5", which gives 300 seconds, so the list counts minutes.
        m_presenter->chosen(Ctl::combo(4), 4);
        QCOMPARE(state().periodSeconds(), 300);
        QCOMPARE(text(Ctl::combo(4)), QStringLiteral("5"));
    }

    void commandsWithoutTheConverterSayWhy() {
        // A command while not connected only sets the status; nothing else is checked here.
        m_presenter->commandClicked(2);
        QCOMPARE(text(Ctl::panel(1)), texts::notConnected);
        state().setStatus(StatusNote::Kind::Waiting);
        m_presenter->connectClicked(); // no port chosen
        QCOMPARE(text(Ctl::panel(1)), texts::noPortChosen);
        // Choosing index 0 of an empty port list, then typing COM9, leaves a name with no device
        // behind it.
        m_presenter->chosen(Ctl::combo(5), 0); // nothing in the list
        m_presenter->edited(Ctl::combo(5), QStringLiteral("COM9"));
        m_presenter->connectClicked();
        QCOMPARE(text(Ctl::panel(1)), texts::portMissing.arg(QStringLiteral("COM9")));
    }

    // A port that is there but closed to this user (not yet in the group dialout) is listed, marked,
    // and choosing it, or connecting to it, says how to get the right.
    void forbiddenPortListedAndExplained() {
        // Two pseudo-terminals. COM12 is mapped to one, COM3 to the other, and every other name is
        // mapped to a path that does not exist.
        PtyPair pty(PtyPair::Port::Closed);
        QVERIFY(pty.ok());
        PtyPair usable(PtyPair::Port::Closed);
        const QString config = m_dir->filePath(QStringLiteral("config.ini"));
        for (int n = 1; n <= 20; ++n)
            PutIniValue(config, QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n),
                        n == 12  ? pty.slavePath()
                        : n == 3 ? usable.slavePath()
                                 : m_dir->filePath(QStringLiteral("absent%1").arg(n)));
        // What the stretch without rights reads: the folder and config.ini; the forbidden port's mode.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
        // The folder and config.ini must stay readable while the rights are dropped, or the rescan
        // could not read the port map.
        QVERIFY(::chmod(QFile::encodeName(config).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(usable.slavePath()).constData(), 0666) == 0);
        // Mode 0 makes the COM12 device unopenable; the 0666 given to COM3 keeps that one open to
        // anyone.
        QVERIFY(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0) == 0);
        {
            // The rescan runs while this object exists; its scope ends at the closing brace.
            WithoutPortRights rights;
            QVERIFY(rights.ok());
            m_presenter->rescanClicked();
        }
        const QString forbidden = texts::forbiddenPortItem.arg(QStringLiteral("COM12"));
        // The list holds only ports whose device exists, in number order: COM3, then COM12 with
        // its marking. The absent ones are left out.
        QCOMPARE(m_model->items(Ctl::combo(5)), (QStringList{QStringLiteral("COM3"), forbidden}));
        QCOMPARE(forbidden, QStringLiteral("COM12 — нет доступа"));

        // Choosing the marked item puts the plain port name into the box, not the item's text.
        m_presenter->chosen(Ctl::combo(5), 1);
        QCOMPARE(text(Ctl::combo(5)), QStringLiteral("COM12"));
        QCOMPARE(m_model->listIndex(Ctl::combo(5)), 1);
        const QString fix = texts::portForbidden.arg(QStringLiteral("COM12"));
        QCOMPARE(text(Ctl::panel(1)), fix);
        QVERIFY(fix.contains(QLatin1String("sudo adduser $USER dialout")));

        state().setStatus(StatusNote::Kind::Waiting);
        {
            WithoutPortRights rights;
            // Connecting to the forbidden port repeats the advice and leaves the link down.
            m_presenter->connectClicked();
        }
        QCOMPARE(text(Ctl::panel(1)), fix);
        QCOMPARE(text(Ctl::panel(4)), texts::disconnected);
        // The usable port is chosen without a word.
        state().setStatus(StatusNote::Kind::Waiting);
        // Choosing a usable port leaves the status as it was.
        m_presenter->chosen(Ctl::combo(5), 0);
        QCOMPARE(text(Ctl::combo(5)), QStringLiteral("COM3"));
        QCOMPARE(text(Ctl::panel(1)), texts::waiting);
    }

    void trafficAsHexText() {
        // Each byte is shown as two upper-case hex digits, separated by single spaces.
        state().setLastFrame(QByteArray("\xFF\xA0\xC1", 3));
        state().setLastAnswer(exampleAnswer());
        QCOMPARE(text(Ctl::txtInput()), QStringLiteral("FF A0 C1"));
        QVERIFY(
            text(Ctl::text1()).startsWith(QStringLiteral("FF A0 14 03 07 09 05 1E 0A 14 00 0C 00 5A 00")));
        // A long run of noise shows its latest bytes only.
        state().setLastAnswer(QByteArray(100000, '\x55'));
        // Two digits and a space per byte, without a trailing space: 3 bytes give "FF A0 C1", 3 ×
        // 3 − 1 = 8 characters.
        QCOMPARE(text(Ctl::text1()).size(), Presenter::kShownAnswerBytes * 3 - 1);
    }
};

QTEST_MAIN(TestPresenter)
#include "test_presenter.moc"
