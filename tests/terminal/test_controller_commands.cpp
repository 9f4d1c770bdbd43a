// The controller's commands through the terminal's core, with a pseudo-terminal as the controller:
// the poll and its decode run, bad and missing answers, the clock sync, the operator's reset that
// keeps the day, and the timers save.
#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "support/core_rig.h"
#include "support/file_bytes.h"

#include <QSignalSpy>
#include <QtTest>

class TestControllerCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreRig> m_rig;
    std::unique_ptr<PtyPair> m_pty;

    Core& core() { return *m_rig->core; }
    WashState& state() { return m_rig->core->state; }
    // Waits for the decode run of an answer to end (the page totals are its last step).
    bool decoded() {
        QSignalSpy settled(&state(), &WashState::changed);
        return QTest::qWaitFor(
            [&] {
                for (const auto& s : settled)
                    if (s[0].value<WashState::Aspect>() == WashState::Aspect::PageTotals)
                        return true;
                return false;
            },
            5000);
    }

    // Answers the poll on the line with `bytes`, and each poll that goes out to confirm it with the
    // same, until its decode run has ended: the first answer of a run has nothing to be judged
    // against, and an answer that cannot follow the last one at once is confirmed by the next.
    bool answerAccepted(const QByteArray& bytes) {
        QSignalSpy settled(&core().commands, &ControllerCommands::decodeRunSettled);
        if (!m_pty->reply(bytes))
            return false;
        for (int confirmations = 0; confirmations <= ControllerCommands::kMaxConfirmations; ++confirmations) {
            QByteArray polled;
            QDeadlineTimer deadline(5000);
            while (settled.isEmpty() && polled.size() < 3 && !deadline.hasExpired())
                polled += m_pty->read(3 - int(polled.size()), 20);
            if (!settled.isEmpty())
                return true;
            if (polled != QByteArray("\xFF\xA0\xC1", 3) || !m_pty->reply(bytes))
                return false;
        }
        return settled.wait(5000);
    }

