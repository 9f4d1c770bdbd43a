// The alerts' queueing and sending.
#include "alerts/alert_center.h"

#include "base/program_folder.h"
#include "base/settings.h"
#include "reports/event_journal.h"

#include <QStorageInfo>
#include <QUuid>
#include <algorithm>

namespace {

QString droppedNote(qint64 dropped) {
    return QStringLiteral("\n(Очередь оповещений переполнялась: %1 старых сообщений не отправлено.)")
        .arg(dropped);
}

QString domainOf(const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    const QString domain = at < 0 ? QString() : address.mid(at + 1).trimmed().remove(u'>');
    return domain.isEmpty() ? QStringLiteral("washterm.invalid") : domain;
}

} // namespace

AlertCenter::AlertCenter(QString programFolder, Settings& settings, EventJournal& journal, Clock clock,
                         QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)), m_settings(settings), m_journal(journal),
      m_clock(std::move(clock)) {
    for (AlertChannel channel : {AlertChannel::Mail, AlertChannel::Telegram}) {
        Lane& lane = m_lanes[std::size_t(channel)];
        lane.channel = channel;
        lane.box = std::make_unique<Outbox>(inFolder(outboxFolder(), channelName(channel)));
        lane.pause.setSingleShot(true);
        connect(&lane.pause, &QTimer::timeout, this, [this, &lane] { pump(lane); });
    }
    connect(&m_sender, &AlertSender::finished, this, &AlertCenter::onFinished);
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &AlertCenter::tick);
    m_space.setInterval(kSpaceCheckMs);
    connect(&m_space, &QTimer::timeout, this, &AlertCenter::checkSpace);
}

AlertCenter::~AlertCenter() = default;

QString AlertCenter::outboxFolder() const {
    return inFolder(m_folder, QStringLiteral("alerts/outbox"));
}

Outbox& AlertCenter::outbox(AlertChannel channel) {
    return *m_lanes[std::size_t(channel)].box;
}

void AlertCenter::start() {
    m_tick.start();
    m_space.start();
    checkSpace();
    for (Lane& lane : m_lanes)
        pump(lane);
}

void AlertCenter::stop() {
    m_tick.stop();
    m_space.stop();
    for (Lane& lane : m_lanes)
        lane.pause.stop();
}

void AlertCenter::linkLost(LinkTrouble how) {
    emitAlerts([&] { return m_rules.linkLost(now(), how); });
}

void AlertCenter::linkUp() {
    emitAlerts([&] { return m_rules.linkUp(now()); });
}

void AlertCenter::linkLeftByOperator() {
    m_rules.linkLeftByOperator();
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
    if (m_settings.read(Setting::AlertsSummary).trimmed() == u"0")
        return;
    emitAlerts([&] { return QList<Alert>{m_rules.daySummary(now(), summary)}; });
}

void AlertCenter::checkSpace() {
    const QStorageInfo disk(m_folder);
    if (disk.isValid() && disk.isReady())
        spaceMeasured(disk.bytesAvailable());
}

void AlertCenter::spaceMeasured(qint64 bytes) {
    emitAlerts([&] { return m_rules.freeSpace(now(), bytes); });
}

void AlertCenter::tick() {
    emitAlerts([] { return QList<Alert>(); });
    // What waits without a try under way (a channel set since, a file that could not be read) goes.
    for (Lane& lane : m_lanes)
        pump(lane);
}

void AlertCenter::retryNow() {
    for (Lane& lane : m_lanes) {
        lane.pause.stop();
        pump(lane);
    }
}

void AlertCenter::emitAlerts(const std::function<QList<Alert>()>& event) {
    bool ok = false;
    const int after = m_settings.read(Setting::AlertsAfter).trimmed().toInt(&ok);
    m_rules.setAfterMinutes(ok && after >= 0 ? after : 5);
    if (m_object)
        m_rules.setObject(m_object());
    QList<Alert> all = event();
    all += m_rules.tick(now());
    for (const Alert& alert : std::as_const(all))
        enqueue(alert);
}

void AlertCenter::enqueue(const Alert& alert) {
    const bool set[] = {mailSetup(m_settings).configured, telegramSetup(m_settings).configured};
    for (Lane& lane : m_lanes) {
        if (!set[std::size_t(lane.channel)])
            continue;
        if (!lane.box->put(alert))
            m_journal.record(journal::alertFailed, channelName(lane.channel) +
                                                       QStringLiteral(": the outbox cannot be written: ") +
                                                       alert.subject);
        pump(lane);
    }
}

