// Day list and stat.ini.
#include "posts/statistics.h"

#include "base/mod_ini.h"
#include "base/program_folder.h"
#include "base/wash_site.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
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

// "050324.txt" becomes "050324txt", then "050324", then the key "240305"; "05.03.24.log" gives the
// same key. Names shorter than six characters give shorter keys.
QString Statistics::dayKey(const QString& fileName) {
    QString name = fileName;
    name.remove(u'.');
    const QString six = name.left(6);
    return six.mid(4, 2) + six.mid(2, 2) + six.mid(0, 2);
}

QString Statistics::dayFromKey(const QString& key) {
    // The inverse of dayKey: "240305" gives "05.03.24".
    return key.mid(4, 2) + u'.' + key.mid(2, 2) + u'.' + key.mid(0, 2);
}

QStringList Statistics::dayList(const QStringList& fileNames) {
    QStringList keys;
    keys.reserve(fileNames.size());
    for (const QString& name : fileNames)
        keys.append(dayKey(name));
    // A sorted list box orders its entries as text without regard to case.
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        // The sort is stable, so equal keys keep their input order. Two files of one day still
        // give two entries.
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QStringList days;
    days.reserve(keys.size());
    for (const QString& key : keys)
        days.append(dayFromKey(key));
    return days;
}

QStringList Statistics::logFileNames(const QString& folder) {
    // A name matching this pattern is skipped; every other file counts as a day file, whatever its
    // name.
    static const QRegularExpression records(
        QStringLiteral("^(days\\.csv|events-\\d{4}-\\d{2}\\.csv|(months|hours-\\d{4})\\.csv(\\.old\\d*)?)$"));
    QStringList names;
    // With QDir::Files and no Hidden flag, sub-folders and hidden files are not listed.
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
    // A missing or unreadable folder keeps the old list and sends no signal.
    if (!log.exists() || !log.isReadable())
        return false;
    const QStringList days = dayList(logFileNames(log.path()));
    // dayListChanged is emitted only when the list really differs.
    if (days != m_days) {
        m_days = days;
        Q_EMIT dayListChanged(m_days);
    }
    return true;
}

void Statistics::refreshDayList() {
    // The result is ignored: storedDays then reads the days of whatever list m_days holds.
    listDays();
    QStringList problems;
    storedDays(&problems);
    for (const QString& problem : std::as_const(problems))
        Q_EMIT storedValueRefused(problem);
}

std::optional<qint64> Statistics::storedCount(QStringView text) {
    const QStringView t = text.trimmed();
    // Ten digits hold every count up to the bound; more would only be leading zeros or too large.
    if (t.isEmpty() || t.size() > 10)
        return std::nullopt;
    qint64 n = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // At most ten digits keep n below 10¹⁰, well within qint64, so the bound check after the
        // loop sees the true value.
        n = n * 10 + (c.unicode() - u'0');
    }
    if (n > kMaxStoredCount)
        return std::nullopt;
    return n;
}

QList<StoredDay> Statistics::storedDays(QStringList* problems) const {
    QList<StoredDay> days;
    const QFileInfo file(statPath());
    // A missing file skips this check and goes on to IniSnapshot::load.
    if (file.exists() && file.size() > kMaxStatBytes) {
        if (problems)
            *problems << QStringLiteral("stat.ini: больше %1 байт, не читается").arg(kMaxStatBytes);
        return days;
    }
    const IniSnapshot stat = IniSnapshot::load(statPath());
    for (const QString& day : m_days) {
        StoredDay d;
        d.day = day;
        for (int p = 0; p < kPosts; ++p) {
            const QString key = QString::number(p + 1);
            const QString text = stat.value(day, key, QString());
            if (text.isEmpty())
                continue; // not stored: 0, as the pages count it
            // A refused value leaves the count at 0. It is described only when the caller passed
            // problems.
            if (const auto count = storedCount(text))
                d.cars[std::size_t(p)] = *count;
            else if (problems)
                *problems << QStringLiteral("stat.ini [%1] %2=%3: не число от 0 до %4, считается 0")
                                 .arg(day, key, text.left(40))
                                 .arg(kMaxStoredCount);
        }
        days << d;
    }
    return days;
}

bool Statistics::update(const QString& section, const std::array<qint64, kPosts>& cars) {
    // When the LOG folder cannot be listed, this returns true without touching stat.ini.
    if (!listDays())
        return true;
    // Rewriting means reading the whole file: one that is far too large is left alone.
    if (QFileInfo(statPath()).size() > kMaxStatBytes)
        return false;
    QList<std::pair<QString, QString>> counts;
    for (int p = 0; p < kPosts; ++p)
        counts.append({QString::number(p + 1), QString::number(cars[p])});
    return PutIniValues(statPath(), section, counts);
}
