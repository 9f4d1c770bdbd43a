// Statistics persistence: the day list (the days that have a period report, oldest first) and each
// day's car counts in stat.ini.
#pragma once

#include "base/wash_site.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// One day's car counts as stat.ini holds them, each checked.
struct StoredDay {
    QString day; // "dd.mm.yy", as the day list has it
    std::array<qint64, kPosts> cars{};
};

class Statistics : public QObject {
    Q_OBJECT
public:
    // A day's count of one post can pass 65535 (its segments' sum) but not this: a thousand full
    // controller counters.
    static constexpr qint64 kMaxStoredCount = 65535LL * 1000;
    // Years of days take a few hundred kilobytes; a stat.ini beyond this is not one of ours, and is
    // neither read nor rewritten.
    static constexpr qint64 kMaxStatBytes = 16 * 1024 * 1024;

    explicit Statistics(QString programFolder, QObject* parent = nullptr);

    // Rebuilds the day list from the LOG folder's file names, then writes the day's six car counts
    // under its section "dd.mm.yy" in stat.ini. A LOG folder that cannot be listed leaves both as
    // they were; false when stat.ini could not be written (or is too large to be ours).
    bool update(const QString& section, const std::array<qint64, kPosts>& cars);
    // Rebuilds the day list alone, and reports (storedValueRefused) each value of stat.ini for the
    // listed days that is not a count, once: at start-up, so the owner learns of it.
    void refreshDayList();

    // The counts of the days of the day list, read from stat.ini and checked: a missing key counts
    // 0, and so does a value that is not a whole number from 0 to kMaxStoredCount, which is never
    // used and is described in *problems. Nothing is read from a stat.ini beyond kMaxStatBytes.
    QList<StoredDay> storedDays(QStringList* problems = nullptr) const;
    // A stored value as a count; none when it is not a whole number from 0 to kMaxStoredCount
    // (blanks around it are allowed, as INI readers strip them).
    static std::optional<qint64> storedCount(QStringView text);

    QStringList dayList() const { return m_days; }
    QString statPath() const;
    QString logFolder() const;

    // The day key of a LOG file name: its dots removed, the first six characters taken as
    // dd mm yy and turned round to yy mm dd, so that keys sort in date order.
    static QString dayKey(const QString& fileName);
    // The day list's "dd.mm.yy" for a day key.
    static QString dayFromKey(const QString& key);
    // The names of the ordinary files in a folder (hidden ones and sub-folders left out), unsorted,
    // without the owner's records that live there too (the day, month and hour books, a book set
    // aside, and the event journals).
    static QStringList logFileNames(const QString& folder);
    // The day list for these file names, oldest first.
    static QStringList dayList(const QStringList& fileNames);

Q_SIGNALS:
    void dayListChanged(const QStringList& days);
    // A value read back from stat.ini that is not used, and why.
    void storedValueRefused(const QString& problem);

private:
    bool listDays();

    QString m_folder;
    QStringList m_days;
};
