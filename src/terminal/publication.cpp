// The published snapshot, its build, and the record of the uploads.
#include "terminal/publication.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "base/wash_site.h"
#include "publish/upload_cycle.h"
#include "reports/book_csv.h"
#include "reports/hour_book.h"
#include "reports/month_book.h"
#include "web/history.h"
#include "web/owner_report.h"
#include "web/wash_feed.h"

#include <QFileInfo>

Publication::Publication(Parts parts, QString programFolder, Clock clock)
    : m_parts(parts), m_folder(std::move(programFolder)), m_clock(std::move(clock)) {
    // The report a run finds in the folder stands for its first ten minutes: a start (and the
    // uploads right after it) is not burdened with it.
    m_reportBuiltAt = m_clock();
}

PageData Publication::pageData() const {
    const WashState& state = m_parts.state;
    PageData d;
    d.serverName = state.serverName();
    d.site = state.site();
    d.objectName = state.objectName();
    d.address = state.address();
    d.converterState = converterStateText(state.link());
    const bool known = state.countersKnown();
    for (int p = 0; p < kPosts; ++p) {
        d.cars[p] = QString::number(known ? state.cars()[p] : 0);
        d.minutes[p] = known ? QString::number(state.minutes()[p]) : QString();
    }
    if (const auto totals = state.pageTotals()) {
        d.totalCars = QString::number(totals->first);
        d.totalMinutes = QString::number(totals->second);
    }
    d.days = m_parts.stats.dayList();
    d.currentYear = m_clock().date().year();
    // An earlier year's days leave the statistics page once the server holds their archive page.
    const QMap<int, QStringList> earlier = history::earlierYears(d.days, d.currentYear);
    for (auto y = earlier.cbegin(); y != earlier.cend(); ++y) {
        if (m_serverHolds && m_serverHolds(history::archiveFile(y.key())))
            d.archivedYears.append(y.key());
    }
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
    for (int p = 0; p < kPosts; ++p)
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
    const PageData data = pageData();
    QStringList notWritten = m_parts.pages.formates(data);
    for (const QString& name : std::as_const(notWritten))
        m_parts.errorLog.record(QStringLiteral("web"), QStringLiteral("formates"),
                                QStringLiteral("Страница ") + name + QStringLiteral(" не записана"));
    UploadFiles files{pages::files, {}, {}};
    if (writeFileAtomically(inFolder(m_folder, feed::file), feedDocument()))
        files.companions << feed::file;
    else
        m_parts.errorLog.record(QStringLiteral("web"), QStringLiteral("formates"),
                                QStringLiteral("Файл ") + feed::file + QStringLiteral(" не записан"));
    // The archive pages go along with the pages, each sent only when its bytes changed; one not yet
    // written at all has nothing to send.
    const QMap<int, QStringList> earlier = history::earlierYears(data.days, data.currentYear);
    for (auto y = earlier.cbegin(); y != earlier.cend(); ++y) {
        const QString name = history::archiveFile(y.key());
        if (!notWritten.contains(name) || QFileInfo::exists(inFolder(m_folder, name)))
            files.companions << name;
    }
    // wash2s.html is the largest page and today's row changes with every car: it goes at once when
    // another day changed, and otherwise once in statisticsEvery minutes.
    const QDateTime now = m_clock();
    const QByteArray digest =
        m_parts.pages.statisticsDigestBesides(data, now.date().toString(QStringLiteral("dd.MM.yy")));
    const qint64 since = m_statisticsLetGo.isValid() ? m_statisticsLetGo.secsTo(now) : -1;
    // A few seconds' slack: the cycle's minutes are counted in ticks, the clock may read a little early.
    const bool due = m_statisticsEvery <= 1 || digest != m_statisticsDigest || since < 0 ||
                     since + kStatisticsSlackSeconds >= qint64(m_statisticsEvery) * 60;
    if (due) {
        m_statisticsDigest = digest;
        m_statisticsLetGo = now;
    } else {
        files.held << pages::statisticsFile;
    }
    if (m_reportToSend) {
        files.companions << owner_report::file;
        m_reportToSend = false;
    }
    return files;
}

