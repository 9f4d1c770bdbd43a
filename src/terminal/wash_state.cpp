// The terminal's state and its few derived figures.
#include "terminal/wash_state.h"

#include "base/wash_site.h"
#include "base/wash_texts.h"

#include <QRegularExpression>

// Any state other than Connected reads as disconnected.
QString converterStateText(LinkState state) {
    return state == LinkState::Connected ? wash_texts::converterConnected : wash_texts::converterDisconnected;
}

// The registration lets Aspect values travel through queued connections and QVariant.
WashState::WashState(QObject* parent) : QObject(parent) {
    qRegisterMetaType<WashState::Aspect>();
}

// Setters with an equality check call touch() only on a real change, so listeners are not woken
// for repeats.
void WashState::setLink(LinkState state) {
    if (m_link == state)
        return;
    m_link = state;
    touch(Aspect::Link);
}

void WashState::setAddress(const QString& address) {
    if (m_address == address)
        return;
    m_address = address;
    touch(Aspect::Controller);
}

// A reply replaces the controller data wholesale and clears a pending reset. A timer the operator
// picked keeps the operator's value; an unpicked one follows the controller.
void WashState::takeReply(const ControllerReply& reply, const QDateTime& at) {
    m_reply = reply;
    m_polledAt = at;
    m_resetPending = false;
    m_address = reply.addressText();
    m_cars = reply.cars;
    m_minutes = reply.minutes;
    m_countersKnown = true;
    touch(Aspect::Controller);
    touch(Aspect::Counters);
    if (!m_entryPicked)
        m_entryTimer = reply.entryTimer;
    if (!m_exitPicked)
        m_exitTimer = reply.exitTimer;
    touch(Aspect::Timers);
}

// Counts from the records also set the page totals, to the sums of those counts.
void WashState::takeKnownCounts(const std::array<int, kPosts>& cars, const std::array<int, kPosts>& minutes) {
    m_cars = cars;
    m_minutes = minutes;
    m_countersKnown = true;
    touch(Aspect::Counters);
    setPageTotals(totalCars(), totalMinutes());
}

void WashState::setControllerSilent(bool silent) {
    if (m_controllerSilent == silent)
        return;
    m_controllerSilent = silent;
    touch(Aspect::Controller);
}

void WashState::setUploadFailure(const QString& reason) {
    if (m_uploadFailure == reason)
        return;
    m_uploadFailure = reason;
    touch(Aspect::Status);
}

// After a reset the counts are known to be zero, so the totals show 0 rather than unknown;
// m_resetPending holds until the next reply.
void WashState::takeCounterReset() {
    m_cars.fill(0);
    m_minutes.fill(0);
    m_countersKnown = true;
    m_resetPending = true;
    touch(Aspect::Controller);
    touch(Aspect::Counters);
}

// The sum is a qint64 so that adding the posts' int counts cannot overflow.
qint64 WashState::totalCars() const {
    qint64 sum = 0;
    for (int c : m_cars)
        sum += c;
    return sum;
}

qint64 WashState::totalMinutes() const {
    qint64 sum = 0;
    for (int m : m_minutes)
        sum += m;
    return sum;
}

// Below 60 minutes, or with no counts yet, there is no hours figure; 125 minutes gives (2, 5).
std::optional<std::pair<qint64, qint64>> WashState::hoursAndMinutes() const {
    const qint64 total = totalMinutes();
    if (!m_countersKnown || total < 60)
        return std::nullopt;
    return std::pair{total / 60, total % 60};
}

// The cost needs both a tariff and known counts; 90 minutes at 2.5 gives 225.
std::optional<double> WashState::cost() const {
    if (!m_tariff || !m_countersKnown)
        return std::nullopt;
    return double(totalMinutes()) * *m_tariff;
}

