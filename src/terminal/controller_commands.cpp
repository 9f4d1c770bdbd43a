// Poll, decode run and set-up commands.
#include "terminal/controller_commands.h"

#include "base/wash_site.h"
#include "posts/command_frames.h"

// Each of the three timers is single-shot. The decode runs 10 ms after a poll's answer is handed
// on, and the settle runs 100 ms after an answer is accepted. The reset timer gets its interval at
// each start: 3000 ms for the poll before the reset, 1500 ms for the reset's acknowledgement.
ControllerCommands::ControllerCommands(WashState& state, FrameChannel& channel, Clock clock, QObject* parent)
    : QObject(parent), m_state(state), m_channel(channel), m_clock(std::move(clock)) {
    m_decodeTimer.setSingleShot(true);
    m_decodeTimer.setInterval(kDecodeDelayMs);
    connect(&m_decodeTimer, &QTimer::timeout, this, &ControllerCommands::decodeRun);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &ControllerCommands::settle);
    m_resetTimer.setSingleShot(true);
    connect(&m_resetTimer, &QTimer::timeout, this, [this] {
        // No good answer to the poll before the reset in time: nothing is reset.
        if (m_resetStep == ResetStep::PollingBefore)
            refuseReset();
        else
            resetStep();
    });
}

// Only the timers and the reset step are stopped. The held claim, the accepted reading and the
// counters stay as they are.
void ControllerCommands::halt() {
    m_decodeTimer.stop();
    m_settleTimer.stop();
    m_resetTimer.stop();
    m_resetStep = ResetStep::Idle;
}

// An operator's reset counts as busy through all its steps, including while it only waits on its
// timer.
bool ControllerCommands::busy() const {
    return m_channel.awaitingAnswer() || m_decodeTimer.isActive() || m_settleTimer.isActive() ||
           m_resetStep != ResetStep::Idle;
}

// The last answer is cleared, so the state never pairs the new frame with the old answer. m_sent
// is counted even when the channel refuses the frame, which lets finishRun tell that a newer
// command went out.
bool ControllerCommands::send(PendingCommand awaited, const QByteArray& frame) {
    m_state.setLastAnswer({});
    m_state.setLastFrame(frame);
    ++m_sent;
    m_sentAt = m_clock();
    return m_channel.send(awaited, frame);
}

ControllerCommands::Refusal ControllerCommands::poll() {
    if (!m_state.linkUp())
        return Refusal::NotConnected;
    // A fresh poll earns its own single re-poll, whatever happened to the one before.
    m_repolled = false;
    m_state.countPacket();
    send(PendingCommand::Poll, frames::poll());
    return Refusal::None;
}

void ControllerCommands::nightPoll() {
    m_repolled = false;
    send(PendingCommand::Poll, frames::poll());
}

ControllerCommands::Refusal ControllerCommands::syncClock(const QDateTime& at) {
    if (!m_state.linkUp())
        return Refusal::NotConnected;
    if (send(PendingCommand::Clock, frames::setClock(at)))
        Q_EMIT clockSynced(at);
    return Refusal::None;
}

ControllerCommands::Refusal ControllerCommands::resetCounters() {
    if (!m_state.linkUp())
        return Refusal::NotConnected;
    // The step is set before poll() goes out. A bad answer or a settle during that poll then finds
    // PollingBefore and refuses the reset or carries it on. The 3000 ms deadline covers the poll
    // and its one re-poll.
    m_resetStep = ResetStep::PollingBefore;
    m_resetTimer.start(kPollBeforeResetMs);
    poll();
    return Refusal::None;
}

void ControllerCommands::nightReset() {
    // Any operator's reset still in progress is abandoned, so its later steps find Idle and do
    // nothing.
    m_resetStep = ResetStep::Idle;
    m_resetTimer.stop();
    dropClaim();
    m_state.takeCounterReset();
    if (send(PendingCommand::Reset, frames::resetCounters()))
        Q_EMIT resetSent();
}

void ControllerCommands::refuseReset() {
    m_resetTimer.stop();
    m_resetStep = ResetStep::Idle;
    Q_EMIT resetRefused();
}