private Q_SLOTS:
    void init() {
        m_rig = std::make_unique<CoreRig>();
        m_pty = std::make_unique<PtyPair>(PtyPair::Port::Closed);
        QVERIFY(m_pty->ok());
        QCOMPARE(hexOf(m_rig->connectTo(*m_pty)), QStringLiteral("FF A0 C1"));
        QCOMPARE(state().packets(), 1);
    }
    void cleanup() {
        m_rig.reset();
        m_pty.reset();
    }

    // Poll -> answer on the line in two pieces -> hand-off -> decode -> state, report, statistics.
    void pollAndDecodeOverTheLine() {
        state().setTariffText(QStringLiteral("5"));
        QSignalSpy decodedSpy(&core().commands, &ControllerCommands::replyDecoded);
        QVERIFY(m_pty->reply(exampleAnswer().left(15)));
        QVERIFY(m_pty->reply(exampleAnswer().mid(15)));
        // The first answer of the run has nothing to be judged against: a second poll confirms it.
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C1"));
        QCOMPARE(decodedSpy.size(), 0);
        QCOMPARE(state().cars()[0], 0);
        QVERIFY(m_pty->reply(exampleAnswer()));
        QVERIFY(decoded());
        QCOMPARE(decodedSpy.size(), 1);
        QCOMPARE(state().packets(), 2);
        QCOMPARE(state().address(), QStringLiteral("A0"));
        QCOMPARE(state().reply()->resetDate(), QStringLiteral("07.03.20"));
        QCOMPARE(state().reply()->resetTime(), QStringLiteral("09:05:30"));
        QCOMPARE(state().entryTimer(), std::optional<int>(10));
        QCOMPARE(state().exitTimer(), std::optional<int>(20));
        QCOMPARE(state().cars()[0], 12);
        QCOMPARE(state().minutes()[0], 90);
        QCOMPARE(state().cost(), std::optional<double>(450));
        QCOMPARE(state().hoursAndMinutes(), (std::optional<std::pair<qint64, qint64>>({1, 30})));
        QVERIFY(state().status().isUpload(UploadStatus::Kind::Preparing));
        QCOMPARE(state().pageTotals(), (std::optional<std::pair<qint64, qint64>>({12, 90})));
        QCOMPARE(state().pending(), PendingCommand::None);
        QVERIFY(!state().timersChanged());
        QCOMPARE(state().lastAnswer(), exampleAnswer());

        QByteArray report;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("LOG/07.03.20.txt")), report));
        QVERIFY(report.contains(cp1251::encode(u"\r\nКоличество авто: 12\r\nВсего минут: 90\r\n")));
        QCOMPARE(core().stats.dayList(), QStringList{QStringLiteral("07.03.20")});
        QByteArray stat;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("stat.ini")), stat));
        QCOMPARE(stat, QByteArray("[07.03.20]\r\n1=12\r\n2=0\r\n3=0\r\n4=0\r\n5=0\r\n6=0\r\n"));
    }

    void disconnectedCommandsRefuse() {
        core().link.disconnectByOperator();
        using R = ControllerCommands::Refusal;
        const QByteArray sent = m_rig->sentBy(*m_pty, [&] {
            QCOMPARE(core().commands.poll(), R::NotConnected);
            QCOMPARE(core().commands.syncClock(m_rig->now), R::NotConnected);
            QCOMPARE(core().commands.resetCounters(), R::NotConnected);
            QCOMPARE(core().commands.saveTimers(), R::NotConnected);
        });
        QCOMPARE(hexOf(sent), QString());
        QCOMPARE(state().packets(), 1);
    }

    // A bad answer is not decoded and causes exactly one new poll; when that one is bad too, the
    // controller is taken as not there: its address empties, the counts stay as they were.
    void badAnswerPollsOnceThenTheControllerIsGone_data() {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("FF A1") << QByteArray("\xFF\xA1") + exampleAnswer().mid(2);
        QTest::newRow("FE A0") << QByteArray("\xFE\xA0") + exampleAnswer().mid(2);
        QTest::newRow("short") << exampleAnswer().left(20);
    }
    void badAnswerPollsOnceThenTheControllerIsGone() {
        QFETCH(QByteArray, bad);
        QVERIFY(answerAccepted(exampleAnswer()));
        QSignalSpy silent(&core().commands, &ControllerCommands::controllerSilent);
        const int packets = state().packets();
        QCOMPARE(core().commands.poll(), ControllerCommands::Refusal::None);
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C1"));
        QVERIFY(m_pty->reply(bad));
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C1")); // the one re-poll
        QCOMPARE(state().packets(), packets + 2);
        QCOMPARE(state().address(), QStringLiteral("A0"));
        QVERIFY(m_pty->reply(bad));
        QVERIFY(silent.wait(3000));
        QCOMPARE(state().address(), QString());
        QCOMPARE(state().cars()[0], 12);
        QCOMPARE(hexOf(m_pty->read(3, 500)), QString()); // no third poll
    }

    // After one garbled answer, the good answer to the re-poll is decoded.
    void goodAnswerAfterAGarbledOne() {
        QVERIFY(m_pty->reply(QByteArray(QByteArray("\xFE\xA0") + exampleAnswer().mid(2))));
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C1"));
        QVERIFY(answerAccepted(exampleAnswer()));
        QCOMPARE(state().cars()[0], 12);
        QCOMPARE(state().address(), QStringLiteral("A0"));
    }

    // No answer at all, or a line that never falls quiet: one re-poll, then the controller is taken
    // as not there, the counts staying as they were.
    void silenceTakesTheControllerAway_data() {
        QTest::addColumn<bool>("babble");
        QTest::newRow("no answer") << false;
        QTest::newRow("a line that never falls quiet") << true;
    }
    void silenceTakesTheControllerAway() {
        QFETCH(bool, babble);
        QVERIFY(answerAccepted(exampleAnswer()));
        QSignalSpy silent(&core().commands, &ControllerCommands::controllerSilent);
        QTimer noise;
        noise.setInterval(FrameChannel::kQuietMs / 5);
        connect(&noise, &QTimer::timeout, this, [&] { m_pty->reply(QByteArray(1, '\0')); });
        if (babble)
            noise.start();
        core().commands.poll();
        QCOMPARE(hexOf(m_pty->read(6, 5000)), QStringLiteral("FF A0 C1 FF A0 C1"));
        QVERIFY(silent.wait(5000));
        QCOMPARE(state().address(), QString());
        QCOMPARE(state().cars()[0], 12);
        QCOMPARE(hexOf(m_pty->read(3, 300)), QString()); // no third poll
    }

    void clockSyncSendsTheLastTick() {
        core().upload.setTicksSincePoll(42);
        m_rig->tick(QDateTime(QDate(2020, 3, 7), QTime(23, 59, 12)));
        QCOMPARE(hexOf(m_rig->sentBy(
                     *m_pty, [&] { core().commands.syncClock(core().schedule.lastTick()); }, 8)),
                 QStringLiteral("FF A0 C4 14 03 07 17 3B"));
        QCOMPARE(state().lastFrame(), QByteArray("\xFF\xA0\xC4\x14\x03\x07\x17\x3B"));
        QCOMPARE(state().pending(), PendingCommand::Clock);
        // The upload cycle counts its period afresh from the sync.
        QCOMPARE(core().upload.ticksSincePoll(), 0);
    }

    // The operator's reset: a poll first, so the counts before it stay with the day; then the reset,
    // zero counts shown at once and no stale reset time; then a poll for the controller's new state.
    void operatorResetKeepsTheDay() {
        QVERIFY(answerAccepted(pollAnswer({20, 3, 7, 0, 0, 15, 10, 20}, {80}, {300})));
        m_rig->now = m_rig->now.addSecs(600); // ten minutes: room for three more cars and ten minutes
        QCOMPARE(core().commands.resetCounters(), ControllerCommands::Refusal::None);
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C1"));
        QVERIFY(m_pty->reply(pollAnswer({20, 3, 7, 0, 0, 15, 10, 20}, {83}, {310})));
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C2"));
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("83"));
        QCOMPARE(state().cars()[0], 0);
        QCOMPARE(state().minutes()[0], 0);
        QVERIFY(!state().resetStampKnown());
        QVERIFY(m_pty->reply(QByteArray("\xFF\xA0\xC2", 3)));
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C1"));
        // A new reset stamp is a claim, even after a reset of our own: a second answer confirms it.
        QVERIFY(m_pty->reply(pollAnswer({20, 3, 7, 12, 0, 0, 10, 20}, {3}, {10})));
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C1"));
        QCOMPARE(state().cars()[0], 0);
        QVERIFY(m_pty->reply(pollAnswer({20, 3, 7, 12, 0, 0, 10, 20}, {3}, {10})));
        QVERIFY(decoded());
        QCOMPARE(state().cars()[0], 3);
        QVERIFY(state().resetStampKnown());
        QCOMPARE(state().reply()->resetTime(), QStringLiteral("12:00:00"));
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("86"));
        // The day's report sums both segments, so its reset line names the day's first reset.
        QByteArray report;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("LOG/07.03.20.txt")), report));
        QVERIFY(report.contains(cp1251::encode(u"Дата и время обнуления: 07.03.20   00:00:15\r\n")));
        QVERIFY(report.contains(cp1251::encode(u"Количество авто: 86\r\n")));
    }

    // The operator's reset while the controller does not answer: the poll before it and its re-poll
    // get nothing, so no reset goes out and the counts since the last good answer stay.
    void operatorResetNeedsAFreshCount() {
        QVERIFY(answerAccepted(pollAnswer({20, 3, 7, 0, 0, 15, 10, 20}, {80}, {300})));
        QSignalSpy refused(&core().commands, &ControllerCommands::resetRefused);
        QCOMPARE(core().commands.resetCounters(), ControllerCommands::Refusal::None);
        QCOMPARE(hexOf(m_pty->read(6, 5000)), QStringLiteral("FF A0 C1 FF A0 C1"));
        QVERIFY(refused.wait(5000));
        QCOMPARE(hexOf(m_pty->read(3, 500)), QString());
        QCOMPARE(state().cars()[0], 80);
        QCOMPARE(state().status().kind, StatusNote::Kind::ResetRefused);
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("80"));
    }

    // A timer picked and not yet saved holds against the answers (the save stays on); once saved, the
    // controller's next answer is what is shown, and the save goes off at the end of its run.
    void pickedTimersHoldUntilSaved() {
        QVERIFY(answerAccepted(exampleAnswer()));
        state().pickTimer(WashState::Timer::Entry, 33);
        state().pickTimer(WashState::Timer::Exit, 20);
        QCOMPARE(hexOf(m_rig->sentBy(*m_pty, [&] { core().commands.poll(); })), QStringLiteral("FF A0 C1"));
        QVERIFY(m_pty->reply(exampleAnswer()));
        QVERIFY(decoded());
        QCOMPARE(state().entryTimer(), std::optional<int>(33));
        QCOMPARE(state().controllerEntryTimer(), std::optional<int>(10));
        QVERIFY(state().timersChanged());
        QCOMPARE(hexOf(m_rig->sentBy(*m_pty, [&] { core().commands.saveTimers(); })),
                 QStringLiteral("FF A0 C3 21 14"));
        QCOMPARE(hexOf(m_rig->sentBy(*m_pty, [&] { core().commands.poll(); })), QStringLiteral("FF A0 C1"));
        QVERIFY(m_pty->reply(pollAnswer({0x14, 0x03, 0x07, 0x09, 0x05, 0x1E, 0x21, 0x14}, {12}, {90})));
        QVERIFY(decoded());
        QCOMPARE(state().entryTimer(), std::optional<int>(33));
        QVERIFY(!state().timersPicked());
        QVERIFY(!state().timersChanged());
    }

    // A claim's confirmation poll overtaken by the timers save: what then arrives (the poll's late
    // answer and the save's acknowledgement) answers the save and is not decoded; the next poll's
    // answer settles the claim, and the spoilt answer is named once in the journal.
    void confirmationIsNotTakenFromAnotherCommandsAnswer() {
        const QByteArray good = pollAnswer({20, 3, 7, 0, 0, 15, 10, 20}, {80}, {300});
        QByteArray spoilt = good;
        spoilt[11] = char(quint8(spoilt[11]) ^ 0x80); // 80 -> 208 cars
        QVERIFY(answerAccepted(good));
        QSignalSpy decodedSpy(&core().commands, &ControllerCommands::replyDecoded);
        QSignalSpy rejected(&core().commands, &ControllerCommands::replyRejected);
        QCOMPARE(hexOf(m_rig->sentBy(
                     *m_pty, [&] { core().commands.poll(); }, 3)),
                 QStringLiteral("FF A0 C1"));
        QVERIFY(m_pty->reply(spoilt));
        QCOMPARE(hexOf(m_pty->read(3)), QStringLiteral("FF A0 C1")); // the confirmation
        QVERIFY(core().commands.claimPending());
        state().pickTimer(WashState::Timer::Entry, 11);
        state().pickTimer(WashState::Timer::Exit, 21);
        QCOMPARE(hexOf(m_rig->sentBy(
                     *m_pty, [&] { core().commands.saveTimers(); }, 5)),
                 QStringLiteral("FF A0 C3 0B 15"));
        QVERIFY(m_pty->reply(QByteArray(good + QByteArray("\xFF\xA0\xC3", 3))));
        QTRY_COMPARE_WITH_TIMEOUT(state().pending(), PendingCommand::None, 3000);
        QVERIFY(!core().commands.busy());
        QCOMPARE(decodedSpy.size(), 0);
        QVERIFY(core().commands.claimPending());
        QCOMPARE(state().cars()[0], 80);

        const QByteArray saved = pollAnswer({20, 3, 7, 0, 0, 15, 11, 21}, {80}, {300});
        QCOMPARE(hexOf(m_rig->sentBy(
                     *m_pty, [&] { core().commands.poll(); }, 3)),
                 QStringLiteral("FF A0 C1"));
        QVERIFY(m_pty->reply(saved));
        QVERIFY(decoded());
        QCOMPARE(decodedSpy.size(), 1);
        QVERIFY(!core().commands.claimPending());
        QCOMPARE(state().controllerEntryTimer(), std::optional<int>(11));
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(rejected[0][0].toByteArray(), spoilt);
        QCOMPARE(rejected[0][1].toString(), QStringLiteral("post 1 cars 80 -> 208 in 0 s"));
        QVERIFY(QString::fromUtf8(fileBytes(core().journal.pathFor(m_rig->now.date())))
                    .contains(QStringLiteral(";reply-rejected;FF A0 14 03 07 00 00 0F 0A 14 00 D0 ")));
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("80"));
    }

    void saveTimers_data() {
        QTest::addColumn<int>("entry"); // -1: none in force
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("sent");
        QTest::newRow("0 and 250") << 0 << 250 << "FF A0 C3 00 FA";
        QTest::newRow("255 from the controller") << 255 << 255 << "FF A0 C3 FF FF";
        QTest::newRow("nothing restored") << -1 << 20 << "";
    }
    void saveTimers() {
        QFETCH(int, entry);
        QFETCH(int, exit);
        QFETCH(QString, sent);
        const auto value = [](int v) { return v < 0 ? std::nullopt : std::optional<int>(v); };
        state().pickTimer(WashState::Timer::Entry, value(entry));
        state().pickTimer(WashState::Timer::Exit, value(exit));
        ControllerCommands::Refusal refusal = ControllerCommands::Refusal::None;
        QCOMPARE(hexOf(m_rig->sentBy(*m_pty, [&] { refusal = core().commands.saveTimers(); })), sent);
        QCOMPARE(refusal, sent.isEmpty() ? ControllerCommands::Refusal::TimersInvalid
                                         : ControllerCommands::Refusal::None);
    }
};

QTEST_GUILESS_MAIN(TestControllerCommands)
#include "test_controller_commands.moc"
