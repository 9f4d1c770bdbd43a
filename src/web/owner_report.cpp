// The owner's report page: the spans' sums from the day book, the months from the month book, the
// busy hours from the hour book, the operator's actions from the journal; the charts by svg_chart.
#include "web/owner_report.h"

#include "base/host_name.h"
#include "base/record_text.h"
#include "base/wash_site.h"
#include "web/escape.h"
#include "web/svg_chart.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace owner_report {

namespace {

// Holds one colour per post, indexed by post number minus one. The same index feeds the per-post
// chart series and the share bars, so a post keeps its colour across the page.
const std::array<QString, kPosts> kPostColors = {QStringLiteral("#1f77b4"), QStringLiteral("#ff7f0e"),
                                                 QStringLiteral("#2ca02c"), QStringLiteral("#d62728"),
                                                 QStringLiteral("#9467bd"), QStringLiteral("#8c564b")};
// Indexed 0 to 11 for January to December. monthName reads it through value(), which yields an
// empty string for a month outside 1 to 12.
const QStringList kMonthNames = {QStringLiteral("янв"), QStringLiteral("фев"), QStringLiteral("мар"),
                                 QStringLiteral("апр"), QStringLiteral("май"), QStringLiteral("июн"),
                                 QStringLiteral("июл"), QStringLiteral("авг"), QStringLiteral("сен"),
                                 QStringLiteral("окт"), QStringLiteral("ноя"), QStringLiteral("дек")};
// Runs Monday first, matching QDate::dayOfWeek() minus one, which busyHours uses as the heat-map
// row.
const QStringList kWeekdays = {QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
                               QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб"),
                               QStringLiteral("Вс")};

// Inlined into the page head. The up and down classes colour the change cells. The wide and chart
// classes let tables and charts scroll sideways on a narrow screen. The bar class is the inline
// share bar of postsThisMonth.
const char* const kStyle =
    "body{font-family:sans-serif;margin:0 auto;padding:8px;max-width:1000px;color:#222;background:#fff}"
    "h1{font-size:1.4em;margin:.3em 0}h2{font-size:1.15em;margin:1.2em 0 .4em;border-bottom:1px solid #ccc}"
    "p.note{color:#666;font-size:.85em;margin:.2em 0}"
    ".wide{overflow-x:auto}table{border-collapse:collapse;width:100%;font-size:.9em}"
    "th,td{border-bottom:1px solid #e3e3e3;padding:4px 6px;text-align:right;white-space:nowrap}"
    "th:first-child,td:first-child{text-align:left}td.text{text-align:left;white-space:normal}"
    ".up{color:#1a7f37}.down{color:#c62828}svg{width:100%;height:auto;display:block;margin:.3em 0}"
    ".chart{overflow-x:auto}.chart svg{min-width:560px}"
    ".bar{display:inline-block;height:.8em;vertical-align:middle}";

// Holds a span's totals. priced separates a span where no day recorded a revenue from one whose
// revenue sums to zero, so the former shows a dash rather than 0.
struct Sum {
    qint64 cars = 0;
    double revenue = 0;
    bool priced = false; // a day of the span had a revenue
};

// Rounds to two decimals, so 1234.567 prints as 1234.57. An unpriced span prints a dash.
QString money(const Sum& s) {
    return s.priced ? svg::numberText(std::round(s.revenue * 100) / 100) : QStringLiteral("—");
}

// The change from `before` to `now` in per cent, as a cell.
QString change(double now, double before) {
    // Written as !(before > 0), so a zero, negative or NaN base gives a dash instead of a
    // division. For example, now 120 against 100 gives +20 % in class up, 90 gives −10 % in class
    // down, and an equal value gets an empty class.
    if (!(before > 0))
        return QStringLiteral("<td>—</td>");
    const double pct = (now - before) / before * 100;
    const QString text = (pct > 0 ? QStringLiteral("+") : QString()) +
                         svg::numberText(std::round(pct * 10) / 10) + QStringLiteral("&nbsp;%");
    return QStringLiteral("<td class=\"%1\">%2</td>")
        .arg(pct > 0   ? QStringLiteral("up")
             : pct < 0 ? QStringLiteral("down")
                       : QString(),
             text);
}

// A chart that a phone scrolls sideways rather than shrinks past reading.
QString chart(const QString& svg) {
    return QStringLiteral("<div class=\"chart\">") + svg + QStringLiteral("</div>");
}

QString cell(const QString& s) {
    return QStringLiteral("<td>") + s + QStringLiteral("</td>");
}

// Expects month 1 to 12, for example (2024, 3) gives the March abbreviation followed by " 2024".
QString monthName(int year, int month) {
    return kMonthNames.value(month - 1) + u' ' + QString::number(year);
}

// "2 ч 05 мин" for a number of seconds.
QString lasted(qint64 seconds) {
    // Rounds up to whole minutes, so 61 s reads as 2 minutes. From an hour on, the minutes are
    // padded to two digits: 7500 s is 125 min, which reads "2 ч 05 мин".
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 мин").arg(minutes);
    return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Indexes the day book by date for span sums and single-day lookups. It keeps pointers into the
// list given to the constructor, so that list must outlive the object; page() keeps in.days alive
// across every section. For a duplicate date, QHash::insert keeps the later day.
class Days {
public:
    explicit Days(const QList<Day>& days) {
        m_byDate.reserve(days.size());
        for (const Day& d : days)
            m_byDate.insert(d.day, &d);
    }
    // Walks every calendar date from from to to, both included, and dates without a record add
    // nothing. An invalid bound, or from after to, gives an empty Sum with priced false.
    Sum over(QDate from, QDate to) const {
        Sum s;
        if (!from.isValid() || !to.isValid())
            return s;
        for (QDate d = from; d <= to; d = d.addDays(1)) {
            const Day* day = m_byDate.value(d);
            if (!day)
                continue;
            for (qint64 c : day->cars)
                s.cars += c;
            if (day->revenue) {
                s.revenue += *day->revenue;
                s.priced = true;
            }
        }
        return s;
    }
    const Day* at(QDate d) const { return m_byDate.value(d); }

private:
    QHash<QDate, const Day*> m_byDate;
};

// Fills two tables, cars and revenue, with one row per span, each set against a reference span and
// its label.
void headline(QString& out, const Input& in, const Days& days) {
    const QDate today = in.today;
    // dayOfWeek is 1 on Monday, so this lands on Monday of today's week. On Wednesday the 10th, 10
    // + 1 − 3 gives the 8th.
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate yearStart(today.year(), 1, 1);
    // The comparison span is clamped to the previous month's length. On 31 March of a leap year it
    // runs from 1 to 29 February.
    const QDate prevMonthStart = monthStart.addMonths(-1);
    // The same days of the month before, as far as it has them.
    const QDate prevMonthTo(prevMonthStart.year(), prevMonthStart.month(),
                            std::min(today.day(), prevMonthStart.daysInMonth()));
    struct Row {
        QString name;
        QDate from, to;
        QDate beforeFrom, beforeTo;
        QString beforeName;
    };
    const QString lastYear = QStringLiteral("год назад");
    // The "this month" span appears twice, once against the same dates a year earlier and once
    // against the previous month. addYears(-1) on 29 February lands on 28 February.
    const QList<Row> rows = {
        {QStringLiteral("Сегодня"), today, today, today.addYears(-1), today.addYears(-1), lastYear},
        {QStringLiteral("Эта неделя"), weekStart, today, weekStart.addYears(-1), today.addYears(-1),
         lastYear},
        {QStringLiteral("Этот месяц"), monthStart, today, monthStart.addYears(-1), today.addYears(-1),
         lastYear},
        {QStringLiteral("Этот месяц"), monthStart, today, prevMonthStart, prevMonthTo,
         QStringLiteral("прошлый месяц")},
        {QStringLiteral("С начала года"), yearStart, today, yearStart.addYears(-1), today.addYears(-1),
         lastYear},
    };
    QString cars;
    QString revenue;
    for (const Row& r : rows) {
        const Sum now = days.over(r.from, r.to);
        const Sum before = days.over(r.beforeFrom, r.beforeTo);
        const QString name = QStringLiteral("<tr><td>") + r.name + QStringLiteral("</td>");
        // The cars change is always computed, and a zero base yields a dash through change(). The
        // revenue change needs both spans priced, otherwise its cell is a dash.
        cars += name + cell(QString::number(now.cars)) + cell(r.beforeName) +
                cell(QString::number(before.cars)) + change(double(now.cars), double(before.cars)) +
                QStringLiteral("</tr>");
        revenue += name + cell(money(now)) + cell(r.beforeName) + cell(money(before)) +
                   (now.priced && before.priced ? change(now.revenue, before.revenue)
                                                : QStringLiteral("<td>—</td>")) +
                   QStringLiteral("</tr>");
    }
    // Both %1 placeholders take the same arg, so the measure name heads both value columns.
    const QString head =
        QStringLiteral("<div class=\"wide\"><table><tr><th>Период</th><th>%1</th><th>Сравнение</th>"
                       "<th>%1</th><th>Изм.</th></tr>");
    out += QStringLiteral("<h2>Коротко</h2>") + head.arg(QStringLiteral("Машины")) + cars +
           QStringLiteral("</table></div>") + head.arg(QStringLiteral("Выручка")) + revenue +
           QStringLiteral("</table></div>");
}

// Makes one category per day of the current month, including days still ahead. Those days, and
// days missing from the book, chart as zero cars and zero revenue.
void thisMonth(QString& out, const Input& in, const Days& days) {
    const QDate today = in.today;
    const int length = today.daysInMonth();
    QStringList categories;
    QList<svg::Series> posts;
    for (int p = 0; p < kPosts; ++p)
        posts << svg::Series{QStringLiteral("Пост %1").arg(p + 1), kPostColors[std::size_t(p)], {}};
    svg::Series revenue{QStringLiteral("Выручка"), QStringLiteral("#2a9d8f"), {}};
    for (int d = 1; d <= length; ++d) {
        categories << QString::number(d);
        // days.at returns null for a date without a record, which the two lines below turn into
        // zeros.
        const Day* day = days.at(QDate(today.year(), today.month(), d));
        for (int p = 0; p < kPosts; ++p)
            posts[p].values << double(day ? day->cars[std::size_t(p)] : 0);
        revenue.values << (day && day->revenue ? *day->revenue : 0.0);
    }
    out += QStringLiteral("<h2>") + monthName(today.year(), today.month()) + QStringLiteral(" по дням</h2>");
    out += chart(svg::barChart(QStringLiteral("Машины по дням, по постам"), categories, posts, true, 2));
    out += chart(svg::barChart(QStringLiteral("Выручка по дням"), categories, {revenue}, false, 2));
}

// The month book is keyed by year*100+month, so March 2024 is 202403. For a duplicate month, the
// later entry replaces the earlier one.
void lastMonths(QString& out, const Input& in) {
    const int year = in.today.year();
    QHash<int, const Month*> byMonth;
    for (const Month& m : in.months)
        byMonth.insert(m.year * 100 + m.month, &m);
    svg::Series carsBefore{QString::number(year - 1), QStringLiteral("#9aa5b1"), {}};
    svg::Series carsNow{QString::number(year), QStringLiteral("#1f77b4"), {}};
    svg::Series revenueBefore{QString::number(year - 1), QStringLiteral("#9aa5b1"), {}};
    svg::Series revenueNow{QString::number(year), QStringLiteral("#2a9d8f"), {}};
    QString rows;
    for (int m = 1; m <= 12; ++m) {
        const Month* before = byMonth.value((year - 1) * 100 + m);
        const Month* now = byMonth.value(year * 100 + m);
        // A missing month sums to 0 cars, so the chart shows it as zero while the table prints a
        // dash for it.
        const auto cars = [](const Month* x) {
            qint64 sum = 0;
            if (x)
                for (qint64 c : x->cars)
                    sum += c;
            return sum;
        };
        carsBefore.values << double(cars(before));
        carsNow.values << double(cars(now));
        revenueBefore.values << (before && before->revenue ? *before->revenue : 0.0);
        revenueNow.values << (now && now->revenue ? *now->revenue : 0.0);
        const auto money = [](const Month* x) {
            return x && x->revenue ? svg::numberText(std::round(*x->revenue * 100) / 100)
                                   : QStringLiteral("—");
        };
        // The change cell needs both months present in the book. Otherwise it is a dash, even when
        // one side counted cars.
        rows +=
            QStringLiteral("<tr><td>") + kMonthNames[m - 1] + QStringLiteral("</td>") +
            cell(before ? QString::number(cars(before)) : QStringLiteral("—")) +
            cell(now ? QString::number(cars(now)) : QStringLiteral("—")) +
            (before && now ? change(double(cars(now)), double(cars(before))) : QStringLiteral("<td>—</td>")) +
            cell(money(before)) + cell(money(now)) + QStringLiteral("</tr>");
    }
    QStringList categories = kMonthNames;
    out += QStringLiteral("<h2>24 месяца: %1 рядом с %2</h2>").arg(year).arg(year - 1);
    out +=
        chart(svg::barChart(QStringLiteral("Машины по месяцам"), categories, {carsBefore, carsNow}, false));
    out += chart(
        svg::barChart(QStringLiteral("Выручка по месяцам"), categories, {revenueBefore, revenueNow}, false));
    out += QStringLiteral("<div class=\"wide\"><table><tr><th>Месяц</th><th>Машины %1</th><th>Машины %2</th>"
                          "<th>Изм.</th><th>Выручка %1</th><th>Выручка %2</th></tr>")
               .arg(year - 1)
               .arg(year) +
           rows + QStringLiteral("</table></div>");
}

// Sums each post from the 1st of the month to today. share is the post's part of all cars, and 0
// when there were none. The bar is 1.5 px per percent, so 37.25 % prints 37.3 % and draws
// lround(55.875) = 56 px, up to 150 px for a post with every car.
void postsThisMonth(QString& out, const Input& in, const Days& days) {
    const QDate today = in.today;
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};
    for (QDate d(today.year(), today.month(), 1); d <= today; d = d.addDays(1)) {
        if (const Day* day = days.at(d)) {
            for (std::size_t p = 0; p < std::size_t(kPosts); ++p) {
                cars[p] += day->cars[p];
                minutes[p] += day->minutes[p];
            }
        }
    }
    qint64 total = 0;
    for (qint64 c : cars)
        total += c;
    out += QStringLiteral("<h2>Посты в этом месяце</h2><div class=\"wide\"><table><tr><th>Пост</th>"
                          "<th>Машины</th><th>Минуты</th><th>Доля</th><th></th></tr>");
    for (std::size_t p = 0; p < std::size_t(kPosts); ++p) {
        const double share = total > 0 ? double(cars[p]) * 100 / double(total) : 0;
        out +=
            QStringLiteral("<tr><td>Пост %1</td>").arg(p + 1) + cell(QString::number(cars[p])) +
            cell(QString::number(minutes[p])) +
            cell(svg::numberText(std::round(share * 10) / 10) + QStringLiteral("&nbsp;%")) +
            QStringLiteral(
                "<td class=\"text\"><span class=\"bar\" style=\"width:%1px;background:%2\"></span></td></tr>")
                .arg(qint64(std::lround(share * 1.5)))
                .arg(kPostColors[p]);
    }
    out += QStringLiteral("</table></div>");
}

// Covers kHeatMapDays days ending today, both included. Rows are weekdays, Monday first, and
// columns are hours 0 to 23. Records outside the span or with an hour out of range are ignored,
// and records of the same weekday and hour add up.
void busyHours(QString& out, const Input& in) {
    const QDate from = in.today.addDays(1 - kHeatMapDays);
    QList<QList<qint64>> grid(7, QList<qint64>(24, 0));
    for (const Hour& h : in.hours)
        if (h.day >= from && h.day <= in.today && h.hour >= 0 && h.hour < 24)
            grid[h.day.dayOfWeek() - 1][h.hour] += h.cars;
    QStringList hours;
    for (int h = 0; h < 24; ++h)
        hours << QString::number(h);
    out += QStringLiteral("<h2>Загруженные часы за 8 недель</h2>");
    out += QStringLiteral("<p class=\"note\">Машины по дням недели и часам с %1 по %2.</p>")
               .arg(from.toString(QStringLiteral("dd.MM.yyyy")),
                    in.today.toString(QStringLiteral("dd.MM.yyyy")));
    out += chart(svg::heatMap(QStringLiteral("Машины по дням недели и часам"), kWeekdays, hours, grid));
}

// The journal's detail of an operator's reset, timers or tariff in the page's words (as the alerts
// put them): counts and values with Russian words around them. A detail that does not read as the
// journal writes it is shown as it stands.
QString actionDetail(const Event& e) {
    // The {kPosts−1} repeat after the first number makes the pattern match exactly kPosts
    // comma-separated integers for cars and again for minutes. A detail with any other count fails
    // and is shown escaped as it stands.
    static const QRegularExpression reset(
        QStringLiteral("^cars %1 minutes %1$")
            .arg(QStringLiteral("(-?\\d+(?:,-?\\d+){%1})").arg(kPosts - 1)));
    // Before the arrow either timer may be "?", for a timer not known. After it both must be
    // numbers, for example "?,30 -> 20,30".
    static const QRegularExpression timers(QStringLiteral("^((?:\\d+|\\?),(?:\\d+|\\?)) -> (\\d+,\\d+)$"));
    static const QRegularExpression tariff(
        QStringLiteral("^(-|\\d+(?:[.,]\\d+)?) -> (-|\\d+(?:[.,]\\d+)?)$"));
    // Every capture of the three patterns holds only digits, signs, commas, dots, "?" or "-".
    // These are put into the page without escaping, while a non-matching detail falls through to
    // the escaped text at the end.
    if (e.event == QLatin1String("operator-reset")) {
        if (const QRegularExpressionMatch m = reset.match(e.detail); m.hasMatch())
            return QStringLiteral("машины ") + m.captured(1) + QStringLiteral("; минуты ") + m.captured(2);
    } else if (e.event == QLatin1String("timers-changed")) {
        if (const QRegularExpressionMatch m = timers.match(e.detail); m.hasMatch())
            return m.captured(1) + QStringLiteral(" → ") + m.captured(2);
    } else if (e.event == QLatin1String("tariff-changed")) {
        if (const QRegularExpressionMatch m = tariff.match(e.detail); m.hasMatch()) {
            // "-": no tariff. The unit follows the last price given.
            const QString from = m.captured(1);
            const QString to = m.captured(2);
            const QString perMinute = QStringLiteral(" р./мин.");
            // "12.5 -> -" gives "12.5 р./мин. → не задан". "- -> 3" gives "не задан → 3 р./мин.".
            // "2 -> 3" gives "2 → 3 р./мин.".
            if (to == u'-')
                return (from == u'-' ? QStringLiteral("не задан") : from + perMinute) +
                       QStringLiteral(" → не задан");
            return (from == u'-' ? QStringLiteral("не задан") : from) + QStringLiteral(" → ") + to +
                   perMinute;
        }
    }
    return escape::htmlText(e.detail);
}

// Only the six event kinds below become rows, and any other event is skipped. The detail defaults
// to the escaped journal text, and a start shows none.
void operatorActions(QString& out, const Input& in) {
    QString rows;
    for (qsizetype i = 0; i < in.events.size(); ++i) {
        const Event& e = in.events[i];
        QString what;
        QString detail = escape::htmlText(e.detail);
        if (e.event == QLatin1String("start")) {
            what = QStringLiteral("Программа запущена");
            detail.clear();
        } else if (e.event == QLatin1String("stop")) {
            what = QStringLiteral("Программа закрыта");
        } else if (e.event == QLatin1String("operator-disconnect")) {
            what = QStringLiteral("Конвертер отключён оператором");
            // How long: until the link was up again, or the program closed.
            detail = QStringLiteral("не подключён до сих пор");
            // Looks through the entries after this one, in list order, for the first link-up or
            // stop. With neither found, the detail keeps saying the converter is still not
            // connected.
            for (qsizetype j = i + 1; j < in.events.size(); ++j) {
                const Event& later = in.events[j];
                if (later.event == QLatin1String("link-up") || later.event == QLatin1String("stop")) {
                    detail =
                        (later.event == QLatin1String("link-up") ? QStringLiteral("длилось ")
                                                                 : QStringLiteral("до закрытия программы, "));
                    // lasted rounds up, so a 30-second gap reads as 1 minute.
                    detail += lasted(e.time.secsTo(later.time));
                    break;
                }
            }
        } else if (e.event == QLatin1String("operator-reset")) {
            what = QStringLiteral("Счётчики обнулены оператором");
            detail = actionDetail(e);
        } else if (e.event == QLatin1String("timers-changed")) {
            what = QStringLiteral("Таймеры изменены (въезд, выезд)");
            detail = actionDetail(e);
        } else if (e.event == QLatin1String("tariff-changed")) {
            what = QStringLiteral("Тариф изменён");
            detail = actionDetail(e);
        } else {
            continue;
        }
        rows += QStringLiteral("<tr><td>") + e.time.toString(QStringLiteral("dd.MM HH:mm")) +
                QStringLiteral("</td><td class=\"text\">") + what +
                QStringLiteral("</td><td class=\"text\">") + detail + QStringLiteral("</td></tr>");
    }
    out += QStringLiteral("<h2>Действия оператора в этом месяце</h2>");
    // With no matching event in the journal, a note replaces the table, so the section heading
    // always appears.
    if (rows.isEmpty())
        out += QStringLiteral("<p class=\"note\">Ничего не было.</p>");
    else
        out += QStringLiteral(
                   "<div class=\"wide\"><table><tr><th>Когда</th><th>Что</th><th>Подробно</th></tr>") +
               rows + QStringLiteral("</table></div>");
}

} // namespace