void ControllerCommands::resetStep() {
    m_resetTimer.stop();
    switch (m_resetStep) {
    case ResetStep::Idle:
        return;
    case ResetStep::PollingBefore: {
        // Reached from a settled decode run only; a timeout or a bad answer refuses the reset.
        if (!m_state.linkUp()) {
            m_resetStep = ResetStep::Idle;
            return;
        }
        m_resetStep = ResetStep::Resetting;
        dropClaim();
        // The counts are read before takeCounterReset(), so operatorResetSent carries the counts
        // of the last accepted answer.
        const std::array<int, kPosts> cars = m_state.cars();
        const std::array<int, kPosts> minutes = m_state.minutes();
        m_state.takeCounterReset();
        if (send(PendingCommand::Reset, frames::resetCounters())) {
            Q_EMIT resetSent();
            Q_EMIT operatorResetSent(cars, minutes);
            // If the acknowledgement has not come within 1500 ms, the timer's lambda calls
            // resetStep() in Resetting, which polls anyway.
            m_resetTimer.start(kResetStepMs);
        } else {
            m_resetStep = ResetStep::Idle;
        }
        return;
    }
    case ResetStep::Resetting:
        // This step is reached by the acknowledgement, its deadline or the timer, whichever comes
        // first. Setting Idle makes the later ones return at the Idle case.
        m_resetStep = ResetStep::Idle;
        // The controller's own reset stamp and zero counts, instead of waiting for the next period.
        poll();
        return;
    }
}

ControllerCommands::Refusal ControllerCommands::saveTimers() {
    if (!m_state.linkUp())
        return Refusal::NotConnected;
    const std::optional<int> entry = m_state.entryTimer();
    const std::optional<int> exit = m_state.exitTimer();
    // Both timers must be known and fit one byte, 0 to 255. An entry of 300, for example, is
    // refused and nothing is sent.
    if (!entry || !exit || *entry < 0 || *entry > 255 || *exit < 0 || *exit > 255)
        return Refusal::TimersInvalid;
    // These are read before m_state.timersSent(), so they hold the controller's timers from before
    // the save.
    const std::optional<int> entryBefore = m_state.controllerEntryTimer();
    const std::optional<int> exitBefore = m_state.controllerExitTimer();
    send(PendingCommand::Timers, frames::storeTimers(*entry, *exit));
    Q_EMIT timersSaved(entryBefore, exitBefore, *entry, *exit);
    // The next answer may carry these instead of the timers before.
    m_timersSent = std::pair{*entry, *exit};
    m_state.timersSent();
    return Refusal::None;
}

void ControllerCommands::onAnswered(PendingCommand awaited, const QByteArray& bytes) {
    m_state.setLastAnswer(bytes);
    switch (awaited) {
    case PendingCommand::Poll:
        m_answer = bytes;
        // The send count at the hand-off is kept, so finishRun can tell whether a command went out
        // while the decode waited.
        m_answerOf = m_sent;
        m_answerSentAt = m_sentAt;
        m_decodeTimer.start();
        break;
    case PendingCommand::Reset:
        Q_EMIT resetAnswered(true);
        if (m_resetStep == ResetStep::Resetting)
            resetStep();
        break;
    default:
        break;
    }
}

void ControllerCommands::onUnanswered(PendingCommand awaited) {
    if (awaited == PendingCommand::Reset) {
        Q_EMIT resetAnswered(false);
        if (m_resetStep == ResetStep::Resetting)
            resetStep();
    } else if (awaited == PendingCommand::Poll) {
        badAnswer();
    }
}

