// The terminal's core against the controller simulator on a pseudo-terminal: a poll from connect to
// the day's files; stray bytes that must never become counters; the night with its closing poll,
// reset and poll, the controller's clock right to the second; and an operator's disconnect that
// holds through the night while a fault still recovers.
#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "support/core_rig.h"
#include "support/sim_process.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
QDateTime at(int day, int h, int m, int s) {
    return QDateTime(QDate(2020, 3, day), QTime(h, m, s));
}
} // namespace

class TestPostsWashsim : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreRig> m_rig;
    std::unique_ptr<SimProcess> m_sim;
    QString m_linkPath;

    Core& core() { return *m_rig->core; }
    WashState& state() { return m_rig->core->state; }

    void startSim(const QStringList& extra = {}) {
        m_linkPath = m_rig->file(QStringLiteral("controller"));
        QVERIFY(m_rig->startSim(*m_sim, extra));
    }
    void connectAndDecode() { QVERIFY(m_rig->connectAndDecode()); }
    void sim(const QString& line) { QVERIFY2(m_sim->command(line), qPrintable(line)); }
    int received(const QString& frame) const { return m_sim->count(QStringLiteral("RX ") + frame); }

private Q_SLOTS:
    void init() {
        m_rig = std::make_unique<CoreRig>();
        m_sim = std::make_unique<SimProcess>();
    }
    void cleanup() {
        m_rig.reset();
        m_sim.reset();
    }

    void connectPollDecodeAndRecord() {
        startSim({"--cars", "12,0,3,0,0,65535", "--minutes", "90,0,60,0,0,1", "--reset", "20-03-07T09:05:30",
                  "--timers", "10,20"});
        m_rig->now = at(7, 18, 42, 7);
        state().setTariffText(QStringLiteral("2"));
        connectAndDecode();
        // The first answer of a run, with no earlier reading to judge it by, is confirmed by a second.
        QCOMPARE(received(QStringLiteral("FF A0 C1")), 2);
        QCOMPARE(state().reply()->resetDate(), QStringLiteral("07.03.20"));
        QCOMPARE(state().cars()[5], 65535);
        QCOMPARE(state().totalCars(), 65550);
        QCOMPARE(state().cost(), std::optional<double>(302));
        QByteArray file;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("LOG/07.03.20.txt")), file));
        QCOMPARE(cp1251::decode(file), core().report.lastText() + QStringLiteral("\r\n"));
        QVERIFY(
            core().report.lastText().endsWith(QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  151   (2ч. 31м.)")));
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 6), QStringLiteral("65535"));

        // The timers the operator stores are what the next poll reads back.
        state().pickTimer(WashState::Timer::Entry, 0);
        state().pickTimer(WashState::Timer::Exit, 250);
        QCOMPARE(core().commands.saveTimers(), ControllerCommands::Refusal::None);
        QVERIFY(m_sim->waitFor(QStringLiteral("RX FF A0 C3 00 FA")) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(state().pending(), PendingCommand::None, 3000);
        QSignalSpy decoded(&core().commands, &ControllerCommands::replyDecoded);
        core().commands.poll();
        QVERIFY(decoded.wait(5000));
        QCOMPARE(state().exitTimer(), std::optional<int>(250));
    }

    // A late acknowledgement (its answer came after the terminal stopped waiting) arrives before the
    // next poll, or together with the poll's answer: neither turns into counters.
    void lateAcknowledgementsNeverBecomeCounters() {
        startSim({"--cars", "7,0,0,0,0,0", "--reset", "20-03-07T09:05:30"});
        connectAndDecode();
        const auto before = state().reply();

        sim(QStringLiteral("delay 1300")); // longer than the terminal waits for an answer
        state().pickTimer(WashState::Timer::Entry, 10);
        state().pickTimer(WashState::Timer::Exit, 20);
        core().commands.saveTimers();
        QSignalSpy unanswered(&core().channel, &FrameChannel::unanswered);
        QVERIFY(unanswered.wait(3000));
        sim(QStringLiteral("delay 0"));
        // The acknowledgement lands while nothing is awaited; then the poll goes out.
        QTRY_VERIFY_WITH_TIMEOUT(!core().channel.buffered().isEmpty(), 3000);
        QSignalSpy decoded(&core().commands, &ControllerCommands::replyDecoded);
        core().commands.poll();
        QVERIFY(decoded.wait(5000));
        QCOMPARE(state().reply()->resetDate(), before->resetDate());
        QCOMPARE(state().cars()[0], 7);

        // Acknowledgement and answer in one burst: the reset's echo comes late, right behind the poll.
        sim(QStringLiteral("delay 1100"));
        state().pickTimer(WashState::Timer::Entry, 11);
        state().pickTimer(WashState::Timer::Exit, 21);
        core().commands.saveTimers();
        QVERIFY(unanswered.wait(3000));
        sim(QStringLiteral("delay 0"));
        decoded.clear();
        core().commands.poll();
        QVERIFY(decoded.wait(5000));
        QCOMPARE(state().reply()->resetDate(), before->resetDate());
        QCOMPARE(state().cars()[0], 7);
        QCOMPARE(state().reply()->entryTimer, 11);
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("7"));
    }

    // The night on time: the controller's clock set at the start of 23:59, a car 5 s before the
    // reset counted into the ended day by the closing poll, the reset stamped with the new day, and
    // the new day's poll starting its own section.
    void nightClosesTheDayWithEveryCar() {
        startSim({"--cars", "4,0,0,0,0,0", "--minutes", "20", "--reset", "20-03-07T00:00:15"});
        m_rig->now = at(7, 23, 58, 0);
        connectAndDecode();

        m_rig->tick(at(7, 23, 58, 59));
        m_rig->tick(at(7, 23, 59, 0));
        QVERIFY(m_sim->waitFor(QStringLiteral("RX FF A0 C4 14 03 07 17 3B")) >= 0);
        // The night passes on the controller's clock as it does on the PC's: 75 s to the reset, less
        // the second or so that really passes here.
        sim(QStringLiteral("advance 74"));
        m_rig->tick(at(8, 0, 0, 9));
        sim(QStringLiteral("arrive 1 12"));
        m_rig->tick(at(8, 0, 0, 10));
        QSignalSpy decoded(&core().commands, &ControllerCommands::replyDecoded);
        m_rig->tick(at(8, 0, 0, 14)); // the closing poll
        QVERIFY(decoded.wait(5000));
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("5"));
        QByteArray ended;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("LOG/07.03.20.txt")), ended));
        QVERIFY(cp1251::decode(ended).contains(QStringLiteral("Количество авто: 5\r\nВсего минут: 32")));

        m_rig->tick(at(8, 0, 0, 15)); // the reset
        QVERIFY(m_sim->waitFor(QStringLiteral("RX FF A0 C2")) >= 0);
        QCOMPARE(state().cars()[0], 0);
        decoded.clear();
        m_rig->tick(at(8, 0, 0, 20)); // the new day's poll
        QVERIFY(decoded.wait(5000));
        QCOMPARE(state().reply()->resetDate(), QStringLiteral("08.03.20"));
        QVERIFY(state().reply()->resetTime().startsWith(QStringLiteral("00:00:1")));
        QCOMPARE(m_rig->statValue(QStringLiteral("08.03.20"), 1), QStringLiteral("0"));
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("5"));
    }

    // The night with a clock that moves, the schedule's tick falling at several phases of the second:
    // the answer to the closing poll may be decoded after the reset's second has begun, yet every
    // car before the reset belongs to the day that ended, and the new day starts at zero.
    void nightAtEveryPhaseOfTheSecond_data() {
        QTest::addColumn<int>("phaseMs");
        // clang-format off
        QTest::newRow(".0") << 0;
        QTest::newRow(".5") << 500;
        QTest::newRow(".87") << 870;
        QTest::newRow(".95") << 950;
        QTest::newRow(".999") << 999;
        // clang-format on
    }
    void nightAtEveryPhaseOfTheSecond() {
        QFETCH(int, phaseMs);
        startSim({"--cars", "4,0,0,0,0,0", "--minutes", "20", "--reset", "20-03-07T00:00:15"});
        m_rig->now = at(7, 23, 58, 0);
        connectAndDecode();
        sim(QStringLiteral("arrive 1 12")); // five cars before the reset, counted by the closing poll only
        QSignalSpy decoded(&core().commands, &ControllerCommands::replyDecoded);
        QSignalSpy reset(&core().commands, &ControllerCommands::resetSent);
        m_rig->runClockFrom(at(8, 0, 0, 12).addMSecs(phaseMs));
        QVERIFY(decoded.wait(5000)); // the closing poll's answer
        QVERIFY(reset.wait(5000));
        QVERIFY(decoded.wait(8000)); // the new day's poll
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("5"));
        QCOMPARE(m_rig->statValue(QStringLiteral("08.03.20"), 1), QStringLiteral("0"));
        QByteArray book;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("LOG/days.csv")), book));
        QVERIFY(book.contains("\r\n2020-03-07;5;0;0;0;0;0;32;0;0;0;0;0;5;32;"));
        QVERIFY(book.contains("\r\n2020-03-08;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"));
        QByteArray ended;
        QVERIFY(readWholeFile(m_rig->file(QStringLiteral("LOG/07.03.20.txt")), ended));
        QVERIFY(cp1251::decode(ended).contains(QStringLiteral("Количество авто: 5\r\nВсего минут: 32")));
    }

    // The closing poll gets no answer: the reset still goes out on its second.
    void silentClosingPollStillResetsOnTime() {
        startSim({"--cars", "4,0,0,0,0,0"});
        m_rig->now = at(7, 23, 58, 0);
        connectAndDecode();
        sim(QStringLiteral("silent on"));
        m_rig->tick(at(8, 0, 0, 13));
        m_rig->tick(at(8, 0, 0, 14));
        QVERIFY(m_sim->waitFor(QStringLiteral("RX FF A0 C1"), m_sim->lineCount() - 1) >= 0);
        m_rig->tick(at(8, 0, 0, 15));
        QVERIFY(m_sim->waitFor(QStringLiteral("RX FF A0 C2")) >= 0);
        QCOMPARE(m_rig->statValue(QStringLiteral("07.03.20"), 1), QStringLiteral("4"));
    }

    // After the operator's disconnect nothing reconnects by itself: the night's reset and poll are
    // skipped (and recorded), and nothing looks for the port.
    void operatorDisconnectHoldsThroughTheNight() {
        startSim();
        m_rig->now = at(7, 23, 0, 0);
        connectAndDecode();
        core().link.disconnectByOperator();
        const int frames = m_sim->count(QStringLiteral("RX"));
        m_rig->tick(at(8, 0, 0, 13));
        for (int s = 14; s <= 21; ++s)
            m_rig->tick(at(8, 0, 0, s));
        QCOMPARE(core().link.state(), LinkState::Disconnected);
        QVERIFY(!core().link.isWatching());
        QCOMPARE(GetIniValue(m_rig->file(QStringLiteral("config.ini")), QStringLiteral("com_name"),
                             QStringLiteral("Name"), QStringLiteral("<none>")),
                 QString());
        QByteArray log;
        QVERIFY(readWholeFile(core().errorLog.path(), log));
        QVERIFY(cp1251::decode(log).contains(QStringLiteral("Ночное обнуление счётчиков пропущено")));
        QVERIFY(cp1251::decode(log).contains(QStringLiteral("Ночной опрос пропущен")));
        QCOMPARE(m_sim->count(QStringLiteral("RX")), frames);
    }

    // A link lost by a fault recovers as before, night actions included: the reset fails on the
    // closed port, and the link connects again by itself once the converter is back.
    void faultDuringTheNightRecovers() {
        startSim();
        core().link.setSavedPort(QStringLiteral("COM5"));
        m_rig->now = at(7, 23, 0, 0);
        connectAndDecode();
        m_sim->send(QStringLiteral("unplug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("UNPLUGGED")) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(core().link.state(), LinkState::Lost, 3000);
        m_rig->tick(at(8, 0, 0, 14));
        m_rig->tick(at(8, 0, 0, 15));
        QCOMPARE(core().link.state(), LinkState::Lost);
        const int from = m_sim->lineCount();
        QSignalSpy decoded(&core().commands, &ControllerCommands::replyDecoded);
        m_sim->send(QStringLiteral("plug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("READY"), from) >= 0);
        QVERIFY(decoded.wait(5000));
        QCOMPARE(core().link.state(), LinkState::Connected);
        QCOMPARE(state().address(), QStringLiteral("A0"));
    }
};

QTEST_GUILESS_MAIN(TestPostsWashsim)
#include "test_posts_washsim.moc"
