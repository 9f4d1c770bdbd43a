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
inline constexpr auto operatorReset = "operator-reset"; // detail: the counts the reset closed
inline constexpr auto timersChanged = "timers-changed"; // detail: "entry,exit -> entry,exit"
inline constexpr auto tariffChanged = "tariff-changed"; // detail: "old -> new"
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
    // a quote, CR or LF is quoted with its quotes doubled. A line is written whole or not at all (a
    // full disk leaves the file as it was), and one that a crash left unfinished is mended first.
    // False when the line cannot be written.
    bool record(const QString& event, const QString& detail = QString());
    bool record(const char* event, const QString& detail = QString()) {
        return record(QString::fromLatin1(event), detail);
    }

    // The time of the newest whole line of the newest month's file that has one (invalid when there
    // is none): where the previous run stopped writing. Only a file's tail is read.
    QDateTime lastRecordTime() const;

    // <folder>/LOG/events-yyyy-MM.csv for the month that holds the given date.
    QString pathFor(const QDate& month) const;

    // One line as record() writes it, with its CR LF.
    static QByteArray line(const QDateTime& time, const QString& event, const QString& detail);

    // Reading a journal's bytes back. A line counts only when it is whole in the form record() writes
    // (an ISO time with its offset, an event, a detail, plain or quoted): half a line from a power
    // cut, a line the owner typed, or a line of a quoted detail is never taken for one.

    // The time of the last whole line in the bytes: the tail of a file, or the whole file when
    // fromFileStart (a tail's first bytes may be the end of a line and are not looked at).
    static QDateTime lastTimeIn(QByteArrayView bytes, bool fromFileStart);

    // How to end the tail of a file so that the next line starts on a line of its own and is read as
    // one: complete a whole last line with its missing line end (append), or cut away the line that a
    // crash left unfinished, even one that stopped right after a line break inside its quoted detail
    // (cutTo, an offset into the tail). Bytes that are no line of the journal's are kept and ended
    // with CR LF. Nothing to do for a tail that ends as a line ends.
    struct TailRepair {
        qsizetype cutTo = -1;
        QByteArray append;
    };
    static TailRepair tailRepair(QByteArrayView tail, bool fromFileStart);

private:
    QString m_folder;
    std::function<QDateTime()> m_now;
    // The file and size this journal left sound after its last line: its end need not be looked at
    // again while nobody else has written to it.
    QString m_soundPath;
    qint64 m_soundSize = -1;
};
