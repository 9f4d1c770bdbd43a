// Day list and stat.ini.
#include "statistics.h"

#include "mod_ini.h"
#include "program_folder.h"

#include <QDir>
#include <QDirIterator>
#include <algorithm>
#include <vector>

Statistics::Statistics(WindowModel& model, QString programFolder)
    : m_model(model), m_folder(std::move(programFolder)) {}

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
    // Unsorted straight from the folder: dayList sorts by the day key anyway.
    QStringList names;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    return names;
}

void Statistics::Update_Stat(const QString& statSection) {
    const QDir log(logFolder());
    if (!log.exists() || !log.isReadable())
        return;
    m_model.setItems(Ctl::list2(), dayList(logFileNames(log.path())));
    QList<std::pair<QString, QString>> counts;
    for (int p = 1; p <= 6; ++p)
        counts.append({QString::number(p), m_model.text(Ctl::posts(p - 1))});
    PutIniValues(statPath(), statSection, counts);
}
