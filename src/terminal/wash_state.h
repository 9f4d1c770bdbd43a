// The terminal's state as data: the link, the controller's last answer, the totals and the cost, the
// operator's choices, the pending command and the publishing progress. Components write it, the
// window shows it; every change is signalled with the aspect that changed.
#pragma once

#include "base/wash_site.h"
#include "link/frame_channel.h"
#include "link/serial_link.h"
#include "posts/controller_reply.h"
#include "terminal/status_note.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// The converter's state as the report and the pages print it.
QString converterStateText(LinkState state);

class WashState : public QObject {
    Q_OBJECT
public:
    enum class Aspect {
        Link,       // link state
        Controller, // address, last answer, the reset stamp shown
        Counters,   // cars and minutes shown, totals, hours-and-minutes, cost
        Tariff,
        Timers, // entry and exit timer shown, whether the operator changed them
        Period, // the update period in minutes
        Site,   // site identifier, server name
        ObjectName,
        Pending,
        Packets,
        Countdown,
        Status,
        Traffic, // last frame sent, last answer received
        PageTotals,
        Ports, // the present ports and the one chosen to connect
    };
    Q_ENUM(Aspect)

    explicit WashState(QObject* parent = nullptr);

    // Link.
    LinkState link() const { return m_link; }
    bool linkUp() const { return m_link == LinkState::Connected; }
    void setLink(LinkState state);

    // The controller as its answers tell it. The address is empty while no controller answers.
    QString address() const { return m_address; }
    void setAddress(const QString& address);
    // The last decoded answer, and when it was decoded; nothing before the first of this run.
    const std::optional<ControllerReply>& reply() const { return m_reply; }
    QDateTime polledAt() const { return m_polledAt; }
    // A decoded answer: address, reset stamp, timers, counters.
    void takeReply(const ControllerReply& reply, const QDateTime& at);
    // Counters were reset: zero cars and minutes, and no reset stamp until the next answer tells it.
    void takeCounterReset();
    // Before the first answer of a run: the counts the day's records last knew, shown instead of
    // zeros that nobody counted. No address, reset stamp or poll time comes with them.
    void takeKnownCounts(const std::array<int, kPosts>& cars, const std::array<int, kPosts>& minutes);
    // A poll and its re-poll got no good answer; cleared by the next good answer or a lost link.
    bool controllerSilent() const { return m_controllerSilent; }
    void setControllerSilent(bool silent);
    // Why the pages do not go up, while every upload fails (the server's or the account's trouble,
    // in words); empty while they go through.
    QString uploadFailure() const { return m_uploadFailure; }
    void setUploadFailure(const QString& reason);
    // Whether the shown reset stamp is known (a reset was sent since the last answer).
    bool resetStampKnown() const { return m_reply.has_value() && !m_resetPending; }

    // Counters shown: the last answer's, zero after a reset, or the start values (no answer yet).
    std::array<int, kPosts> cars() const { return m_cars; }
    std::array<int, kPosts> minutes() const { return m_minutes; }
    bool countersKnown() const { return m_countersKnown; }
    qint64 totalCars() const;
    qint64 totalMinutes() const;
    // Whole hours and the minutes left over of the total, when the total is an hour or more.
    std::optional<std::pair<qint64, qint64>> hoursAndMinutes() const;
    // Total minutes times the tariff, while a tariff is in force.
    std::optional<double> cost() const;

    // The tariff: the one in force and its text as the operator typed it. A typed text that is no
    // tariff is refused and leaves the last accepted tariff in force (for the cost and the records);
    // an empty field is no tariff at all.
    std::optional<double> tariff() const { return m_tariff; }
    QString tariffText() const { return m_tariffText; }
    QString acceptedTariffText() const { return m_acceptedTariffText; }
    bool tariffRefused() const { return m_tariffRefused; }
    // Reads a tariff as a Russian operator types it: a non-negative decimal with "," or ".".
    static std::optional<double> parseTariff(const QString& text);
    void setTariffText(const QString& text);

