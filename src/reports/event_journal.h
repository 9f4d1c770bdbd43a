// The event journal LOG/events-YYYY-MM.csv: what happened to the terminal and when, one line per
// event, appended as it happens (UTF-8 with a byte-order mark, ";" between fields, CR LF).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

// The event names the journal knows; the core records with these so the owner's filters keep working.
namespace journal {
inline constexpr auto start = "start";
inline constexpr auto stop = "stop";
inline constexpr auto linkUp = "link-up";     // detail: the port
inline constexpr auto linkLost = "link-lost"; // detail: the reason
inline constexpr auto operatorDisconnect = "operator-disconnect";
inline constexpr auto clockSync = "clock-sync";
inline constexpr auto reset = "reset";                        // detail: acknowledged or not, or not sent
inline constexpr auto controllerSilent = "controller-silent"; // detail: the port
inline constexpr auto controllerAnswering = "controller-answering"; // detail: the port
inline constexpr auto nightSkipped = "night-skipped";               // detail: which action, and why
inline constexpr auto dayClosed = "day-closed";                     // detail: the day's totals
inline constexpr auto replyRejected = "reply-rejected";             // detail: the answer's hex, what it broke
inline constexpr auto uploadFailed = "upload-failed";               // detail: the reason
inline constexpr auto uploadRestored = "upload-restored";           // detail: how long uploads were failing
inline constexpr auto uploadHandling = "upload-handling";           // detail: how the server is served
inline constexpr auto alertSent = "alert-sent";                     // detail: the channel and the subject
inline constexpr auto alertFailed =
    "alert-failed";                    // detail: the channel and what went wrong, once per outage
inline constexpr auto error = "error"; // detail: what went into the error log
} // namespace journal

class EventJournal {
public:
    // "now" gives the event's time in the zone it is to be written in (the local time in production).
    EventJournal(QString programFolder, std::function<QDateTime()> now);

    // Appends one line "time;event;detail" to the file of the event's month (LOG is created when
    // missing; a new file starts with the byte-order mark and the header "time;event;detail"). The
    // file is closed after the line, so a crash loses nothing already recorded. A field holding ";",
    // a quote, CR or LF is quoted with its quotes doubled. False when the line cannot be written.
    bool record(const QString& event, const QString& detail = QString());
    bool record(const char* event, const QString& detail = QString()) {
        return record(QString::fromLatin1(event), detail);
    }

    // The time of the newest line of the newest month's file (invalid when there is none): where
    // the previous run stopped writing.
    QDateTime lastRecordTime() const;

    // <folder>/LOG/events-yyyy-MM.csv for the month that holds the given date.
    QString pathFor(const QDate& month) const;

    // One line as record() writes it, with its CR LF.
    static QByteArray line(const QDateTime& time, const QString& event, const QString& detail);

private:
    QString m_folder;
    std::function<QDateTime()> m_now;
};
