// The three status pages, wash.html, wash2s.html and mobile.html: their bytes, built from the window's
// live values and stat.ini, and formates, which writes all three into the program folder.
#pragma once

#include "clock.h"
#include "window_model.h"

#include <QByteArray>
#include <QString>

namespace pages {
inline const QString mainFile = QStringLiteral("wash.html");
inline const QString statisticsFile = QStringLiteral("wash2s.html");
inline const QString mobileFile = QStringLiteral("mobile.html");
} // namespace pages

class Pages {
public:
    Pages(const WindowModel& model, QString programFolder, Clock clock);

    // Rebuilds wash.html, wash2s.html and mobile.html in that order. A page that cannot be written
    // keeps its old file and the next one is still built; nothing is reported, the upload that
    // follows sends whatever the folder then holds.
    void formates();

    // Each writes its page file, replacing it as a whole; false when the file could not be written
    // (the old one, if any, is then left in place). formates ignores the result.
    bool SENDS_FTP_1();
    bool SENDS_FTP_2();
    bool SENDS_FTP_3();

    // The pages' bytes as the builders write them: Windows-1251, CR LF after every line.
    QByteArray mainPage() const;
    QByteArray statisticsPage() const;
    QByteArray mobilePage() const;

    QString pagePath(const QString& fileName) const;

private:
    bool writePage(const QString& fileName, QByteArray (Pages::*build)() const);

    const WindowModel& m_model;
    QString m_folder;
    Clock m_clock;
};