void AlertCenter::pump(Lane& lane) {
    if (lane.inFlight || lane.pause.isActive())
        return;
    std::optional<OutboxItem> item = lane.box->oldest();
    if (!item)
        return;
    Delivery d;
    d.channel = lane.channel;
    QString problem;
    bool configured = false;
    if (lane.channel == AlertChannel::Mail) {
        const MailSetup setup = mailSetup(m_settings);
        configured = setup.configured;
        problem = setup.problem;
        d.mail = setup.config;
    } else {
        const TelegramSetup setup = telegramSetup(m_settings);
        configured = setup.configured;
        problem = setup.problem;
        d.telegram = setup.config;
    }
    // A channel taken out of the settings keeps its messages until it is set again.
    if (!configured)
        return;
    if (!problem.isEmpty()) {
        failed(lane, problem);
        return;
    }
    const qint64 dropped = lane.box->dropped();
    const QString text = item->alert.text + (dropped > 0 ? droppedNote(dropped) : QString());
    if (lane.channel == AlertChannel::Mail)
        d.payload =
            mailMessage(item->alert, text, d.mail.from, d.mail.to, item->id + u'@' + domainOf(d.mail.from));
    else
        d.payload = telegramBody(d.telegram.chat, text);
    lane.droppedSaid = dropped;
    lane.inFlightName = item->name;
    lane.inFlightSubject = item->alert.subject;
    lane.inFlight = m_sender.send(std::move(d));
}

void AlertCenter::onFinished(quint64 id, bool accepted, const QString& answer) {
    if (const auto test = m_tests.constFind(id); test != m_tests.constEnd()) {
        const AlertChannel channel = *test;
        m_tests.erase(test);
        // The server takes messages now: what waits for it need not wait for its pause.
        if (accepted) {
            Lane& lane = m_lanes[std::size_t(channel)];
            lane.pause.stop();
            pump(lane);
        }
        Q_EMIT testAnswered(channel, accepted, answer);
        return;
    }
    for (Lane& lane : m_lanes) {
        if (lane.inFlight != id)
            continue;
        lane.inFlight = 0;
        if (!accepted) {
            failed(lane, answer);
            return;
        }
        lane.box->remove(lane.inFlightName);
        lane.box->droppedSaid(lane.droppedSaid);
        lane.droppedSaid = 0;
        lane.failures = 0;
        lane.outage = false;
        m_journal.record(journal::alertSent,
                         channelName(lane.channel) + QStringLiteral(": ") + lane.inFlightSubject);
        Q_EMIT delivered(lane.channel);
        pump(lane);
        return;
    }
}

void AlertCenter::failed(Lane& lane, const QString& answer) {
    if (!lane.outage) {
        lane.outage = true;
        m_journal.record(journal::alertFailed, channelName(lane.channel) + QStringLiteral(": ") + answer);
    }
    ++lane.failures;
    const int pause = std::min(kLongestPauseSeconds, kFirstPauseSeconds << std::min(lane.failures - 1, 12));
    lane.pause.start(pause * 1000);
    Q_EMIT attemptFailed(lane.channel, answer);
}

bool AlertCenter::sendTest() {
    return sendTest(m_settings);
}

bool AlertCenter::sendTest(const Settings& settings) {
    if (m_object)
        m_rules.setObject(m_object());
    const Alert test = m_rules.testMessage(now());
    bool any = false;
    const MailSetup mail = mailSetup(settings);
    const TelegramSetup telegram = telegramSetup(settings);
    const auto refuse = [this](AlertChannel channel, const QString& problem) {
        QMetaObject::invokeMethod(
            this, [this, channel, problem] { Q_EMIT testAnswered(channel, false, problem); },
            Qt::QueuedConnection);
    };
    if (mail.configured) {
        any = true;
        if (!mail.problem.isEmpty()) {
            refuse(AlertChannel::Mail, mail.problem);
        } else {
            Delivery d;
            d.channel = AlertChannel::Mail;
            d.mail = mail.config;
            d.payload = mailMessage(test, test.text, d.mail.from, d.mail.to,
                                    QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@' +
                                        domainOf(d.mail.from));
            m_tests.insert(m_sender.send(std::move(d)), AlertChannel::Mail);
        }
    }
    if (telegram.configured) {
        any = true;
        if (!telegram.problem.isEmpty()) {
            refuse(AlertChannel::Telegram, telegram.problem);
        } else {
            Delivery d;
            d.channel = AlertChannel::Telegram;
            d.telegram = telegram.config;
            d.payload = telegramBody(d.telegram.chat, test.text);
            m_tests.insert(m_sender.send(std::move(d)), AlertChannel::Telegram);
        }
    }
    return any;
}