    // The timers shown: the controller's, restored at start, or picked by the operator.
    std::optional<int> entryTimer() const { return m_entryTimer; }
    std::optional<int> exitTimer() const { return m_exitTimer; }
    // The timers the controller last reported; nothing before its first answer of the run.
    std::optional<int> controllerEntryTimer() const;
    std::optional<int> controllerExitTimer() const;
    // Whether the save button is on: timers restored at start and not yet overwritten by an answer,
    // or picked by the operator and not yet saved or dropped.
    bool timersChanged() const { return m_timersChanged; }
    // A timer picked by the operator holds against the answers until saved or dropped; the other one
    // keeps following the controller.
    enum class Timer { Entry, Exit };
    bool timerPicked(Timer t) const { return t == Timer::Entry ? m_entryPicked : m_exitPicked; }
    bool timersPicked() const { return m_entryPicked || m_exitPicked; }
    void pickTimer(Timer t, std::optional<int> value);
    // Restored at start: shown, and the save button on, until the first answer overwrites them.
    void restoreTimers(std::optional<int> entry, std::optional<int> exit);
    // The operator let a pick go (Esc): the controller's timer is shown again.
    void dropPickedTimer(Timer t);
    // The picked timers went to the controller; its next answer shows what it keeps.
    void timersSent();
    // A decode run ended: the save button goes off unless the operator's pick still waits.
    void endDecodeRun();

    // The update period in seconds (a whole number of seconds, at least 1).
    int periodSeconds() const { return m_periodSeconds; }
    void setPeriodSeconds(int seconds);

    // The site identifier in force: empty when none is configured, or when the configured one is
    // refused (not a single path segment), which siteRefused() tells.
    QString site() const { return m_site; }
    bool siteRefused() const { return m_siteRefused; }
    QString serverName() const { return m_serverName; }
    void setSite(const QString& site, const QString& serverName, bool refused = false);

    QString objectName() const { return m_objectName; }
    void setObjectName(const QString& name);

    PendingCommand pending() const { return m_pending; }
    void setPending(PendingCommand pending);

    int packets() const { return m_packets; }
    void countPacket();

    int countdown() const { return m_countdown; }
    void setCountdown(int seconds);

    StatusNote status() const { return m_status; }
    void setStatus(const StatusNote& note);
    void setStatus(StatusNote::Kind kind, const QString& detail = QString());

    // The traffic shown in the technical column: the last frame sent, the last answer received.
    QByteArray lastFrame() const { return m_lastFrame; }
    QByteArray lastAnswer() const { return m_lastAnswer; }
    void setLastFrame(const QByteArray& frame);
    void setLastAnswer(const QByteArray& bytes);

    // The present ports ("COMn"), those there but closed to this user, and the port the operator
    // will connect to.
    QStringList ports() const { return m_ports; }
    QStringList forbiddenPorts() const { return m_forbiddenPorts; }
    QString portChoice() const { return m_portChoice; }
    void setPorts(const QStringList& ports, const QStringList& forbidden = {});
    void setPortChoice(const QString& port);

    // The totals the main page prints, set once the decode run has settled; nothing before.
    std::optional<std::pair<qint64, qint64>> pageTotals() const { return m_pageTotals; }
    void setPageTotals(qint64 cars, qint64 minutes);

Q_SIGNALS:
    void changed(WashState::Aspect aspect);

private:
    void touch(Aspect aspect) { Q_EMIT changed(aspect); }

    LinkState m_link = LinkState::Disconnected;
    QString m_address;
    std::optional<ControllerReply> m_reply;
    QDateTime m_polledAt;
    bool m_resetPending = false;
    bool m_controllerSilent = false;
    QString m_uploadFailure;
    std::array<int, kPosts> m_cars{};
    std::array<int, kPosts> m_minutes{};
    bool m_countersKnown = false;
    std::optional<double> m_tariff;
    QString m_tariffText;
    QString m_acceptedTariffText;
    bool m_tariffRefused = false;
    std::optional<int> m_entryTimer;
    std::optional<int> m_exitTimer;
    bool m_timersChanged = false;
    bool m_entryPicked = false;
    bool m_exitPicked = false;
    int m_periodSeconds = 60;
    QString m_site;
    bool m_siteRefused = false;
    QString m_serverName;
    QString m_objectName;
    PendingCommand m_pending = PendingCommand::None;
    int m_packets = 0;
    int m_countdown = 0;
    StatusNote m_status;
    QByteArray m_lastFrame;
    QByteArray m_lastAnswer;
    std::optional<std::pair<qint64, qint64>> m_pageTotals;
    QStringList m_ports;
    QStringList m_forbiddenPorts;
    QString m_portChoice;
};
