// The outbox of one channel: <program folder>/alerts/outbox/<channel>/, one file per message, written
// before it is sent and removed when the server has accepted it, so that an alert survives a network
// outage, a restart and a kill. It keeps the newest kKeep messages; how many older ones were dropped
// is kept beside them (the file "dropped") until a message that says so is accepted.
#pragma once

#include "alerts/alert_rules.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct OutboxItem {
    QString name; // the file's name: its place in the queue
    QString id;   // unique and stable across retries: the mail's Message-ID is made from it
    Alert alert;
};

class Outbox {
public:
    static constexpr int kKeep = 500;
    // A message file larger than this is not one of ours: the longest message is a few hundred bytes.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;
    static constexpr qsizetype kMaxSubject = 998; // a mail header line's limit
    // More than ever fit: the count of dropped messages read back is bounded by it.
    static constexpr qint64 kMaxDropped = 1'000'000'000;
    static constexpr qint64 kLastNumber = 9'999'999'999; // ten digits

    // folder: the channel's own folder (created when the first message is put).
    explicit Outbox(QString folder);

    // Where a file that cannot be used is reported (the error log); it is said once, as the file is
    // set aside (renamed *.bad) so that it is never read again.
    using Report = std::function<void(const QString& problem)>;
    void setReport(Report report) { m_report = std::move(report); }

    // Writes the message as the newest, then drops the oldest beyond kKeep. False when the file
    // cannot be written.
    bool put(const Alert& alert);
    // The oldest message, the one to send next; none when the outbox is empty. A file that cannot
    // be read as a message is set aside (renamed *.bad) and reported, so it never blocks the queue.
    std::optional<OutboxItem> oldest();
    // The server accepted it.
    bool remove(const QString& name);
    // The messages' file names, oldest first: ten digits and ".msg"; other files are not the queue's.
    QStringList names() const;
    int size() const { return int(names().size()); }

    // How many older messages were dropped and not yet said. A count that is not a whole number up
    // to kMaxDropped is reported, set aside and counts 0.
    qint64 dropped();
    // A message saying that `said` were dropped was accepted.
    void droppedSaid(qint64 said);

    // The file's text and back. decode checks what it reads: exactly one Id (a UUID, as the mail's
    // Message-ID is made from it), Time (ISO 8601 with its offset) and Subject (one line without
    // control characters, up to kMaxSubject characters), and a text of valid UTF-8 without control
    // characters but line breaks and tabs; none otherwise, with why in *why. encode writes every
    // message so that it reads back.
    static QByteArray encode(const OutboxItem& item);
    static std::optional<OutboxItem> decode(QByteArrayView bytes, QString* why = nullptr);

private:
    bool setDropped(qint64 count);
    void setAside(const QString& name, const QString& why);
    // Numbers the queue 1, 2, ... again in its order, when the last number has been used.
    bool renumber(QStringList& queue);

    QString m_folder;
    Report m_report;
};
