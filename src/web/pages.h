// The three status pages, wash.html, wash2s.html and mobile.html: their bytes, built from the window's
// live values and stat.ini, and formates, which writes all three into the program folder.
#pragma once

#include "base/clock.h"
#include "base/mod_ini.h"
#include "base/wash_site.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace pages {
inline const QString mainFile = QStringLiteral("wash.html");
inline const QString statisticsFile = QStringLiteral("wash2s.html");
inline const QString mobileFile = QStringLiteral("mobile.html");
// The three, in the order they are built and published.
inline const QStringList files{mainFile, statisticsFile, mobileFile};
} // namespace pages

// What the pages show, as the window shows it at the moment of the build.
struct PageData {
    QString serverName;
    QString site;
    QString objectName;
    QString address;        // the controller's address; empty while no controller answers
    QString converterState; // "Конвертер подключен" / "Конвертер отключен"
    std::array<QString, kPosts> cars{};    // "0" until the first answer
    std::array<QString, kPosts> minutes{}; // empty until the first answer
    QString totalCars;                     // the page totals; empty until the first decoded poll
    QString totalMinutes;
    QStringList days; // the day list, oldest first
    // The year whose days wash2s.html holds; each earlier year of the day list also gets a page of
    // its own (history::archiveFile). 0: no day is archived.
    int currentYear = 0;
    // Earlier years whose archive page the server holds: their days leave wash2s.html, which links
    // to those pages after its table instead.
    QList<int> archivedYears;
};

class Pages {
public:
    Pages(QString programFolder, Clock clock);

    // Rebuilds wash.html, wash2s.html and mobile.html in that order, then the archive page of every
    // year before the current one (writeArchives). A page that cannot be written keeps its old file
    // and the next one is still built; the upload that follows sends whatever the folder then holds.
    // The names of the pages not written.
    QStringList formates(const PageData& data);

    // Writes the archive page of each year of the day list before data.currentYear whose file does
    // not yet hold its days: a year's page is written when the year closes and again only when one
    // of its days (or an address on it) changes; the status lines it repeats are those of the moment
    // it was written. The names of the archive pages not written.
    QStringList writeArchives(const PageData& data);

    // Each writes its page file, replacing it as a whole; false when the file could not be written
    // (the old one, if any, is then left in place). formates ignores the result.
    bool SENDS_FTP_1(const PageData& data);
    bool SENDS_FTP_2(const PageData& data);
    bool SENDS_FTP_3(const PageData& data);

    // The pages' bytes as the builders write them: Windows-1251, CR LF after every line.
    QByteArray mainPage(const PageData& data) const;
    QByteArray statisticsPage(const PageData& data) const;
    QByteArray mobilePage(const PageData& data) const;
    // wash2s-YYYY.html: the statistics page's format with the days of one year and no archive links.
    QByteArray archivePage(const PageData& data, int year) const;
    // What decides whether wash2s.html must go at once: a digest of the page without its status lines
    // and without the row of `today` ("dd.mm.yy").
    QByteArray statisticsDigestBesides(const PageData& data, const QString& today) const;

    QString pagePath(const QString& fileName) const;

private:
    bool writePage(const QString& fileName, const PageData& data,
                   QByteArray (Pages::*build)(const PageData&) const);

    QByteArray historyPage(const PageData& data, const IniSnapshot& stat, const QStringList& days,
                           const QList<int>& links, const QString& leaveOut = QString()) const;

    QString m_folder;
    Clock m_clock;
    // Per archived year, what its file was last found or written to hold: a digest of the addresses
    // and of the year's days with their values. The page is built again only when this changes.
    QHash<int, QByteArray> m_archiveSources;
};