// Trims the server name and checks it with isValidServerName. It returns an empty string when the
// name fails or no site is set. The site passes through urlPathSegment so it stays a single path
// segment of the address.
QString address(const QString& serverName, const QString& site) {
    const QString name = serverName.trimmed();
    if (!isValidServerName(name) || site.isEmpty())
        return QString();
    return QStringLiteral("http://") + name + wash_site::file(escape::urlPathSegment(site), file);
}

// Appends the sections in a fixed order to one string, sharing a single Days index over in.days.
// The object name and generation time are escaped. The page is returned as UTF-8, matching its
// meta charset.
QByteArray page(const Input& in) {
    const Days days(in.days);
    QString out;
    // The reservation only avoids regrowth while the sections append. A larger page still grows
    // past it.
    out.reserve(64 * 1024);
    out += QStringLiteral("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>Отчёт: ") +
           escape::htmlText(in.objectName) + QStringLiteral("</title><style>") + QLatin1String(kStyle) +
           QStringLiteral("</style></head><body>");
    out += QStringLiteral("<h1>Отчёт владельца</h1><p class=\"note\">") + escape::htmlText(in.objectName) +
           QStringLiteral("</p><p class=\"note\">Составлен ") +
           escape::htmlText(in.generatedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm"))) +
           QStringLiteral(", день счёта ") + in.today.toString(QStringLiteral("dd.MM.yyyy")) +
           QStringLiteral("</p>");
    headline(out, in, days);
    thisMonth(out, in, days);
    lastMonths(out, in);
    postsThisMonth(out, in, days);
    busyHours(out, in);
    operatorActions(out, in);
    out += QStringLiteral("</body></html>\n");
    return out.toUtf8();
}

} // namespace owner_report
