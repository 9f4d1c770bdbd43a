// The alerts' queueing and sending.
#include "alerts/alert_center.h"

#include "base/program_folder.h"
#include "base/settings.h"
#include "net/secrets.h"
#include "reports/event_journal.h"

#include <QStorageInfo>
#include <QUuid>
#include <algorithm>

namespace {

QString droppedNote(qint64 dropped) {
    return QStringLiteral("\n(Очередь оповещений переполнялась: %1 старых сообщений не отправлено.)")
        .arg(dropped);
}

} // namespace

// One test message on its way: the answers so far, how many are still out, and the wait's end.
struct AlertCenter::TestRun {
    QList<ChannelAnswer> answers;
    int outstanding = 0;
    QTimer deadline;
    TestDone done;
    bool over = false;

    void answer(ChannelAnswer a) {
        if (over)
            return;
        answers << std::move(a);
        if (--outstanding <= 0)
            finish();
    }
    void finish() {
        if (over)
            return;
        over = true;
        deadline.stop();
        // The wait's own connection is the last hold on it.
        QObject::disconnect(&deadline, nullptr, nullptr, nullptr);
        if (done)
            done(answers);
    }
};

// Each channel from makeAlertChannels gets a lane with its own outbox folder under alerts/outbox,
// named after the channel, and a single-shot pause timer whose timeout tries that lane again.
AlertCenter::AlertCenter(QString programFolder, Settings& settings, EventJournal& journal, Clock clock,
                         QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)), m_settings(settings), m_journal(journal),
      m_clock(std::move(clock)) {
    for (std::unique_ptr<AlertChannel>& channel : makeAlertChannels()) {
        auto lane = std::make_unique<Lane>();
        lane->box = std::make_unique<Outbox>(inFolder(outboxFolder(), channel->name()));
        lane->channel = std::move(channel);
        lane->pause.setSingleShot(true);
        // The raw pointer stays valid in the lambda because the Lane lives on the heap and the
        // vector moves only its unique_ptr.
        Lane* l = lane.get();
        connect(&lane->pause, &QTimer::timeout, this, [this, l] { pump(*l); });
        m_lanes.push_back(std::move(lane));
    }
    // Channels are configured before anything can pump, so isSet and problem already reflect the
    // settings when start runs.
    configureChannels();
    connect(&m_settings, &Settings::changed, this, [this](SettingsGroup group) {
        if (group == SettingsGroup::Mail || group == SettingsGroup::Telegram ||
            group == SettingsGroup::Alerts || group == SettingsGroup::Secrets) {
            configureChannels();
            // A channel set since, or mended, sends what waits for it.
            for (auto& lane : m_lanes) {
                lane->pause.stop();
                pump(*lane);
            }
        }
    });
    connect(&m_sender, &AlertSender::finished, this, &AlertCenter::onFinished);
    // The timers only get their intervals here; nothing runs on its own until start().
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &AlertCenter::tick);
    m_space.setInterval(kSpaceCheckMs);
    connect(&m_space, &QTimer::timeout, this, &AlertCenter::checkSpace);
}

AlertCenter::~AlertCenter() = default;

void AlertCenter::configureChannels() {
    // Bumping the generation lets onFinished tell a refusal of a request made with older settings
    // from one made with the settings in force.
    ++m_settingsGeneration;
    for (auto& lane : m_lanes)
        lane->channel->configure(m_settings.config(), netrcPath());
}

QString AlertCenter::outboxFolder() const {
    return inFolder(m_folder, QStringLiteral("alerts/outbox"));
}

void AlertCenter::setOutboxReport(const Outbox::Report& report) {
    for (auto& lane : m_lanes)
        lane->box->setReport(report);
}

Outbox& AlertCenter::outbox(const QString& channel) {
    for (auto& lane : m_lanes)
        if (lane->channel->name() == channel)
            return *lane->box;
    // An unknown name trips the assert in debug builds and otherwise gives the first lane's
    // outbox, so at least one lane must exist.
    Q_ASSERT(false);
    return *m_lanes.front()->box;
}

void AlertCenter::start() {
    m_tick.start();
    m_space.start();
    // Measured at once so the free-space rule does not wait kSpaceCheckMs for its first figure.
    checkSpace();
    for (auto& lane : m_lanes)
        pump(*lane);
}

