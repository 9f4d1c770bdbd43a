// What the owner is told and when: each trouble once when it has lasted long enough and once when it
// ends, an unclean end, low disk space and the day's summary, as short Russian messages. Pure: "now"
// comes in with every event, and tick() is called often enough to find a trouble that has lasted.
#pragma once

#include "base/day_figures.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct Alert {
    QDateTime at;    // when it was made: the message's time and its mail's Date
    QString subject; // one line, for the mail's subject
    QString text;    // the whole message: the object, the time, what happened
};

// The object the terminal serves, as every message names it.
struct AlertObject {
    QString site;   // the site identifier
    QString name;   // the object's name line
    QString report; // the address of the owner's report page; empty: none
};

// How the converter was lost.
enum class LinkTrouble { Unplugged, PortFailed };

// A day closed at the night's reset.
struct DaySummary {
    DayFigures figures;
    bool counted = false;        // the day has figures from this run
    bool closingAnswered = true; // the closing poll was answered; else the figures are of the poll before
    QDateTime countedAt;         // the answer the figures are from
    QStringList operatorActions; // what the operator did that day, one line each ("HH:mm what")
};

// A month closed with its last day: its cars and revenue beside the month before and the same month
// a year before (none: not in the books).
struct MonthSummary {
    int year = 0;
    int month = 0;
    struct Figures {
        qint64 cars = 0;
        std::optional<double> revenue;
    };
    Figures figures;
    std::optional<Figures> monthBefore;
    std::optional<Figures> yearBefore;
};

class AlertRules {
public:
    static constexpr qint64 kLowSpaceBytes = 200LL * 1024 * 1024;
    // Space counts as back only with this much more, so that a disk hovering at the limit does
    // not send a pair of messages with every log line.
    static constexpr qint64 kSpaceBackBytes = kLowSpaceBytes + 20LL * 1024 * 1024;

    void setAfterMinutes(int minutes) { m_afterMinutes = minutes < 0 ? 0 : minutes; }
    void setObject(const AlertObject& object) { m_object = object; }

    // The converter: lost by a fault, back when the link is up; the operator's disconnect ends the
    // watch without a message.
    QList<Alert> linkLost(const QDateTime& now, LinkTrouble how);
    QList<Alert> linkUp(const QDateTime& now);
    // The operator's disconnect: told when it has lasted After minutes (with operator alerts on),
    // and its end when the link is up again.
    void linkLeftByOperator(const QDateTime& now);

    // What the operator did, each told at once while operator alerts are on.
    void setOperatorAlerts(bool on) { m_operatorAlerts = on; }
    bool operatorAlerts() const { return m_operatorAlerts; }
    // The counters reset by hand; `closed`: the counts the reset closed.
    Alert operatorReset(const QDateTime& now, const QString& closed) const;
    // An entry or exit timer changed, or the tariff: "old → new".
    Alert timersChanged(const QDateTime& now, const QString& from, const QString& to) const;
    Alert tariffChanged(const QDateTime& now, const QString& from, const QString& to) const;
    // At start: the program had been closed since `closedAt` (its last journal line, a clean close),
    // longer than After; none otherwise.
    std::optional<Alert> programWasClosed(const QDateTime& now, const QDateTime& closedAt) const;
    // The month's summary on the first day of the next.
    Alert monthSummary(const QDateTime& now, const MonthSummary& month) const;
    // The controller: not answering its polls, and answering again.
    QList<Alert> controllerSilent(const QDateTime& now);
    QList<Alert> controllerAnswering(const QDateTime& now);
    // The uploads: one failed (the reason is the latest one's), one went through.
    QList<Alert> uploadFailed(const QDateTime& now, const QString& reason);
    QList<Alert> uploadSucceeded(const QDateTime& now);
    // The troubles that have now lasted long enough.
    QList<Alert> tick(const QDateTime& now);

    // The terminal started where the previous run left its lock; lastLine is the time of that run's
    // last journal line (invalid when unknown).
    Alert uncleanEnd(const QDateTime& now, const QDateTime& lastLine) const;
    // The free space on the program folder's disk, measured now.
    QList<Alert> freeSpace(const QDateTime& now, qint64 bytes);
    Alert daySummary(const QDateTime& now, const DaySummary& summary) const;
    Alert testMessage(const QDateTime& now) const;

    // The object as the messages name it: "Мойка «name» (site)".
    QString objectLine() const;
    // "5 мин", "1 ч 12 мин".
    static QString duration(qint64 seconds);

private:
    struct Trouble {
        QDateTime since;
        bool told = false;
        QString detail;
        LinkTrouble how = LinkTrouble::Unplugged;
    };
    Alert make(const QDateTime& now, const QString& subject, const QString& body) const;
    bool due(const Trouble& t, const QDateTime& now) const;

    int m_afterMinutes = 5;
    AlertObject m_object;
    std::optional<Trouble> m_link;
    std::optional<Trouble> m_silent;
    std::optional<Trouble> m_upload;
    std::optional<Trouble> m_operatorAway; // the operator's disconnect
    bool m_operatorAlerts = true;
    bool m_lowSpace = false;
};
