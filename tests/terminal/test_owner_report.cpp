// The owner's report page built from real books in a program folder (fifteen months of days with a
// tariff history, a day reset at noon, a day without cars, a leap day; eight weeks of hours; a month
// of the operator's actions in the journal): every figure on the page equals what Python's csv module
// sums from days.csv and the hour books on its own, and the page is one self-contained file.
#include "base/atomic_file.h"
#include "posts/day_tally.h"
#include "support/controller_answer.h"
#include "support/core_rig.h"
#include "support/python_run.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

std::optional<double> tariffOn(const QDate& day) {
    if (day < QDate(2023, 2, 10))
        return std::nullopt;
    if (day < QDate(2023, 9, 1))
        return 11.5;
    if (day < QDate(2024, 3, 11))
        return 12.5;
    return 14;
}

// Python reads days.csv, the hour books and the page on its own and prints what differs, one line
// each; "ok" when nothing does.
const char* const kCheck = R"PY(
import csv, sys, glob, datetime, html.parser
from decimal import Decimal, ROUND_HALF_UP
log, page_path, today = sys.argv[1], sys.argv[2], datetime.date.fromisoformat(sys.argv[3])
def rows(path):
    with open(path, newline='', encoding='utf-8-sig') as f:
        return list(csv.reader(f, delimiter=';'))
days = {}
for r in rows(log + '/days.csv')[1:]:
    d = datetime.date.fromisoformat(r[0])
    days[d] = ([int(x) for x in r[1:7]], [int(x) for x in r[7:13]], Decimal(r[16].replace(',', '.')) if r[16] else None)
def span(a, b):
    cars, money, priced = 0, Decimal(0), False
    d = a
    while d <= b:
        if d in days:
            cars += sum(days[d][0])
            if days[d][2] is not None:
                money += days[d][2]; priced = True
        d += datetime.timedelta(days=1)
    return cars, money, priced
def num(v):
    v = Decimal(v).quantize(Decimal('0.01'), ROUND_HALF_UP)
    s = format(v, 'f')
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    return s.replace('.', ',')
def money(s):
    return num(s[1]) if s[2] else '—'
def year_ago(d):
    try:
        return d.replace(year=d.year - 1)
    except ValueError:
        return d.replace(year=d.year - 1, day=28)
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.section = ''; self.tables = {}; self.cell = None; self.row = None
        self.titles = []; self.in_h2 = False; self.in_title = False; self.text = ''
    def handle_starttag(self, tag, attrs):
        if tag == 'h2': self.in_h2 = True; self.section = ''
        if tag == 'tr': self.row = []
        if tag in ('td', 'th'): self.cell = ''
        if tag == 'title': self.in_title = True; self.text = ''
    def handle_endtag(self, tag):
        if tag == 'h2': self.in_h2 = False
        if tag in ('td', 'th') and self.row is not None: self.row.append(self.cell.strip()); self.cell = None
        if tag == 'tr': self.tables.setdefault(self.section, []).append(self.row); self.row = None
        if tag == 'title': self.in_title = False; self.titles.append((self.section, self.text))
    def handle_data(self, data):
        if self.in_h2: self.section += data
        if self.cell is not None: self.cell += data
        if self.in_title: self.text += data
p = Page()
with open(page_path, encoding='utf-8') as f:
    p.feed(f.read())
bad = []
def expect(what, got, want):
    if got != want: bad.append(f'{what}: page {got!r}, books {want!r}')
# The headline.
week = today - datetime.timedelta(days=today.weekday())
month = today.replace(day=1)
prev = (month - datetime.timedelta(days=1)).replace(day=1)
import calendar
prev_to = prev.replace(day=min(today.day, calendar.monthrange(prev.year, prev.month)[1]))
spans = [((today, today), (year_ago(today), year_ago(today))),
         ((week, today), (year_ago(week), year_ago(today))),
         ((month, today), (year_ago(month), year_ago(today))),
         ((month, today), (prev, prev_to)),
         ((today.replace(month=1, day=1), today), (year_ago(today.replace(month=1, day=1)), year_ago(today)))]
head = [r for r in p.tables['Коротко'] if r[0] != 'Период']
expect('headline rows', len(head), 2 * len(spans))
for row, rev, (now, before) in zip(head, head[len(spans):], spans):
    a, b = span(*now), span(*before)
    expect(row[0] + ' cars', row[1], str(a[0])); expect(row[0] + ' cars before', row[3], str(b[0]))
    expect(row[0] + ' revenue', rev[1], money(a)); expect(row[0] + ' revenue before', rev[3], money(b))
    if b[0] and row[4] == '—':
        bad.append(f'{row[0]} change missing')
    elif b[0]:
        pct = float(row[4].replace('\xa0%', '').replace(',', '.'))
        if abs(pct - (a[0] - b[0]) * 100 / b[0]) > 0.051: bad.append(f'{row[0]} change {row[4]}')
