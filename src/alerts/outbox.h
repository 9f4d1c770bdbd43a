// The outbox of one channel: <program folder>/alerts/outbox/<channel>/, one file per message, written
// before it is sent and removed when the server has accepted it, so that an alert survives a network
// outage, a restart and a kill. It keeps the newest kKeep messages; how many older ones were dropped
// is kept beside them (the file "dropped") until a message that says so is accepted.
#pragma once

#include "alerts/alert_rules.h"

#include <QString>
#include <QStringList>
#include <optional>

struct OutboxItem {
    QString name; // the file's name: its place in the queue
    QString id;   // unique and stable across retries: the mail's Message-ID is made from it
    Alert alert;
};

class Outbox {
public:
    static constexpr int kKeep = 500;

    // folder: the channel's own folder (created when the first message is put).
    explicit Outbox(QString folder);

    // Writes the message as the newest, then drops the oldest beyond kKeep. False when the file
    // cannot be written.
    bool put(const Alert& alert);
    // The oldest message, the one to send next; none when the outbox is empty. A file that cannot
    // be read as a message is set aside (renamed *.bad) so it never blocks the queue.
    std::optional<OutboxItem> oldest();
    // The server accepted it.
    bool remove(const QString& name);
    QStringList names() const;
    int size() const { return int(names().size()); }

    // How many older messages were dropped and not yet said.
    qint64 dropped() const;
    // A message saying that `said` were dropped was accepted.
    void droppedSaid(qint64 said);

    // The file's text and back.
    static QByteArray encode(const OutboxItem& item);
    static std::optional<OutboxItem> decode(const QByteArray& bytes);

private:
    bool setDropped(qint64 count);

    QString m_folder;
};