// Requests already sent are not cancelled: their answers still reach onFinished.
void AlertCenter::stop() {
    m_tick.stop();
    m_space.stop();
    for (auto& lane : m_lanes)
        lane->pause.stop();
}

void AlertCenter::linkLost(LinkTrouble how) {
    emitAlerts([&] { return m_rules.linkLost(now(), how); });
}

void AlertCenter::linkUp() {
    emitAlerts([&] { return m_rules.linkUp(now()); });
}

void AlertCenter::linkLeftByOperator() {
    // Nothing is queued here: only the rules' state changes, and what follows from it comes out at
    // the next event or tick.
    m_rules.linkLeftByOperator(now());
    noteOperatorAction(QStringLiteral("конвертер отключён"));
}

void AlertCenter::noteOperatorAction(const QString& what) {
    // Entries read like "14:05 конвертер отключён", with the clock's time of the call.
    m_operatorActions << now().toString(QStringLiteral("HH:mm ")) + what;
}

void AlertCenter::operatorReset(const QString& closed) {
    // The action is noted for the day's summary whether or not it is also told at once.
    noteOperatorAction(QStringLiteral("счётчики обнулены (закрыто: ") + closed + u')');
    if (m_settings.alerts().operatorActions)
        emitAlerts([&] { return QList<Alert>{m_rules.operatorReset(now(), closed)}; });
}

void AlertCenter::timersChanged(const QString& from, const QString& to) {
    noteOperatorAction(QStringLiteral("таймеры ") + from + QStringLiteral(" → ") + to);
    if (m_settings.alerts().operatorActions)
        emitAlerts([&] { return QList<Alert>{m_rules.timersChanged(now(), from, to)}; });
}

void AlertCenter::tariffChanged(const QString& from, const QString& to) {
    noteOperatorAction(QStringLiteral("тариф ") + from + QStringLiteral(" → ") + to);
    if (m_settings.alerts().operatorActions)
        emitAlerts([&] { return QList<Alert>{m_rules.tariffChanged(now(), from, to)}; });
}

void AlertCenter::programWasClosed(const QDateTime& closedAt) {
    if (!m_settings.alerts().operatorActions)
        return;
    emitAlerts([&] {
        m_rules.setAfterMinutes(m_settings.alerts().afterMinutes);
        const std::optional<Alert> a = m_rules.programWasClosed(now(), closedAt);
        return a ? QList<Alert>{*a} : QList<Alert>();
    });
}

void AlertCenter::monthClosed(const MonthSummary& month) {
    if (!m_settings.alerts().summary)
        return;
    emitAlerts([&] { return QList<Alert>{m_rules.monthSummary(now(), month)}; });
}

void AlertCenter::controllerSilent() {
    emitAlerts([&] { return m_rules.controllerSilent(now()); });
}

void AlertCenter::controllerAnswering() {
    emitAlerts([&] { return m_rules.controllerAnswering(now()); });
}

void AlertCenter::uploadFailed(const QString& reason) {
    emitAlerts([&] { return m_rules.uploadFailed(now(), reason); });
}

void AlertCenter::uploadSucceeded() {
    emitAlerts([&] { return m_rules.uploadSucceeded(now()); });
}

void AlertCenter::uncleanEnd(const QDateTime& lastJournalLine) {
    emitAlerts([&] { return QList<Alert>{m_rules.uncleanEnd(now(), lastJournalLine)}; });
}

void AlertCenter::dayClosed(const DaySummary& summary) {
    DaySummary withActions = summary;
    // The actions move into the summary and the list is cleared before the summary setting is
    // checked, so with summaries off the next day still starts with an empty list.
    withActions.operatorActions = m_operatorActions;
    m_operatorActions.clear();
    if (!m_settings.alerts().summary)
        return;
    emitAlerts([&] { return QList<Alert>{m_rules.daySummary(now(), withActions)}; });
}

void AlertCenter::checkSpace() {
    // A disk that is not valid or not ready gives no measurement and so no free-space alert.
    const QStorageInfo disk(m_folder);
    if (disk.isValid() && disk.isReady())
        spaceMeasured(disk.bytesAvailable());
}

void AlertCenter::spaceMeasured(qint64 bytes) {
    emitAlerts([&] { return m_rules.freeSpace(now(), bytes); });
}

