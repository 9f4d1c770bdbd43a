// Day list and stat.ini.
#include "posts/statistics.h"

#include "base/mod_ini.h"
#include "base/program_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <algorithm>

Statistics::Statistics(QString programFolder, QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)) {}

QString Statistics::statPath() const {
    return inFolder(m_folder, QStringLiteral("stat.ini"));
}

QString Statistics::logFolder() const {
    return inFolder(m_folder, QStringLiteral("LOG"));
}

QString Statistics::dayKey(const QString& fileName) {
    QString name = fileName;
    name.remove(u'.');
    const QString six = name.left(6);
    return six.mid(4, 2) + six.mid(2, 2) + six.mid(0, 2);
}

QString Statistics::dayFromKey(const QString& key) {
    return key.mid(4, 2) + u'.' + key.mid(2, 2) + u'.' + key.mid(0, 2);
}

QStringList Statistics::dayList(const QStringList& fileNames) {
    QStringList keys;
    keys.reserve(fileNames.size());
    for (const QString& name : fileNames)
        keys.append(dayKey(name));
    // A sorted list box orders its entries as text without regard to case.
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QStringList days;
    days.reserve(keys.size());
    for (const QString& key : keys)
        days.append(dayFromKey(key));
    return days;
}

QStringList Statistics::logFileNames(const QString& folder) {
    static const QRegularExpression records(QStringLiteral("^(days\\.csv|events-\\d{4}-\\d{2}\\.csv)$"));
    QStringList names;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        if (!records.match(it.fileName()).hasMatch())
            names.append(it.fileName());
    }
    return names;
}

bool Statistics::listDays() {
    const QDir log(logFolder());
    if (!log.exists() || !log.isReadable())
        return false;
    const QStringList days = dayList(logFileNames(log.path()));
    if (days != m_days) {
        m_days = days;
        Q_EMIT dayListChanged(m_days);
    }
    return true;
}

void Statistics::refreshDayList() {
    listDays();
}

bool Statistics::update(const QString& section, const std::array<qint64, 6>& cars) {
    if (!listDays())
        return true;
    QList<std::pair<QString, QString>> counts;
    for (int p = 0; p < 6; ++p)
        counts.append({QString::number(p + 1), QString::number(cars[p])});
    return PutIniValues(statPath(), section, counts);
}
