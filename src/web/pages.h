// The three status pages, wash.html, wash2s.html and mobile.html: their bytes, built from the window's
// live values and stat.ini, and formates, which writes all three into the program folder.
#pragma once

#include "base/clock.h"

#include <QByteArray>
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
    std::array<QString, 6> cars{};    // "0" until the first answer
    std::array<QString, 6> minutes{}; // empty until the first answer
    QString totalCars;                // the page totals; empty until the first decoded poll
    QString totalMinutes;
    QStringList days; // the day list, oldest first
};

class Pages {
public:
    Pages(QString programFolder, Clock clock);

    // Rebuilds wash.html, wash2s.html and mobile.html in that order. A page that cannot be written
    // keeps its old file and the next one is still built; the upload that follows sends whatever the
    // folder then holds. The names of the pages not written.
    QStringList formates(const PageData& data);

    // Each writes its page file, replacing it as a whole; false when the file could not be written
    // (the old one, if any, is then left in place). formates ignores the result.
    bool SENDS_FTP_1(const PageData& data);
    bool SENDS_FTP_2(const PageData& data);
    bool SENDS_FTP_3(const PageData& data);

    // The pages' bytes as the builders write them: Windows-1251, CR LF after every line.
    QByteArray mainPage(const PageData& data) const;
    QByteArray statisticsPage(const PageData& data) const;
    QByteArray mobilePage(const PageData& data) const;

    QString pagePath(const QString& fileName) const;

private:
    bool writePage(const QString& fileName, const PageData& data,
                   QByteArray (Pages::*build)(const PageData&) const);

    QString m_folder;
    Clock m_clock;
};