void AlertCenter::tick() {
    // An empty event still runs the rules' tick, which is how troubles that have lasted long
    // enough get told.
    emitAlerts([] { return QList<Alert>(); });
    // What waits without a try under way (a channel set since, a file that could not be read) goes.
    for (auto& lane : m_lanes)
        pump(*lane);
}

void AlertCenter::retryNow() {
    for (auto& lane : m_lanes) {
        lane->pause.stop();
        pump(*lane);
    }
}

void AlertCenter::emitAlerts(const std::function<QList<Alert>()>& event) {
    // The settings are read again on every event, so a change to After or Operator counts from the
    // next event on without a restart.
    m_rules.setAfterMinutes(m_settings.alerts().afterMinutes);
    m_rules.setOperatorAlerts(m_settings.alerts().operatorActions);
    if (m_object)
        m_rules.setObject(m_object());
    QList<Alert> all = event();
    // The event's own alerts come first and the lasting troubles' after, and each goes into every
    // lane that is set.
    all += m_rules.tick(now());
    for (const Alert& alert : std::as_const(all))
        enqueue(alert);
}

void AlertCenter::enqueue(const Alert& alert) {
    // A channel the owner has not set gets nothing: it would bring old news all at once when set.
    for (auto& lane : m_lanes) {
        if (!lane->channel->isSet())
            continue;
        // A message the outbox refused is only journalled; the lane is still pumped so older
        // messages keep going.
        if (!lane->box->put(alert))
            m_journal.record(journal::alertFailed, lane->channel->name() +
                                                       QStringLiteral(": the outbox cannot be written: ") +
                                                       alert.subject);
        pump(*lane);
    }
}

void AlertCenter::pump(Lane& lane) {
    // A lane has at most one request out at a time, and none while its pause timer runs.
    if (lane.inFlight || lane.pause.isActive())
        return;
    const AlertChannel& channel = *lane.channel;
    // A channel taken out of the settings keeps its messages until it is set again.
    if (!channel.isSet())
        return;
    // The outbox is read before the channel's problem is checked, so a broken channel with nothing
    // waiting does not enter failure pauses.
    std::optional<OutboxItem> item = lane.box->oldest();
    if (!item)
        return;
    if (!channel.problem().isEmpty()) {
        failed(lane, channel.problem());
        return;
    }
    // The dropped count said in this message is remembered, so that after acceptance the outbox is
    // told exactly how many were reported; any dropped later go into a later message.
    const qint64 dropped = lane.box->dropped();
    const QString text = item->alert.text + (dropped > 0 ? droppedNote(dropped) : QString());
    lane.droppedSaid = dropped;
    // Name, subject and generation are kept because onFinished receives only the request id.
    lane.inFlightName = item->name;
    lane.inFlightSubject = item->alert.subject;
    lane.inFlightSettings = m_settingsGeneration;
    lane.inFlight = m_sender.send(channel.request(item->alert, text, item->id));
}

void AlertCenter::onFinished(quint64 id, const AlertResponse& response) {
    // Test requests are looked up first: they never came from an outbox, so no lane state changes
    // for them except the pause, which an acceptance lifts.
    if (const auto test = m_tests.constFind(id); test != m_tests.constEnd()) {
        const auto [run, channel] = *test;
        m_tests.erase(test);
        QString answer;
        const bool accepted = channel->accepted(response, &answer);
        // The server takes messages now: what waits for it need not wait for its pause.
        if (accepted) {
            for (auto& lane : m_lanes) {
                if (lane->channel->name() == channel->name()) {
                    lane->pause.stop();
                    pump(*lane);
                }
            }
        }
        // The channel's name and title come from the test's own channel object, which is also the
        // one asked whether the response counts as accepted.
        run->answer({channel->name(), channel->title(), accepted, answer});
        return;
    }
    for (auto& l : m_lanes) {
        Lane& lane = *l;
        if (lane.inFlight != id)
            continue;
        // inFlight is cleared before any pump so that the lane may send its next message.
        lane.inFlight = 0;
        QString answer;
        if (!lane.channel->accepted(response, &answer)) {
            // Sent with settings that have changed since: the owner may have mended them, so the
            // next try goes now and the failure counts for nothing.
            if (lane.inFlightSettings != m_settingsGeneration)
                pump(lane);
            else
                failed(lane, answer);
            return;
        }
        // The file leaves the outbox only after the server accepted it; if the program ends
        // mid-send the message is sent again at the next start.
        lane.box->remove(lane.inFlightName);
        lane.box->droppedSaid(lane.droppedSaid);
        lane.droppedSaid = 0;
        // A success ends the outage: the next failure is journalled again and starts over from
        // kFirstPauseSeconds.
        lane.failures = 0;
        lane.outage = false;
        m_journal.record(journal::alertSent,
                         lane.channel->name() + QStringLiteral(": ") + lane.inFlightSubject);
        Q_EMIT delivered(lane.channel->name());
        pump(lane);
        return;
    }
}

