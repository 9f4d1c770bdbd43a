// The month book LOG/months.csv: a year of days written as the terminal writes them (a tariff that
// changes, a day reset at noon, a day with no cars, a leap day, the owner's own rows) summed into
// months, checked against Python's csv module reading days.csv on its own; and the file's care: a
// foreign months.csv set aside, never overwritten.
#include "reports/day_book.h"
#include "reports/month_book.h"

#include "base/atomic_file.h"
#include "posts/day_tally.h"
#include "support/controller_answer.h"
#include "support/file_bytes.h"
#include "support/python_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The tariff history of the made-up year: none until late January, then three changes.
std::optional<double> tariffOn(const QDate& day) {
    if (day < QDate(2024, 1, 20))
        return std::nullopt;
    if (day < QDate(2024, 4, 1))
        return 12.5;
    if (day < QDate(2024, 9, 15))
        return 14;
    return 13.75;
}

// Python's own reading of the two books: each month of days.csv summed (cars, minutes, costs as
// exact decimals), and months.csv's rows, as JSON.
const char* const kPythonSums = R"(
import csv, json, sys
from decimal import Decimal
def rows(path):
    with open(path, newline='', encoding='utf-8-sig') as f:
        return list(csv.reader(f, delimiter=';'))
days = rows(sys.argv[1])
assert days[0][0] == 'date', days[0]
sums = {}
for r in days[1:]:
    if len(r) < 17 or len(r[0]) != 10 or r[0][4] != '-':
        continue
    m = sums.setdefault(r[0][:7], {'cars': [0] * 6, 'minutes': [0] * 6, 'revenue': None})
    for p in range(6):
        m['cars'][p] += int(r[1 + p])
        m['minutes'][p] += int(r[7 + p])
    if r[16] != '':
        m['revenue'] = (m['revenue'] or Decimal(0)) + Decimal(r[16].replace(',', '.'))
for m in sums.values():
    m['revenue'] = None if m['revenue'] is None else str(m['revenue'])
book = rows(sys.argv[2])
json.dump({'sums': sums, 'header': book[0], 'months': book[1:]}, sys.stdout)
)";

} // namespace

