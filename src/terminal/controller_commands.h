// The controller's commands: the poll and the decode of its answer, the clock sync, the counter
// reset and the timers save, as the operator, the schedule and the upload cycle ask for them.
#pragma once

#include "base/clock.h"
#include "base/wash_site.h"
#include "link/frame_channel.h"
#include "posts/controller_reply.h"
#include "posts/reading_check.h"
#include "terminal/wash_state.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

class ControllerCommands : public QObject {
    Q_OBJECT
public:
    // The decode runs this long after the answer was handed on.
    static constexpr int kDecodeDelayMs = 10;
    // And settles this long after the decode before the pages' totals are taken.
    static constexpr int kSettleMs = 100;
    // The operator's reset: how long the reset's acknowledgement may take, and how long the poll
    // before it may take with its one re-poll.
    static constexpr int kResetStepMs = 1500;
    static constexpr int kPollBeforeResetMs = 3000;
    // An answer that cannot follow the last accepted one is a claim, and a poll goes out at once to
    // confirm it; when that answer is a claim of its own, one more. Then nothing is taken until the
    // next poll.
    static constexpr int kMaxConfirmations = 2;

    enum class Refusal { None, NotConnected, TimersInvalid };

    ControllerCommands(WashState& state, FrameChannel& channel, Clock clock, QObject* parent = nullptr);

    // The poll of the operator, the connect and the upload cycle: "FF A0 C1" while the converter is
    // connected, counted as a packet.
    Refusal poll();
    // The schedule's poll: not counted, sent whatever the link (a link that is down fails the send).
    void nightPoll();
    // The clock sync: the controller's clock set to `at` (date, hour and minute).
    Refusal syncClock(const QDateTime& at);
    // The operator's reset: polls first so the counts before the reset are kept, then resets, then
    // polls again to show the controller's new state. Without a good answer to the poll before it
    // nothing is reset (resetRefused()): the cars since the last good answer would be lost.
    Refusal resetCounters();
    // The schedule's reset: sent at once, whatever the link.
    void nightReset();
    // The timers shown, sent to the controller.
    Refusal saveTimers();

    // The channel's hand-off and deadline.
    void onAnswered(PendingCommand awaited, const QByteArray& bytes);
    void onUnanswered(PendingCommand awaited);

    // The decode run's two steps, for tests that drive them without waiting.
    void decodeRun();
    void settle();

    // The close: no decode run, settle or reset step runs any more.
    void halt();

    // What the first answer of a run is judged against while no answer of the run is accepted yet:
    // the last reading the day's records know (they outlive a restart).
    void setStoredReading(std::function<std::optional<Reading>()> stored) { m_stored = std::move(stored); }
    // An answer is held as a claim: it changes nothing until the next answer bears it out.
    bool claimPending() const { return m_claim.has_value(); }
    // A command's answer, a decode run or a step of the operator's reset is still to come.
    bool busy() const;

Q_SIGNALS:
    // A poll's answer decoded at `at` and accepted (state already updated), the poll it answers
    // having gone out at `polledAt`: the report, the statistics and the records follow from here.
    // An answer is accepted when it can follow the last accepted one, or when it bears out a claim.
    void replyDecoded(const ControllerReply& reply, const QDateTime& at, const QDateTime& polledAt);
    // An answer that could not follow the last accepted one was not borne out by the next answer (or
    // none came before a reset): it changed nothing. The bytes as they came off the line, and why.
    void replyRejected(const QByteArray& bytes, const QString& why);
    // The decode run of a poll's answer has settled (the page totals are in).
    void decodeRunSettled();
    // No valid answer to a poll and to its one re-poll: the controller is taken as not there.
    void controllerSilent();
    // The clock sync went out (the upload cycle counts its period afresh from here).
    void clockSynced(const QDateTime& at);
    // A reset went out; later its acknowledgement came or did not.
    void resetSent();
    void resetAnswered(bool acknowledged);
    // The operator's reset was not sent: the poll before it got no good answer.
    void resetRefused();
    // The operator's reset went out; the controller's counts it closed (its last answer's).
    void operatorResetSent(const std::array<int, kPosts>& cars, const std::array<int, kPosts>& minutes);
    // The operator's timers went out, and the controller's timers before them (none: not known).
    void timersSaved(std::optional<int> entryBefore, std::optional<int> exitBefore, int entry, int exit);

private:
    bool send(PendingCommand awaited, const QByteArray& frame);
    void finishRun();
    void badAnswer();
    void resetStep();
    void refuseReset();
    // What an answer is judged against: the last accepted reading, or the stored one.
    std::optional<Reading> reference() const;
    void accept(const Reading& reading);
    struct Claim {
        Reading reading;
        QByteArray bytes;
        QString why;
    };
    void reject(const Claim& claim, const QString& more = QString());
    // A reset goes out: a claim made before it can no longer be borne out.
    void dropClaim();

    WashState& m_state;
    FrameChannel& m_channel;
    Clock m_clock;
    QTimer m_decodeTimer;
    QTimer m_settleTimer;
    QTimer m_resetTimer;
    QByteArray m_answer;
    QDateTime m_sentAt;       // when the last command went out
    QDateTime m_answerSentAt; // when the command whose answer is being decoded went out
    quint64 m_sent = 0;       // commands sent so far
    quint64 m_answerOf = 0;   // the count when the answer being decoded was handed on
    bool m_repolled = false;  // the poll in flight is the re-poll of a bad answer
    enum class ResetStep { Idle, PollingBefore, Resetting } m_resetStep = ResetStep::Idle;
    std::optional<Reading> m_accepted; // the last accepted reading of this run
    std::function<std::optional<Reading>()> m_stored;
    std::optional<Claim> m_claim;
    int m_confirmations = 0;                         // confirmation polls sent for the claims in a row
    std::optional<std::pair<int, int>> m_timersSent; // timers sent since the last accepted reading
    QByteArray m_lastRejected;                       // told once, however often it comes in a row
};