std::optional<double> WashState::parseTariff(const QString& text) {
    // Whole digits and an optional fraction after "," or "."; no sign, no exponent, and no more
    // digits than a price per minute can mean.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,9})(?:[.,](\\d{1,6}))?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString plain = m.captured(1);
    if (m.hasCaptured(2))
        plain += u'.' + m.captured(2);
    bool ok = false;
    const double v = plain.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

void WashState::setTariffText(const QString& text) {
    const std::optional<double> value = parseTariff(text);
    // Only non-empty text that fails to parse is refused, and a refusal keeps the last accepted
    // tariff. For example, after "3" is accepted, typing "abc" shows "abc" as refused while 3
    // stays in force. Empty text clears the tariff.
    const bool refused = !value && !text.trimmed().isEmpty();
    if (text == m_tariffText && refused == m_tariffRefused)
        return;
    m_tariffText = text;
    m_tariffRefused = refused;
    if (value) {
        m_tariff = value;
        m_acceptedTariffText = text.trimmed();
    } else if (!refused) {
        m_tariff.reset();
        m_acceptedTariffText.clear();
    }
    touch(Aspect::Tariff);
    // Counters is touched too, because the cost derives from the tariff.
    touch(Aspect::Counters);
}

// This is the controller's own value from the last reply, with no pick applied; it is empty before
// any reply.
std::optional<int> WashState::controllerEntryTimer() const {
    return m_reply ? std::optional<int>(m_reply->entryTimer) : std::nullopt;
}

std::optional<int> WashState::controllerExitTimer() const {
    return m_reply ? std::optional<int>(m_reply->exitTimer) : std::nullopt;
}

// Marking the timer picked stops takeReply() from overwriting the operator's value.
void WashState::pickTimer(Timer t, std::optional<int> value) {
    (t == Timer::Entry ? m_entryTimer : m_exitTimer) = value;
    (t == Timer::Entry ? m_entryPicked : m_exitPicked) = true;
    m_timersChanged = true;
    touch(Aspect::Timers);
}

// The restored values are not marked picked, so the next reply replaces them; the changed flag
// stays set until endDecodeRun().
void WashState::restoreTimers(std::optional<int> entry, std::optional<int> exit) {
    m_entryTimer = entry;
    m_exitTimer = exit;
    m_timersChanged = true;
    touch(Aspect::Timers);
}

// A timer that is not picked is left as it is. With a reply, the timer returns to the controller's
// value and stays "changed" only while the other timer is picked; without a reply, the value is
// kept.
void WashState::dropPickedTimer(Timer t) {
    bool& picked = t == Timer::Entry ? m_entryPicked : m_exitPicked;
    if (!picked)
        return;
    picked = false;
    if (m_reply) {
        (t == Timer::Entry ? m_entryTimer : m_exitTimer) =
            t == Timer::Entry ? m_reply->entryTimer : m_reply->exitTimer;
        m_timersChanged = timersPicked();
    }
    touch(Aspect::Timers);
}

// Clears the picks but not m_timersChanged, which endDecodeRun() clears later.
void WashState::timersSent() {
    if (!timersPicked())
        return;
    m_entryPicked = m_exitPicked = false;
    touch(Aspect::Timers);
}

// The changed flag is cleared only once no timer is picked.
void WashState::endDecodeRun() {
    if (timersPicked() || !m_timersChanged)
        return;
    m_timersChanged = false;
    touch(Aspect::Timers);
}

void WashState::setPeriodSeconds(int seconds) {
    if (m_periodSeconds == seconds)
        return;
    m_periodSeconds = seconds;
    touch(Aspect::Period);
}

void WashState::setSite(const QString& site, const QString& serverName, bool refused) {
    m_site = site;
    m_siteRefused = refused;
    m_serverName = serverName;
    touch(Aspect::Site);
}

void WashState::setObjectName(const QString& name) {
    if (m_objectName == name)
        return;
    m_objectName = name;
    touch(Aspect::ObjectName);
}

void WashState::setPending(PendingCommand pending) {
    if (m_pending == pending)
        return;
    m_pending = pending;
    touch(Aspect::Pending);
}

void WashState::countPacket() {
    ++m_packets;
    touch(Aspect::Packets);
}

void WashState::setCountdown(int seconds) {
    if (m_countdown == seconds)
        return;
    m_countdown = seconds;
    touch(Aspect::Countdown);
}

// The defaulted == compares kind, upload and detail, so repeating the same note does not touch
// Status.
void WashState::setStatus(const StatusNote& note) {
    if (m_status == note)
        return;
    m_status = note;
    touch(Aspect::Status);
}

void WashState::setStatus(StatusNote::Kind kind, const QString& detail) {
    setStatus(StatusNote(kind, detail));
}

// The traffic setters touch even for identical bytes, so each frame is reported.
void WashState::setLastFrame(const QByteArray& frame) {
    m_lastFrame = frame;
    touch(Aspect::Traffic);
}

void WashState::setLastAnswer(const QByteArray& bytes) {
    m_lastAnswer = bytes;
    touch(Aspect::Traffic);
}

// The page totals have no equality check: every call touches.
void WashState::setPageTotals(qint64 cars, qint64 minutes) {
    m_pageTotals = std::pair{cars, minutes};
    touch(Aspect::PageTotals);
}

void WashState::setPorts(const QStringList& ports, const QStringList& forbidden) {
    m_ports = ports;
    m_forbiddenPorts = forbidden;
    touch(Aspect::Ports);
}

void WashState::setPortChoice(const QString& port) {
    m_portChoice = port;
    touch(Aspect::Ports);
}