# The months of this year beside the year before.
months = {}
for d, (cars, minutes, cost) in days.items():
    m = months.setdefault((d.year, d.month), [0, Decimal(0), False])
    m[0] += sum(cars)
    if cost is not None: m[1] += cost; m[2] = True
table = [r for r in p.tables[next(k for k in p.tables if k.startswith('24 месяца'))][1:]]
expect('month rows', len(table), 12)
for i, row in enumerate(table):
    for col, year in ((1, today.year - 1), (2, today.year)):
        m = months.get((year, i + 1))
        expect(f'{year}-{i + 1} cars', row[col], str(m[0]) if m else '—')
        expect(f'{year}-{i + 1} revenue', row[col + 3], num(m[1]) if m and m[2] else '—')
# The posts this month.
posts = p.tables['Посты в этом месяце'][1:]
cars, minutes = [0] * 6, [0] * 6
for d, (c, mi, _) in days.items():
    if d.year == today.year and d.month == today.month:
        cars = [x + y for x, y in zip(cars, c)]; minutes = [x + y for x, y in zip(minutes, mi)]
for k, row in enumerate(posts):
    expect(f'post {k + 1} cars', row[1], str(cars[k])); expect(f'post {k + 1} minutes', row[2], str(minutes[k]))
# The busy hours: the heat map's cells against the hour books of the last eight weeks.
grid = {}
start = today - datetime.timedelta(days=55)
for path in glob.glob(log + '/hours-*.csv'):
    for r in rows(path)[1:]:
        d = datetime.date.fromisoformat(r[0])
        if start <= d <= today:
            key = ('Пн Вт Ср Чт Пт Сб Вс'.split()[d.weekday()], int(r[1]))
            grid[key] = grid.get(key, 0) + int(r[14])
cells = {}
for section, title in p.titles:
    if section.startswith('Загруженные часы') and ': ' in title:
        name, value = title.split(': ')
        wd, hour = name.split(' ')
        cells[(wd, int(hour))] = int(value)
expect('heat map cells', len(cells), 7 * 24)
for key, value in cells.items():
    expect(f'hour {key}', value, grid.get(key, 0))
print('\n'.join(bad) if bad else 'ok')
)PY";

} // namespace

class TestOwnerReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figuresAreTheBooks() {
        CoreRig rig;
        Core& core = *rig.core;
        // Today is Wednesday 2024-03-20, so the Python headline's week runs from Monday 03-18, its
        // month-before span is 2024-02-01..02-20, and its year-ago day is 2023-03-20.
        const QDate today(2024, 3, 20);
        // A fixed seed gives the same random counts on each run, so a failing figure can be
        // reproduced.
        QRandomGenerator random(20240320);
        // Fifteen months, January 2023 through today, fill both years of the month table, which
        // compares this year with the year before.
        for (QDate d(2023, 1, 1); d <= today; d = d.addDays(1)) {
            // A new tally is made for each day and fed only that day's readings.
            DayTally tally{QString()};
            const QDateTime stamp(d, QTime(0, 0, 15));
            std::array<int, 6> cars{};
            std::array<int, 6> minutes{};
            // On 2024-03-05 every post keeps zero cars and zero minutes, giving the books a day
            // without cars.
            if (d != QDate(2024, 3, 5)) { // the wash stood still
                for (int p = 0; p < 6; ++p) {
                    // bounded(0, 30) yields 0..29 cars; minutes are the cars times 3..14, so a
                    // post with no cars also has no minutes.
                    cars[p] = int(random.bounded(0, 30));
                    minutes[p] = cars[p] * int(random.bounded(3, 15));
                }
            }
            // The controller answer is stamped at 00:00:15, and the tally takes it with a second
            // time nine hours later, at 09:00:15.
            DayFigures f = tally.take(controllerAnswer(stamp, cars, minutes), d, stamp.addSecs(9 * 3600));
            // On the leap day and on 12 March a second reading at noon goes to the same tally, and
            // its result replaces f, so those days' figures come from a tally that saw both
            // readings.
            if (d == QDate(2024, 2, 29) || d == QDate(2024, 3, 12)) { // the operator's reset at noon
                const QDateTime noon(d, QTime(12, 0, 7));
                f = tally.take(controllerAnswer(noon, {2, 5, 0, 0, 0, 1}, {16, 40, 0, 0, 0, 9}), d,
                               noon.addSecs(7200));
            }
            // The tariff is set after take, so the books' priced and unpriced days follow
            // tariffOn.
            f.tariff = tariffOn(d);
            QVERIFY(core.dayBook.put(f));
            // The last eight weeks and a little more by the hour: the day's cars over three hours.
            if (d.daysTo(today) < 60) {
                for (int p = 0; p < 6; ++p) {
                    const qint64 c = f.cars[std::size_t(p)];
                    // Every post uses 09 and 13, and its last hour is 18, 19 or 20 by post number
                    // modulo 3, so the heat map's cells differ across hours.
                    const int hours[3] = {9, 13, 18 + p % 3};
                    for (int k = 0; k < 3; ++k) {
                        HourFigures h{d, hours[k], {}, {}};
                        // The first hour also takes the remainder, so the three hours add back to
                        // the day: 11 cars become 5, 3 and 3.
                        h.cars[std::size_t(p)] = c / 3 + (k == 0 ? c % 3 : 0);
                        // Hours with no cars are not written; the Python grid counts a missing
                        // cell as 0, so the page must show 0 for it.
                        if (h.cars[std::size_t(p)] > 0)
                            QVERIFY(core.hourBook.add(h));
                    }
                }
            }
        }
        // The operator's month.
        const auto at = [&](int day, int h, int m, const char* event, const QString& detail = {}) {
            // Each event is recorded after the rig's clock is moved to its day and time, which
            // gives the entry that timestamp.
            rig.now = QDateTime(QDate(2024, 3, day), QTime(h, m));
            core.journal.record(event, detail);
        };
        at(2, 8, 0, journal::start, QStringLiteral("washterm"));
        // The disconnect at 10:00 and the link-up at 11:35 lead to the page's duration text of 1 h
        // 35 min, checked below.
        at(4, 10, 0, journal::operatorDisconnect, QStringLiteral("COM5"));
        at(4, 11, 35, journal::linkUp, QStringLiteral("COM5"));
        // This detail repeats the noon counters fed to the tally on 12 March, in the journal's
        // "cars … minutes …" form.
        at(12, 12, 0, journal::operatorReset, QStringLiteral("cars 2,5,0,0,0,1 minutes 16,40,0,0,0,9"));
        at(14, 9, 0, journal::timersChanged, QStringLiteral("10,20 -> 12,30"));
        at(11, 7, 0, journal::tariffChanged, QStringLiteral("12,5 -> 14"));
        at(19, 22, 0, journal::stop);
        // The report is built at 17:30 on the test's today; the ten-minute check below counts from
        // this time.
        rig.now = QDateTime(today, QTime(17, 30));

        // refreshReport returns true when it writes the page.
        QVERIFY(core.publication.refreshReport());
        const QString page = rig.file(owner_report::file);
        QByteArray bytes;
        QVERIFY(readWholeFile(page, bytes));
        // The page must stay under 80 KiB; on failure the message gives the actual size.
        QVERIFY2(bytes.size() < 80 * 1024, QByteArray::number(bytes.size()).constData());
        // Self-contained: no script, nothing fetched from elsewhere.
        for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link"})
            QVERIFY2(!bytes.contains(outside), outside);
        // The expected phrases check the event texts: the disconnect's duration, the timer and
        // tariff arrows, the reset row and the close row.
        const QString text = QString::fromUtf8(bytes);
        for (const QString& says :
             {QStringLiteral("длилось 1 ч 35 мин"), QStringLiteral("10,20 → 12,30"),
              QStringLiteral("12,5 → 14"), QStringLiteral("Счётчики обнулены оператором"),
              QStringLiteral("Программа закрыта")})
            QVERIFY2(text.contains(says), qPrintable(says));
        // The page must hold exactly five inline SVG elements.
        QCOMPARE(text.count(QStringLiteral("<svg ")), 5);
        // Not rebuilt within ten minutes.
        rig.now = rig.now.addSecs(599);
        // 599 seconds is just under ten minutes, so a second refresh must build nothing and return
        // false.
        QVERIFY(!core.publication.refreshReport());

