// The event journal: one append per event, the file opened and closed around each line.
#include "reports/event_journal.h"

#include "base/program_folder.h"
#include "base/record_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray csvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(';') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    return '"' + bytes.replace('"', "\"\"") + '"';
}

} // namespace

EventJournal::EventJournal(QString programFolder, std::function<QDateTime()> now)
    : m_folder(std::move(programFolder)), m_now(std::move(now)) {}

QString EventJournal::pathFor(const QDate& month) const {
    return inFolder(m_folder, QStringLiteral("LOG/events-") + month.toString(QStringLiteral("yyyy-MM")) +
                                  QStringLiteral(".csv"));
}

QDateTime EventJournal::lastRecordTime() const {
    // The newest file that has a line with a time; only its tail is read.
    constexpr qint64 kTail = 8192;
    const QDir log(inFolder(m_folder, QStringLiteral("LOG")));
    const QStringList files =
        log.entryList({QStringLiteral("events-*.csv")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : files) {
        QFile file(log.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.seek(std::max<qint64>(0, file.size() - kTail));
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const qsizetype end = it->indexOf(';');
            if (end <= 0)
                continue;
            const QDateTime t = QDateTime::fromString(QString::fromLatin1(it->left(end)), Qt::ISODate);
            if (t.isValid())
                return t;
        }
    }
    return QDateTime();
}

QByteArray EventJournal::line(const QDateTime& time, const QString& event, const QString& detail) {
    return isoTimeWithOffset(time).toLatin1() + ';' + csvField(event) + ';' + csvField(detail) + "\r\n";
}

bool EventJournal::record(const QString& event, const QString& detail) {
    const QDateTime now = m_now();
    if (!now.isValid())
        return false;
    const QString path = pathFor(now.date());
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    // Unbuffered: the line reaches the system in one write, so a short write is seen here.
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered))
        return false;
    QByteArray bytes;
    if (file.size() == 0)
        bytes = QByteArrayLiteral("\xEF\xBB\xBFtime;event;detail\r\n");
    bytes += line(now, event, detail);
    return file.write(bytes) == bytes.size();
}