void ControllerCommands::decodeRun() {
    m_decodeTimer.stop();
    // Another command went out since the hand-off: this answer is no longer awaited.
    if (m_channel.pending() != PendingCommand::Poll) {
        finishRun();
        return;
    }
    const std::optional<ControllerReply> reply = ControllerReply::decode(m_answer);
    if (!reply) {
        finishRun();
        badAnswer();
        return;
    }
    m_repolled = false;
    const QDateTime now = m_clock();
    // When the send time is not valid, the poll time falls back to the decode time.
    const Reading reading{*reply, m_answerSentAt.isValid() ? m_answerSentAt : now, now};
    // It bears out the claim before it: what that one claimed (a reset, a jump) is real.
    if (m_claim && reading_check::objection(m_claim->reading, reading).isEmpty()) {
        accept(reading);
        return;
    }
    const std::optional<Reading> before = reference();
    const QString why = before ? reading_check::objection(*before, reading, m_timersSent)
                               : QStringLiteral("no earlier reading to compare with");
    if (why.isEmpty()) {
        if (m_claim)
            reject(*m_claim);
        accept(reading);
        return;
    }
    // Neither: the claim before it (if any) is not borne out, and this answer is a claim of its own.
    if (m_claim)
        reject(*m_claim);
    const Claim claim{reading, m_answer, why};
    m_claim.reset();
    // The run is finished before the confirmation poll is sent. The pending Poll is then cleared
    // only for this answer, and the new send stays awaited.
    finishRun();
    if (m_confirmations < kMaxConfirmations && m_state.linkUp()) {
        m_claim = claim;
        ++m_confirmations;
        m_state.countPacket();
        send(PendingCommand::Poll, frames::poll());
        return;
    }
    // The answers do not settle: nothing is taken, and the next poll starts afresh.
    m_confirmations = 0;
    reject(claim);
    if (m_resetStep == ResetStep::PollingBefore)
        refuseReset();
}

// The reading accepted in this run wins. With no stored source set, the result is empty, and the
// first answer becomes a claim.
std::optional<Reading> ControllerCommands::reference() const {
    if (m_accepted)
        return m_accepted;
    return m_stored ? m_stored() : std::nullopt;
}

void ControllerCommands::accept(const Reading& reading) {
    m_claim.reset();
    m_confirmations = 0;
    m_timersSent.reset();
    // Clearing this lets the same bytes be told again if they are rejected after this accept.
    m_lastRejected.clear();
    m_accepted = reading;
    m_state.takeReply(reading.reply, reading.answeredAt);
    Q_EMIT replyDecoded(reading.reply, reading.answeredAt, reading.polledAt);
    // settle() follows 100 ms later. There the page totals are taken and an operator's reset
    // waiting on this poll moves on.
    m_settleTimer.start();
}

void ControllerCommands::reject(const Claim& claim, const QString& more) {
    // The same bytes rejected twice in a row are told only once, until an accept clears the
    // memory.
    if (claim.bytes == m_lastRejected)
        return;
    m_lastRejected = claim.bytes;
    Q_EMIT replyRejected(claim.bytes, more.isEmpty() ? claim.why : claim.why + QStringLiteral("; ") + more);
}

void ControllerCommands::dropClaim() {
    if (m_claim)
        reject(*m_claim, QStringLiteral("not confirmed before the reset"));
    m_claim.reset();
    m_confirmations = 0;
}

void ControllerCommands::settle() {
    m_settleTimer.stop();
    m_state.setStatus(UploadStatus{UploadStatus::Kind::Preparing});
    m_state.setPageTotals(m_state.totalCars(), m_state.totalMinutes());
    finishRun();
    Q_EMIT decodeRunSettled();
    // An operator's reset goes ahead only from here, after an accepted answer has settled.
    if (m_resetStep == ResetStep::PollingBefore)
        resetStep();
}

void ControllerCommands::finishRun() {
    m_state.endDecodeRun();
    // A command sent since (a re-poll, the upload cycle's poll) keeps waiting for its own answer.
    if (m_sent == m_answerOf && m_channel.pending() == PendingCommand::Poll)
        m_channel.setPending(PendingCommand::None);
}

void ControllerCommands::badAnswer() {
    // The first bad answer or timeout of a poll gets one re-poll. m_repolled is set only after
    // sending, so the next failure falls through to silence.
    if (!m_repolled && m_state.linkUp()) {
        m_state.countPacket();
        send(PendingCommand::Poll, frames::poll());
        m_repolled = true;
        return;
    }
    m_repolled = false;
    m_state.setAddress(QString());
    Q_EMIT controllerSilent();
    // The operator's reset waits for a fresh count; without one nothing is reset.
    if (m_resetStep == ResetStep::PollingBefore)
        refuseReset();
}
