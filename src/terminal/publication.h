// What is published: the snapshot of the state that the pages and wash.json are built from, the
// build itself, and how the uploads went (the error log and the journal).
#pragma once

#include "base/clock.h"
#include "posts/statistics.h"
#include "publish/upload_cycle.h"
#include "reports/error_log.h"
#include "reports/event_journal.h"
#include "terminal/wash_state.h"
#include "web/owner_report.h"
#include "web/pages.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <functional>

class Publication {
public:
    struct Parts {
        const WashState& state;
        const Statistics& stats;
        Pages& pages;
        ErrorLog& errorLog;
        EventJournal& journal;
    };
    // Slack on StatisticsEvery: the cycle counts its minutes in ticks, and the clock may read a little
    // early.
    static constexpr int kStatisticsSlackSeconds = 5;
    // The error log's module of the upload's records.
    static inline const QString kUploadModule = QStringLiteral("publish");

    Publication(Parts parts, QString programFolder, Clock clock);

    // What the pages show now.
    PageData pageData() const;
    // The feed's document as it stands now.
    QByteArray feedDocument() const;
    // Builds the three pages, wash.json and the archive pages of the earlier years into the program
    // folder; the files to send (with report.html when it was rebuilt since it last went up).
    // wash2s.html goes at once when a day other than today changed (or it never went in this run),
    // else it is held back until the last send is statisticsEvery minutes old.
    UploadFiles buildPages();

    // Minutes between two sends of wash2s.html while only today's row changes; 1: every upload.
    void setStatisticsEvery(int minutes) { m_statisticsEvery = minutes; }
    // Whether the server holds a file, as the uploads of this run confirmed it: an earlier year's days
    // leave wash2s.html only once the server holds its archive page.
    void setServerHolds(std::function<bool(const QString&)> holds) { m_serverHolds = std::move(holds); }

    // The owner's report page: how often at most it is rebuilt (and so uploaded).
    static constexpr qint64 kReportEverySeconds = 600;
    // What the report page is built from: the books and this month's journal, read now.
    owner_report::Input reportInput() const;
    // Rebuilds report.html in the program folder when it is due (kReportEverySeconds since the last
    // build, or since the start); it then goes up with the next upload. Called when no upload is
    // about to start, so that the pages never wait for it. True when it was built.
    bool refreshReport();

    // An upload ended: the files it could not confirm go to the error log, each reason once; a
    // server's failure once for as long as it lasts.
    void uploadEnded(const UploadReport& report);
    // An upload could not start: why, to the error log.
    void uploadRefused(const QString& reason);
    // Uploads began to fail, or went through again: one journal line each way.
    void uploadsFailing(bool failing, const QString& reason);

private:
    Parts m_parts;
    QString m_folder;
    Clock m_clock;
    QDateTime m_uploadsFailingSince; // invalid while uploads go through
    QString m_serverFailureLogged;   // the server's failure the error log has, while it lasts
    int m_statisticsEvery = 10;
    std::function<bool(const QString&)> m_serverHolds;
    QByteArray m_statisticsDigest;         // wash2s.html besides today's row, when it was last let go
    QDateTime m_statisticsLetGo;           // when wash2s.html was last let go to the upload
    QSet<QString> m_archiveFailuresLogged; // archive pages whose failure the error log has
    QDateTime m_reportBuiltAt;             // the last build, or the start
    bool m_reportToSend = false;           // report.html rebuilt since it last went up
};