owner_report::Input Publication::reportInput() const {
    owner_report::Input in;
    const QDateTime now = m_clock();
    in.generatedAt = now;
    in.today = now.date();
    in.objectName = m_parts.state.objectName();
    QByteArray bytes;
    const MonthBook monthBook(m_folder);
    readWholeFile(monthBook.dayBookPath(), bytes);
    const QList<DayRow> rows = MonthBook::dayRows(bytes);
    in.days.reserve(rows.size());
    for (const DayRow& r : rows)
        in.days << owner_report::Day{r.day, r.cars, r.minutes, r.cost};
    for (const MonthFigures& m : MonthBook::months(rows))
        in.months << owner_report::Month{m.year, m.month, m.cars, m.minutes, m.revenue};
    // The hour books that hold the last eight weeks: this year's, and last year's early in a year.
    const HourBook hourBook(m_folder);
    const QDate from = in.today.addDays(1 - owner_report::kHeatMapDays);
    for (int year = from.year(); year <= in.today.year(); ++year) {
        bytes = hourBook.read(year);
        for (const HourFigures& h : HourBook::rows(bytes))
            if (h.day >= from)
                in.hours << owner_report::Hour{h.day, h.hour, h.totalCars()};
    }
    readWholeFile(m_parts.journal.pathFor(in.today), bytes);
    for (const QList<QByteArray>& r : book_csv::records(bytes)) {
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(r.value(0)), Qt::ISODate);
        if (at.isValid() && r.size() >= 2)
            in.events << owner_report::Event{at, QString::fromUtf8(r.value(1)),
                                             QString::fromUtf8(r.value(2))};
    }
    return in;
}

bool Publication::refreshReport() {
    const QDateTime now = m_clock();
    if (m_reportBuiltAt.isValid() && m_reportBuiltAt <= now &&
        m_reportBuiltAt.secsTo(now) < kReportEverySeconds)
        return false;
    m_reportBuiltAt = now;
    if (!writeFileAtomically(inFolder(m_folder, owner_report::file), owner_report::page(reportInput()))) {
        m_parts.errorLog.record(QStringLiteral("web"), QStringLiteral("OwnerReport"),
                                QStringLiteral("Файл ") + owner_report::file + QStringLiteral(" не записан"));
        return false;
    }
    m_reportToSend = true;
    return true;
}

void Publication::uploadEnded(const UploadReport& report) {
    // report.html that did not go up goes with the next upload.
    for (const UploadFailure& f : report.failures)
        if (f.file == owner_report::file)
            m_reportToSend = true;
    // A server or an account that fails every upload the same way (a refused host key or login, a
    // server that is gone) is one record for the whole outage, not one a minute; a file's own
    // failure is recorded at every upload.
    const QString serverFailure = report.failures.isEmpty() ? QString() : report.serverFailure;
    if (!serverFailure.isEmpty() && serverFailure == m_serverFailureLogged)
        return;
    m_serverFailureLogged = serverFailure;
    // An archive page that fails is tried again at every upload and said once, until it goes through.
    QList<UploadFailure> failures;
    QSet<QString> archivesFailing;
    for (const UploadFailure& f : report.failures) {
        if (history::archiveYear(f.file) != 0 && serverFailure.isEmpty()) {
            archivesFailing.insert(f.file);
            if (m_archiveFailuresLogged.contains(f.file))
                continue;
        }
        failures.append(f);
    }
    m_archiveFailuresLogged = archivesFailing;
    if (failures.isEmpty())
        return;
    // The files that failed for one reason are named together, and the reason said once.
    QStringList reasons;
    QList<QStringList> files;
    for (const UploadFailure& f : std::as_const(failures)) {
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
