// The published snapshot, its build, and the record of the uploads.
#include "app/publication.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "publish/upload_cycle.h"
#include "web/wash_feed.h"

Publication::Publication(Parts parts, QString programFolder, Clock clock)
    : m_parts(parts), m_folder(std::move(programFolder)), m_clock(std::move(clock)) {}

PageData Publication::pageData() const {
    const WashState& state = m_parts.state;
    PageData d;
    d.serverName = state.serverName();
    d.site = state.site();
    d.objectName = state.objectName();
    d.address = state.address();
    d.converterState = converterStateText(state.link());
    // While the counters are not known, each post shows 0 cars and an empty minutes field.
    const bool known = state.countersKnown();
    for (int p = 0; p < 6; ++p) {
        d.cars[p] = QString::number(known ? state.cars()[p] : 0);
        d.minutes[p] = known ? QString::number(state.minutes()[p]) : QString();
    }
    // The totals are set only when pageTotals() gives a value; otherwise they stay empty.
    if (const auto totals = state.pageTotals()) {
        d.totalCars = QString::number(totals->first);
        d.totalMinutes = QString::number(totals->second);
    }
    d.days = m_parts.stats.dayList();
    return d;
}

QByteArray Publication::feedDocument() const {
    const WashState& state = m_parts.state;
    FeedSnapshot f;
    f.site = state.site();
    f.server = state.serverName();
    f.object = state.objectName();
    f.generatedAt = m_clock();
    // A link that is still connecting is reported in the feed as lost.
    switch (state.link()) {
    case LinkState::Connected:
        f.link = FeedSnapshot::Link::Connected;
        break;
    case LinkState::Connecting:
    case LinkState::Lost:
        f.link = FeedSnapshot::Link::Lost;
        break;
    case LinkState::Disconnected:
        f.link = FeedSnapshot::Link::Disconnected;
        break;
    }
    // polledAt is left unset until a poll has a valid time.
    if (state.polledAt().isValid())
        f.polledAt = state.polledAt();
    f.address = state.address();
    // The reset time is read from the reply only once its stamp is known.
    if (state.resetStampKnown())
        f.resetAt = state.reply()->resetAt();
    // The timers in force in the controller, not what the operator is picking.
    f.timerIn = state.controllerEntryTimer().value_or(state.entryTimer().value_or(0));
    // Each timer is the controller's value if known, else the one being picked, else 0.
    f.timerOut = state.controllerExitTimer().value_or(state.exitTimer().value_or(0));
    for (int p = 0; p < 6; ++p)
        f.posts[std::size_t(p)] = FeedPost{state.cars()[p], state.minutes()[p]};
    f.totalCars = state.totalCars();
    f.totalMinutes = state.totalMinutes();
    f.tariff = state.tariff();
    f.cost = state.cost();
    // The days combine the statistics' day list with a snapshot of the stat.ini file at
    // statPath().
    f.days = feedDays(m_parts.stats.dayList(), IniSnapshot::load(m_parts.stats.statPath()));
    return washFeed(f);
}

QStringList Publication::buildPages() {
    // formates, with every page that cannot be written recorded (its old file stays and goes up).
    const PageData data = pageData();
    // Each page's builder is paired with its file name, which is used only in the error text.
    const std::pair<bool (Pages::*)(const PageData&), const char*> builders[] = {
        {&Pages::SENDS_FTP_1, "wash.html"},
        {&Pages::SENDS_FTP_2, "wash2s.html"},
        {&Pages::SENDS_FTP_3, "mobile.html"}};
    for (const auto& [build, name] : builders) {
        if (!(m_parts.pages.*build)(data))
            m_parts.errorLog.record(QStringLiteral("web"), QStringLiteral("formates"),
                                    QStringLiteral("Страница ") + QLatin1String(name) +
                                        QStringLiteral(" не записана"));
    }
    // The page files are always listed, since a page that could not be written still has its old
    // file; wash.json is added only when it was written this time.
    QStringList names = UploadCycle::pageFiles();
    if (writeFileAtomically(inFolder(m_folder, feed::file), feedDocument()))
        names << feed::file;
    else
        m_parts.errorLog.record(QStringLiteral("web"), QStringLiteral("formates"),
                                QStringLiteral("Файл wash.json не записан"));
    return names;
}

void Publication::uploadEnded(int sent, int total, const QString& failure) {
    const QDateTime now = m_clock();
    // Any upload in which fewer files than the total went up counts as a failure and is recorded
    // in the error log.
    if (sent < total) {
        m_parts.errorLog.record(
            QStringLiteral("publish"), QStringLiteral("upoads"),
            QStringLiteral("Отправлено файлов: %1 из %2; %3").arg(sent).arg(total).arg(failure));
        // Once until it recovers: a server that is down for a day is one line, not a thousand.
        if (!m_uploadsFailingSince.isValid()) {
            // Only the first failure in a run of failures sets the start time and writes to the
            // journal.
            m_uploadsFailingSince = now;
            m_parts.journal.record(journal::uploadFailed, failure);
        }
    } else if (m_uploadsFailingSince.isValid()) {
        // For example, 3725 seconds of failure gives "after 3725 s (1:02:05)".
        const qint64 seconds = m_uploadsFailingSince.secsTo(now);
        m_parts.journal.record(journal::uploadRestored, QStringLiteral("after %1 s (%2:%3:%4)")
                                                            .arg(seconds)
                                                            .arg(seconds / 3600)
                                                            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                                            .arg(seconds % 60, 2, 10, QLatin1Char('0')));
        // Cleared so that the next failure writes to the journal again.
        m_uploadsFailingSince = QDateTime();
    }
}
