// The alerts as one part of the terminal: events in (the link, the controller, the uploads, the
// night, the start), the rules decide what is told, each message goes into the outbox of every
// channel that is set and from there to its server, retried with growing pauses until accepted.
#pragma once

#include "alerts/alert_channel.h"
#include "alerts/alert_rules.h"
#include "alerts/alert_transport.h"
#include "alerts/outbox.h"
#include "base/clock.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class ConfigValues;
class EventJournal;
class Settings;

// What one channel's server said to the test message.
struct ChannelAnswer {
    QString channel; // "mail", "telegram"
    QString title;   // "Почта", "Telegram"
    bool accepted = false;
    QString answer;
};

class AlertCenter : public QObject {
    Q_OBJECT
public:
    // The first retry's pause; each failure doubles it, up to kLongestPauseSeconds.
    static constexpr int kFirstPauseSeconds = 15;
    static constexpr int kLongestPauseSeconds = 3600;
    static constexpr int kTickMs = 1000;
    static constexpr int kSpaceCheckMs = 60 * 1000;

    AlertCenter(QString programFolder, Settings& settings, EventJournal& journal, Clock clock,
                QObject* parent = nullptr);
    ~AlertCenter() override;

    // How long a test message waits for its servers.
    static constexpr int kTestWaitMs = 60 * 1000;

    // <program folder>/alerts/outbox
    QString outboxFolder() const;
    // The outbox of the channel of that name ("mail", "telegram").
    Outbox& outbox(const QString& channel);
    // Where every outbox says that a file of it could not be used.
    void setOutboxReport(const Outbox::Report& report);

    // Starts the timers and sends what an earlier run left in the outbox.
    void start();
    void stop();

    // What the messages name, asked for as each message is made.
    void setObjectSource(std::function<AlertObject()> source) { m_object = std::move(source); }

    // Events.
    void linkLost(LinkTrouble how);
    void linkUp();
    void linkLeftByOperator();
    // What the operator did: told at once while [ALERTS] Operator is on, and listed in the day's
    // summary. `closed`: the counts the reset closed; from and to: old and new values.
    void operatorReset(const QString& closed);
    void timersChanged(const QString& from, const QString& to);
    void tariffChanged(const QString& from, const QString& to);
    // At start after a clean close: the program was closed since `closedAt`.
    void programWasClosed(const QDateTime& closedAt);
    // The month that ended with the day just closed.
    void monthClosed(const MonthSummary& month);
    void controllerSilent();
    void controllerAnswering();
    void uploadFailed(const QString& reason);
    void uploadSucceeded();
    void uncleanEnd(const QDateTime& lastJournalLine);
    void dayClosed(const DaySummary& summary);
    // The free space on the program folder's disk, measured (checkSpace) or given.
    void checkSpace();
    void spaceMeasured(qint64 bytes);

    // The timers' work, for tests to call directly: the troubles that have lasted and a try of every
    // channel that waits on nothing (tick), a try of every channel whatever its pause (retryNow).
    void tick();
    void retryNow();

    // A test message on every channel that the given settings set (the settings window's, unsaved),
    // not through the outbox. done is called once, from the event loop, with every set channel's
    // answer (none: no channel is set), or what is known when kTestWaitMs have passed. A channel that
    // accepted it sends what waits in its outbox at once.
    using TestDone = std::function<void(const QList<ChannelAnswer>& answers)>;
    void sendTest(const ConfigValues& config, TestDone done);
    // The same with the settings in force.
    void sendTest(TestDone done);
    // The answers in the owner's words, one line a channel.
    static QString testSummary(const QList<ChannelAnswer>& answers);

Q_SIGNALS:
    // A message left the outbox (the server accepted it), or a try failed and the next waits
    // pauseSeconds; channel: its name.
    void delivered(const QString& channel);
    void attemptFailed(const QString& channel, const QString& answer, int pauseSeconds);

private:
    struct Lane {
        std::unique_ptr<AlertChannel> channel;
        std::unique_ptr<Outbox> box;
        QTimer pause;
        int failures = 0;
        bool outage = false; // told to the journal once per outage
        quint64 inFlight = 0;
        quint64 inFlightSettings = 0; // the settings' generation it was sent with
        QString inFlightName;
        QString inFlightSubject;
        qint64 droppedSaid = 0;
    };
    struct TestRun;

    // The channels take the settings and secrets in force.
    void configureChannels();
    // Runs one event through the rules (with the object and After as they are now) and queues what
    // it and the lasting troubles give.
    void emitAlerts(const std::function<QList<Alert>()>& event);
    void enqueue(const Alert& alert);
    void pump(Lane& lane);
    void onFinished(quint64 id, const AlertResponse& response);
    void failed(Lane& lane, const QString& answer);
    QDateTime now() const { return m_clock(); }

    QString m_folder;
    Settings& m_settings;
    EventJournal& m_journal;
    Clock m_clock;
    AlertRules m_rules;
    std::function<AlertObject()> m_object;
    AlertSender m_sender;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    quint64 m_settingsGeneration = 0; // counts the channels' configurations
    // Test messages in flight: their run, and the channel that made each request.
    QHash<quint64, std::pair<std::shared_ptr<TestRun>, std::shared_ptr<AlertChannel>>> m_tests;
    QTimer m_tick;
    QTimer m_space;
    QStringList m_operatorActions; // the day's, for its summary
    void noteOperatorAction(const QString& what);
};
