// Statistics persistence: the day list (the days that have a period report, oldest first) and each
// day's car counts in stat.ini.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

class Statistics : public QObject {
    Q_OBJECT
public:
    explicit Statistics(QString programFolder, QObject* parent = nullptr);

    // Rebuilds the day list from the LOG folder's file names, then writes the day's six car counts
    // under its section "dd.mm.yy" in stat.ini. A LOG folder that cannot be listed leaves both as
    // they were; false when stat.ini could not be written.
    bool update(const QString& section, const std::array<qint64, 6>& cars);
    // Rebuilds the day list alone.
    void refreshDayList();

    QStringList dayList() const { return m_days; }
    QString statPath() const;
    QString logFolder() const;

    // The day key of a LOG file name: its dots removed, the first six characters taken as
    // dd mm yy and turned round to yy mm dd, so that keys sort in date order.
    static QString dayKey(const QString& fileName);
    // The day list's "dd.mm.yy" for a day key.
    static QString dayFromKey(const QString& key);
    // The names of the ordinary files in a folder (hidden ones and sub-folders left out), unsorted,
    // without the owner's records that live there too (the day book and the event journals).
    static QStringList logFileNames(const QString& folder);
    // The day list for these file names, oldest first.
    static QStringList dayList(const QStringList& fileNames);

Q_SIGNALS:
    void dayListChanged(const QStringList& days);

private:
    bool listDays();

    QString m_folder;
    QStringList m_days;
};
