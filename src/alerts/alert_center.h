// The alerts as one part of the terminal: events in (the link, the controller, the uploads, the
// night, the start), the rules decide what is told, each message goes into the outbox of every
// channel that is set and from there to its server, retried with growing pauses until accepted.
#pragma once

#include "alerts/alert_rules.h"
#include "alerts/alert_senders.h"
#include "alerts/outbox.h"
#include "base/clock.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class EventJournal;
class Settings;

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

    // <program folder>/alerts/outbox
    QString outboxFolder() const;
    Outbox& outbox(AlertChannel channel);

    // Starts the timers and sends what an earlier run left in the outbox.
    void start();
    void stop();

    // What the messages name, asked for as each message is made.
    void setObjectSource(std::function<AlertObject()> source) { m_object = std::move(source); }

    // Events.
    void linkLost(LinkTrouble how);
    void linkUp();
    void linkLeftByOperator();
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

    // A test message on every channel that is set, not through the outbox; testAnswered tells,
    // for each channel, what its server answered (and a channel that accepted it sends what waits
    // in its outbox at once). False when no channel is set.
    bool sendTest();
    // The same with the channels as the given settings set them (the settings window's, unsaved).
    bool sendTest(const Settings& settings);

Q_SIGNALS:
    void testAnswered(AlertChannel channel, bool accepted, const QString& answer);
    // A message left the outbox (the server accepted it), or a try failed.
    void delivered(AlertChannel channel);
    void attemptFailed(AlertChannel channel, const QString& answer);

private:
    struct Lane {
        AlertChannel channel = AlertChannel::Mail;
        std::unique_ptr<Outbox> box;
        QTimer pause;
        int failures = 0;
        bool outage = false; // told to the journal once per outage
        quint64 inFlight = 0;
        QString inFlightName;
        QString inFlightSubject;
        qint64 droppedSaid = 0;
    };

    // Runs one event through the rules (with the object and After as they are now) and queues what
    // it and the lasting troubles give.
    void emitAlerts(const std::function<QList<Alert>()>& event);
    void enqueue(const Alert& alert);
    void pump(Lane& lane);
    void onFinished(quint64 id, bool accepted, const QString& answer);
    void failed(Lane& lane, const QString& answer);
    QDateTime now() const { return m_clock(); }

    QString m_folder;
    Settings& m_settings;
    EventJournal& m_journal;
    Clock m_clock;
    AlertRules m_rules;
    std::function<AlertObject()> m_object;
    AlertSender m_sender;
    std::array<Lane, 2> m_lanes;
    QHash<quint64, AlertChannel> m_tests;
    QTimer m_tick;
    QTimer m_space;
};
