// The published snapshot, its build, and the record of the uploads.
#include "terminal/publication.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "publish/upload_cycle.h"
#include "reports/month_book.h"
#include "web/owner_report.h"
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
    const bool known = state.countersKnown();
    for (int p = 0; p < 6; ++p) {
        d.cars[p] = QString::number(known ? state.cars()[p] : 0);
        d.minutes[p] = known ? QString::number(state.minutes()[p]) : QString();
    }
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
    if (state.polledAt().isValid())
        f.polledAt = state.polledAt();
    f.address = state.address();
    if (state.resetStampKnown())
        f.resetAt = state.reply()->resetAt();
    // The timers in force in the controller, not what the operator is picking.
    f.timerIn = state.controllerEntryTimer().value_or(state.entryTimer().value_or(0));
    f.timerOut = state.controllerExitTimer().value_or(state.exitTimer().value_or(0));
    for (int p = 0; p < 6; ++p)
        f.posts[std::size_t(p)] = FeedPost{state.cars()[p], state.minutes()[p]};
    f.totalCars = state.totalCars();
    f.totalMinutes = state.totalMinutes();
    f.tariff = state.tariff();
    f.cost = state.cost();
    f.days = feedDays(m_parts.stats.dayList(), IniSnapshot::load(m_parts.stats.statPath()));
    // The months as the month book sums them from the day book, newest first.
    QByteArray dayBook;
    readWholeFile(MonthBook(m_folder).dayBookPath(), dayBook);
    const QList<MonthFigures> months = MonthBook::months(dayBook);
    for (qsizetype i = months.size() - 1; i >= 0 && f.months.size() < kFeedMonths; --i) {
        const MonthFigures& m = months[i];
        f.months << FeedMonth{m.year, m.month, m.cars, m.totalCars(), m.revenue};
    }
    f.report = owner_report::address(state.serverName(), state.site());
    return washFeed(f);
}

UploadFiles Publication::buildPages() {
    // formates, with every page that cannot be written recorded (its old file stays and goes up).
    for (const QString& name : m_parts.pages.formates(pageData()))
        m_parts.errorLog.record(QStringLiteral("web"), QStringLiteral("formates"),
                                QStringLiteral("Страница ") + name + QStringLiteral(" не записана"));
    UploadFiles files{pages::files, {}};
    if (writeFileAtomically(inFolder(m_folder, feed::file), feedDocument()))
        files.companions << feed::file;
    else
        m_parts.errorLog.record(QStringLiteral("web"), QStringLiteral("formates"),
                                QStringLiteral("Файл ") + feed::file + QStringLiteral(" не записан"));
    return files;
}

void Publication::uploadEnded(const UploadReport& report) {
    // A server or an account that fails every upload the same way (a refused host key or login, a
    // server that is gone) is one record for the whole outage, not one a minute; a file's own
    // failure is recorded at every upload.
    const QString serverFailure = report.failures.isEmpty() ? QString() : report.serverFailure;
    if (!serverFailure.isEmpty() && serverFailure == m_serverFailureLogged)
        return;
    m_serverFailureLogged = serverFailure;
    if (report.failures.isEmpty())
        return;
    // The files that failed for one reason are named together, and the reason said once.
    QStringList reasons;
    QList<QStringList> files;
    for (const UploadFailure& f : report.failures) {
        qsizetype at = reasons.indexOf(f.reason);
        if (at < 0) {
            at = reasons.size();
            reasons << f.reason;
            files << QStringList();
        }
        files[at] << f.file;
    }
    QStringList failed;
    for (qsizetype i = 0; i < reasons.size(); ++i)
        failed << files[i].join(QStringLiteral(", ")) + QStringLiteral(" (") + reasons[i] + u')';
    m_parts.errorLog.record(kUploadModule, QStringLiteral("upoads"),
                            QStringLiteral("Отправлено файлов: %1 из %2; не отправлены: %3")
                                .arg(report.filesConfirmed)
                                .arg(report.files)
                                .arg(failed.join(QStringLiteral("; "))));
}

void Publication::uploadRefused(const QString& reason) {
    m_parts.errorLog.record(kUploadModule, QStringLiteral("upoads"),
                            QStringLiteral("Файлы не отправлены: ") + reason);
}

void Publication::uploadsFailing(bool failing, const QString& reason) {
    // Once each way: a server that is down for a day is two lines, not a thousand.
    const QDateTime now = m_clock();
    if (failing) {
        m_uploadsFailingSince = now;
        m_parts.journal.record(journal::uploadFailed, reason);
        return;
    }
    const qint64 seconds = m_uploadsFailingSince.isValid() ? m_uploadsFailingSince.secsTo(now) : 0;
    m_parts.journal.record(journal::uploadRestored, QStringLiteral("after %1 s (%2:%3:%4)")
                                                        .arg(seconds)
                                                        .arg(seconds / 3600)
                                                        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                                        .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    m_uploadsFailingSince = QDateTime();
}