void AlertCenter::failed(Lane& lane, const QString& answer) {
    if (!lane.outage) {
        lane.outage = true;
        // The journal gets one line per outage, while attemptFailed is emitted on every failed
        // try.
        m_journal.record(journal::alertFailed, lane.channel->name() + QStringLiteral(": ") + answer);
    }
    ++lane.failures;
    // The pause doubles with each failure: with failures 1, 2, 3 it is 15, 30, 60 seconds; at 9 it
    // would be 15<<8 = 3840 and is capped to 3600. The shift stops at 12, which keeps the int from
    // overflowing however many failures pile up.
    const int pause = std::min(kLongestPauseSeconds, kFirstPauseSeconds << std::min(lane.failures - 1, 12));
    lane.pause.start(pause * 1000);
    Q_EMIT attemptFailed(lane.channel->name(), answer, pause);
}

void AlertCenter::sendTest(TestDone done) {
    sendTest(m_settings.config(), std::move(done));
}

// Fresh channel objects are made and configured from the given config, so the lanes and their
// settings stay as they are and nothing goes through the outboxes.
void AlertCenter::sendTest(const ConfigValues& config, TestDone done) {
    if (m_object)
        m_rules.setObject(m_object());
    const Alert test = m_rules.testMessage(now());
    auto run = std::make_shared<TestRun>();
    run->done = std::move(done);
    // One id is used for every channel's test request.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QList<ChannelAnswer> refused;
    for (std::unique_ptr<AlertChannel>& made : makeAlertChannels()) {
        // The channel is shared with m_tests so it outlives this loop until its answer or the
        // deadline.
        std::shared_ptr<AlertChannel> channel(std::move(made));
        channel->configure(config, netrcPath());
        if (!channel->isSet())
            continue;
        if (!channel->problem().isEmpty()) {
            refused << ChannelAnswer{channel->name(), channel->title(), false, channel->problem()};
            continue;
        }
        ++run->outstanding;
        m_tests.insert(m_sender.send(channel->request(test, test.text, id)), {run, channel});
    }
    // Channels refused for a problem count as outstanding too; they are answered from the queued
    // call below, so done never runs inside sendTest.
    run->outstanding += int(refused.size());
    run->deadline.setSingleShot(true);
    // The lambda holds the run alive until finish disconnects it. At the deadline every request of
    // this run still pending gets a "no answer in a minute" answer and leaves m_tests, so a later
    // reply no longer finds it there.
    connect(&run->deadline, &QTimer::timeout, this, [this, run] {
        for (auto it = m_tests.begin(); it != m_tests.end();) {
            if (it->first == run) {
                run->answers << ChannelAnswer{it->second->name(), it->second->title(), false,
                                              QStringLiteral("сервер не ответил за минуту")};
                it = m_tests.erase(it);
            } else {
                ++it;
            }
        }
        run->finish();
    });
    run->deadline.start(kTestWaitMs);
    // Always from the event loop, never from inside this call.
    QMetaObject::invokeMethod(
        this,
        [run, refused] {
            for (const ChannelAnswer& a : refused)
                run->answer(a);
            // With no channel set, outstanding is still 0 here and done gets an empty list, which
            // testSummary turns into its no-channel message.
            if (run->outstanding == 0)
                run->finish();
        },
        Qt::QueuedConnection);
}

// One line per channel: its title, delivered or not, and the server's answer in parentheses,
// joined with line breaks.
QString AlertCenter::testSummary(const QList<ChannelAnswer>& answers) {
    if (answers.isEmpty())
        return QStringLiteral("Не задан ни один канал: укажите почту (сервер и получателя) или чат Telegram");
    QStringList lines;
    for (const ChannelAnswer& a : answers)
        lines << a.title +
                     (a.accepted ? QStringLiteral(": доставлено (") : QStringLiteral(": не доставлено (")) +
                     a.answer + u')';
    return lines.join(u'\n');
}