        // The script gets the LOG folder, the page and today. It checks ten headline rows (cars
        // for five spans, then revenue in the same order, with 29 February's year-ago taken as the
        // 28th), twelve month rows, six posts and all 168 heat map cells against its own sums.
        const PythonRun py = runPython(QString::fromUtf8(kCheck),
                                       {rig.file(QStringLiteral("LOG")), page, today.toString(Qt::ISODate)});
        // If Python did not finish, its stderr becomes the failure message.
        QVERIFY2(py.finished, py.err.constData());
        // Each mismatch the script finds prints as a line, so any difference fails this compare
        // and shows it.
        QCOMPARE(QString::fromUtf8(py.out).trimmed(), QStringLiteral("ok"));
    }

    // The operator's table words the journal's English details in Russian around their numbers, as
    // the alerts do; a detail that is not as the journal writes it is shown as it stands, escaped.
    void operatorDetails_data() {
        // event and detail go into the journal; what and shown are the second and third cells
        // expected in the page's row.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("shown");
        const QString reset = QStringLiteral("Счётчики обнулены оператором");
        const QString timers = QStringLiteral("Таймеры изменены (въезд, выезд)");
        const QString tariff = QStringLiteral("Тариф изменён");
        QTest::newRow("reset") << journal::operatorReset << "cars 1,2,3,4,5,6 minutes 7,8,9,10,11,12" << reset
                               << "машины 1,2,3,4,5,6; минуты 7,8,9,10,11,12";
        // The reset detail lacks "minutes" in its plain form, so it is shown word for word, with
        // its tag escaped.
        QTest::newRow("reset not as written") << journal::operatorReset << "cars 1,2 <b>minutes</b> 7,8"
                                              << reset << "cars 1,2 &lt;b&gt;minutes&lt;/b&gt; 7,8";
        QTest::newRow("timers") << journal::timersChanged << "10,20 -> 12,30" << timers << "10,20 → 12,30";
        // A question mark for unknown earlier timers still counts as written, so the arrow is
        // replaced.
        QTest::newRow("timers unknown before")
            << journal::timersChanged << "?,? -> 12,30" << timers << "?,? → 12,30";
        // "12" is a single value rather than a pair, so the detail is shown raw and its "->" is
        // escaped.
        QTest::newRow("timers not as written")
            << journal::timersChanged << "10,20 -> 12" << timers << "10,20 -&gt; 12";
        QTest::newRow("tariff") << journal::tariffChanged << "12,5 -> 14" << tariff << "12,5 → 14 р./мин.";
        // A "-" before the arrow becomes the not-set phrase, and 14.5 keeps its dot, just as the
        // journal wrote it.
        QTest::newRow("tariff first given")
            << journal::tariffChanged << "- -> 14.5" << tariff << "не задан → 14.5 р./мин.";
        QTest::newRow("tariff taken away")
            << journal::tariffChanged << "14 -> -" << tariff << "14 р./мин. → не задан";
        QTest::newRow("tariff not as written") << journal::tariffChanged << "14 -> fourteen & a half"
                                               << tariff << "14 -&gt; fourteen &amp; a half";
        // A stop with no detail leaves the third cell empty.
        QTest::newRow("closed") << journal::stop << "" << QStringLiteral("Программа закрыта") << "";
        // With no link-up recorded after the disconnect, the cell gives the not-connected-yet
        // phrase in place of a duration.
        QTest::newRow("disconnected")
            << journal::operatorDisconnect << "COM5" << QStringLiteral("Конвертер отключён оператором")
            << "не подключён до сих пор";
    }
    // Records one event on 14 March at 09:05, builds the report six days later and looks for the
    // whole table row, which shows the time as dd.MM hh:mm.
    void operatorDetails() {
        QFETCH(QString, event);
        QFETCH(QString, detail);
        QFETCH(QString, what);
        QFETCH(QString, shown);
        CoreRig rig;
        Core& core = *rig.core;
        rig.now = QDateTime(QDate(2024, 3, 14), QTime(9, 5));
        QVERIFY(core.journal.record(event, detail));
        rig.now = QDateTime(QDate(2024, 3, 20), QTime(17, 30));
        QVERIFY(core.publication.refreshReport());
        QByteArray bytes;
        QVERIFY(readWholeFile(rig.file(owner_report::file), bytes));
        // The row is matched as exact markup, so a change to the cell classes or spacing in the
        // report breaks every case.
        const QString row = QStringLiteral("<tr><td>14.03 09:05</td><td class=\"text\">") + what +
                            QStringLiteral("</td><td class=\"text\">") + shown + QStringLiteral("</td></tr>");
        QVERIFY2(QString::fromUtf8(bytes).contains(row), qPrintable(row));
    }
};

// QTEST_GUILESS_MAIN runs the test slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestOwnerReport)
#include "test_owner_report.moc"
