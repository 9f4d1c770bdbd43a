// Statistics persistence: the day list (the days that have a period report, oldest first) and the
// day's car counts in stat.ini.
#pragma once

#include "window_model.h"

#include <QString>
#include <QStringList>

class Statistics {
public:
    Statistics(WindowModel& model, QString programFolder);

    // Rebuilds List2 from the LOG folder's file names, then writes the six car captions under
    // statSection in stat.ini. A LOG folder that cannot be listed leaves both as they were.
    void Update_Stat(const QString& statSection);

    QString statPath() const;
    QString logFolder() const;

    // The day key of a LOG file name: its dots removed, the first six characters taken as
    // dd mm yy and turned round to yy mm dd, so that keys sort in date order.
    static QString dayKey(const QString& fileName);
    // The day list's "dd.mm.yy" for a day key.
    static QString dayFromKey(const QString& key);
    // The names of the ordinary files in a folder (hidden ones and sub-folders left out), unsorted.
    static QStringList logFileNames(const QString& folder);
    // The day list for these file names, oldest first.
    static QStringList dayList(const QStringList& fileNames);

private:
    WindowModel& m_model;
    QString m_folder;
};