class TestMonthBook : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString logFile(const QString& name) const { return m_dir->filePath(QStringLiteral("LOG/") + name); }

    // A leap year of days through the day's tally and the day book, as the terminal counts them.
    void writeYear() {
        DayBook days(m_dir->path());
        QRandomGenerator random(2024);
        for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
            DayTally tally{QString()};
            const QDateTime stamp(d, QTime(0, 0, 15));
            std::array<int, 6> cars{};
            std::array<int, 6> minutes{};
            // A day the wash stood still: no cars at all.
            if (d != QDate(2024, 7, 3)) {
                for (int p = 0; p < 6; ++p) {
                    cars[p] = int(random.bounded(0, 40));
                    minutes[p] = cars[p] * int(random.bounded(3, 15));
                }
            }
            DayFigures f = tally.take(controllerAnswer(stamp, cars, minutes), d, stamp.addSecs(3600 * 12));
            // The operator's reset at noon of the leap day and of a day in May: a second segment.
            if (d == QDate(2024, 2, 29) || d == QDate(2024, 5, 17)) {
                const QDateTime noon(d, QTime(12, 0, 7));
                f = tally.take(controllerAnswer(noon, {0, 3, 0, 0, 0, 1}, {0, 21, 0, 0, 0, 9}), d,
                               noon.addSecs(3600));
                f = tally.take(controllerAnswer(noon, {2, 5, 0, 0, 0, 1}, {16, 40, 0, 0, 0, 9}), d,
                               noon.addSecs(7200));
            }
            f.tariff = tariffOn(d);
            QVERIFY(days.put(f));
        }
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Every month's figures are what Python sums from days.csv, with the owner's notes between the
    // rows read as notes; and months.csv has the day book's form.
    void yearSummedAsPythonSumsIt() {
        writeYear();
        // The owner's own rows, as a spreadsheet saves them: a note whose quoted field holds the
        // separator and a line break, and a line that is no day.
        QByteArray book = fileBytes(logFile(QStringLiteral("days.csv")));
        book.replace("\r\n2024-06-01;",
                     "\r\n\"note; the pump\r\nwas out\";;;\r\ntotal so far\r\n2024-06-01;");
        QVERIFY(writeFileAtomically(logFile(QStringLiteral("days.csv")), book));

        MonthBook months(m_dir->path());
        QVERIFY(months.rebuild());
        const QByteArray written = fileBytes(months.path());
        QVERIFY(written.startsWith("\xEF\xBB\xBFmonth;cars_1;"));
        QCOMPARE(written.count("\r\n"), 13);
        QCOMPARE(written.count('\n'), 13);

        const PythonRun py =
            runPython(QString::fromLatin1(kPythonSums), {logFile(QStringLiteral("days.csv")), months.path()});
        QVERIFY2(py.finished, py.err.constData());
        const QJsonObject got = QJsonDocument::fromJson(py.out).object();
        const QJsonObject sums = got[u"sums"].toObject();
        const QJsonArray rows = got[u"months"].toArray();
        QCOMPARE(sums.size(), 12);
        QCOMPARE(rows.size(), 12);
        for (const QJsonValue& v : rows) {
            const QJsonArray r = v.toArray();
            QCOMPARE(r.size(), 16);
            const QString month = r[0].toString();
            QVERIFY2(sums.contains(month), qPrintable(month));
            const QJsonObject m = sums[month].toObject();
            qint64 cars = 0;
            qint64 minutes = 0;
            for (int p = 0; p < 6; ++p) {
                QCOMPARE(r[1 + p].toString().toLongLong(), m[u"cars"].toArray()[p].toInteger());
                QCOMPARE(r[7 + p].toString().toLongLong(), m[u"minutes"].toArray()[p].toInteger());
                cars += m[u"cars"].toArray()[p].toInteger();
                minutes += m[u"minutes"].toArray()[p].toInteger();
            }
            QCOMPARE(r[13].toString().toLongLong(), cars);
            QCOMPARE(r[14].toString().toLongLong(), minutes);
            if (m[u"revenue"].isNull()) {
                QCOMPARE(r[15].toString(), QString());
            } else {
                const double expected = m[u"revenue"].toString().toDouble();
                const double revenue = r[15].toString().replace(u',', u'.').toDouble();
                QVERIFY2(qAbs(revenue - expected) < 0.005,
                         qPrintable(month + QStringLiteral(": %1, not %2").arg(revenue).arg(expected)));
            }
        }
        // January is priced from the 20th only; the leap day and its reset are in February.
        QVERIFY(!sums[u"2024-01"].toObject()[u"revenue"].isNull());
        QCOMPARE(rows[0].toArray()[0].toString(), QStringLiteral("2024-01"));
    }

    // A months.csv that is not the book is moved aside and kept, byte for byte, not overwritten;
    // a book unchanged is not rewritten.
    void foreignFileSetAside() {
        DayBook days(m_dir->path());
        QVERIFY(days.put(DayFigures{QDate(2024, 2, 29), {1, 0, 0, 0, 0, 0}, {7, 0, 0, 0, 0, 0}, 10.0}));
        const QByteArray foreign = "my own sheet;1;2\r\n";
        QVERIFY(writeFileAtomically(logFile(QStringLiteral("months.csv")), foreign));
        QVERIFY(writeFileAtomically(logFile(QStringLiteral("months.csv.old")), "older\r\n"));
        MonthBook months(m_dir->path());
        QVERIFY(months.rebuild());
        QCOMPARE(fileBytes(logFile(QStringLiteral("months.csv.old"))), QByteArray("older\r\n"));
        QCOMPARE(fileBytes(logFile(QStringLiteral("months.csv.old2"))), foreign);
        QCOMPARE(fileBytes(months.path()),
                 QByteArray("\xEF\xBB\xBFmonth;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;"
                            "minutes_3;minutes_4;minutes_5;minutes_6;cars;minutes;revenue\r\n"
                            "2024-02;1;0;0;0;0;0;7;0;0;0;0;0;1;7;70\r\n"));
        const QDateTime before = QFileInfo(months.path()).lastModified();
        {
            QFile file(months.path());
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
            QVERIFY(file.setFileTime(before.addSecs(-100), QFileDevice::FileModificationTime));
        }
        QVERIFY(months.rebuild());
        QCOMPARE(QFileInfo(months.path()).lastModified(), before.addSecs(-100));
    }
};

QTEST_GUILESS_MAIN(TestMonthBook)
#include "test_month_book.moc"
