// The outbox's files. Each message is one UTF-8 file written with QSaveFile: a header of
// "Key: value" lines (Id, Time, Subject), an empty line, then the text.
#include "alerts/outbox.h"

#include "base/record_text.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

namespace {

constexpr int kNameDigits = 10;
const QString kSuffix = QStringLiteral(".msg");
const QString kDroppedFile = QStringLiteral("dropped");

} // namespace

Outbox::Outbox(QString folder) : m_folder(std::move(folder)) {}

QStringList Outbox::names() const {
    // Zero-padded sequence numbers: the names sort in the order the messages were put.
    return QDir(m_folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
}

QByteArray Outbox::encode(const OutboxItem& item) {
    QString subject = item.alert.subject;
    subject.replace(u'\r', u' ').replace(u'\n', u' ');
    QByteArray out;
    out += "Id: " + item.id.toUtf8() + '\n';
    out += "Time: " + isoTimeWithOffset(item.alert.at).toUtf8() + '\n';
    out += "Subject: " + subject.toUtf8() + '\n';
    out += '\n';
    out += item.alert.text.toUtf8();
    return out;
}

std::optional<OutboxItem> Outbox::decode(const QByteArray& bytes) {
    const qsizetype split = bytes.indexOf("\n\n");
    if (split < 0)
        return std::nullopt;
    OutboxItem item;
    for (const QByteArray& line : bytes.left(split).split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            return std::nullopt;
        const QByteArray key = line.left(colon);
        const QString value = QString::fromUtf8(line.mid(colon + 2));
        if (key == "Id")
            item.id = value;
        else if (key == "Time")
            item.alert.at = QDateTime::fromString(value, Qt::ISODate);
        else if (key == "Subject")
            item.alert.subject = value;
    }
    if (item.id.isEmpty() || !item.alert.at.isValid())
        return std::nullopt;
    item.alert.text = QString::fromUtf8(bytes.mid(split + 2));
    return item;
}

bool Outbox::put(const Alert& alert) {
    if (!QDir().mkpath(m_folder))
        return false;
    QStringList queue = names();
    const qint64 last = queue.isEmpty() ? 0 : queue.last().chopped(kSuffix.size()).toLongLong();
    OutboxItem item;
    item.name = QStringLiteral("%1").arg(last + 1, kNameDigits, 10, QLatin1Char('0')) + kSuffix;
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    item.alert = alert;
    QSaveFile file(QDir(m_folder).filePath(item.name));
    if (!file.open(QIODevice::WriteOnly) || file.write(encode(item)) < 0 || !file.commit())
        return false;
    queue << item.name;
    qint64 dropped = 0;
    while (queue.size() > kKeep) {
        if (QFile::remove(QDir(m_folder).filePath(queue.takeFirst())))
            ++dropped;
    }
    if (dropped > 0)
        setDropped(this->dropped() + dropped);
    return true;
}

std::optional<OutboxItem> Outbox::oldest() {
    for (const QString& name : names()) {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt; // not readable now: tried again later
        if (auto item = decode(file.readAll())) {
            item->name = name;
            return item;
        }
        file.close();
        QFile::remove(path + QStringLiteral(".bad"));
        QFile::rename(path, path + QStringLiteral(".bad"));
    }
    return std::nullopt;
}

bool Outbox::remove(const QString& name) {
    return QFile::remove(QDir(m_folder).filePath(name));
}

qint64 Outbox::dropped() const {
    QFile file(QDir(m_folder).filePath(kDroppedFile));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return std::max<qint64>(0, file.readAll().trimmed().toLongLong());
}

void Outbox::droppedSaid(qint64 said) {
    if (said > 0)
        setDropped(std::max<qint64>(0, dropped() - said));
}

bool Outbox::setDropped(qint64 count) {
    const QString path = QDir(m_folder).filePath(kDroppedFile);
    if (count <= 0)
        return QFile::remove(path) || !QFile::exists(path);
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(count) + '\n') >= 0 &&
           file.commit();
}
