// The event journal LOG/events-YYYY-MM.csv: lines appended across instances and months, the time
// with its offset, quoting, and the files as Python's csv module reads them.
#include "reports/event_journal.h"

#include "base/atomic_file.h"
#include "support/python_run.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

namespace {

const QByteArray start = "\xEF\xBB\xBFtime;event;detail\r\n";

QDateTime at(QDate date, QTime time, int secondsAheadOfUtc) {
    return QDateTime(date, time, QTimeZone(secondsAheadOfUtc));
}

} // namespace

class TestEventJournal : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_now;

    EventJournal journal() {
        return EventJournal(m_dir->path(), [this] { return m_now; });
    }
    QByteArray fileBytes(const QString& name) {
        QByteArray b;
        readWholeFile(m_dir->filePath(QStringLiteral("LOG/") + name), b);
        return b;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_now = at(QDate(2026, 3, 7), QTime(23, 59, 30), 3 * 3600);
    }

    void line_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QByteArray>("expected");
        const QDate d(2026, 3, 7);
        // clang-format off
        QTest::newRow("offset ahead of UTC") << at(d, QTime(23, 59, 30), 3 * 3600) << QString(journal::clockSync) << QString() << QByteArray("2026-03-07T23:59:30+03:00;clock-sync;\r\n");
        QTest::newRow("UTC is +00:00, not Z") << QDateTime(d, QTime(0, 0, 15), QTimeZone::utc()) << QString(journal::reset) << QStringLiteral("acknowledged") << QByteArray("2026-03-07T00:00:15+00:00;reset;acknowledged\r\n");
        QTest::newRow("offset behind UTC, half hours") << at(d, QTime(8, 5, 1), -(3 * 3600 + 1800)) << QString(journal::linkUp) << QStringLiteral("COM7") << QByteArray("2026-03-07T08:05:01-03:30;link-up;COM7\r\n");
        QTest::newRow("semicolon quoted") << at(d, QTime(1, 2, 3), 0) << QString(journal::dayClosed) << QStringLiteral("cars 12; minutes 90") << QByteArray("2026-03-07T01:02:03+00:00;day-closed;\"cars 12; minutes 90\"\r\n");
        QTest::newRow("quotes doubled") << at(d, QTime(1, 2, 3), 0) << QString(journal::uploadFailed) << QStringLiteral("550 \"wash.html\": denied") << QByteArray("2026-03-07T01:02:03+00:00;upload-failed;\"550 \"\"wash.html\"\": denied\"\r\n");
        QTest::newRow("line breaks kept inside quotes") << at(d, QTime(1, 2, 3), 0) << QString(journal::error) << QStringLiteral("first\r\nsecond\nthird") << QByteArray("2026-03-07T01:02:03+00:00;error;\"first\r\nsecond\nthird\"\r\n");
        QTest::newRow("Cyrillic as UTF-8, unquoted") << at(d, QTime(1, 2, 3), 0) << QString(journal::linkLost) << QStringLiteral("нет ответа") << QByteArray("2026-03-07T01:02:03+00:00;link-lost;") + QStringLiteral("нет ответа").toUtf8() + "\r\n";
        // clang-format on
    }
    void line() {
        QFETCH(QDateTime, time);
        QFETCH(QString, event);
        QFETCH(QString, detail);
        QFETCH(QByteArray, expected);
        QCOMPARE(EventJournal::line(time, event, detail), expected);
    }

    // Each record is on disk when record() returns, whichever instance wrote the lines before.
    void appendsAcrossInstancesWithOneHeader() {
        QVERIFY(journal().record(journal::start));
        const QByteArray first = start + EventJournal::line(m_now, journal::start, QString());
        QCOMPARE(fileBytes(QStringLiteral("events-2026-03.csv")), first);
        m_now = m_now.addSecs(5);
        EventJournal second = journal();
        QVERIFY(second.record(journal::linkUp, QStringLiteral("COM7")));
        QVERIFY(second.record(journal::stop));
        QCOMPARE(fileBytes(QStringLiteral("events-2026-03.csv")),
                 first + EventJournal::line(m_now, journal::linkUp, QStringLiteral("COM7")) +
                     EventJournal::line(m_now, journal::stop, QString()));
    }

    // The month is the month of the event's own time: 23:59:59 of 31 March is March, the next second
    // is April, in a file that starts with its own header.
    void monthRollsOverToANewFile() {
        EventJournal j = journal();
        m_now = at(QDate(2026, 3, 31), QTime(23, 59, 59), 3 * 3600);
        QVERIFY(j.record(journal::uploadFailed, QStringLiteral("timeout")));
        m_now = m_now.addSecs(1);
        QVERIFY(j.record(journal::dayClosed));
        QCOMPARE(j.pathFor(QDate(2026, 4, 30)), m_dir->filePath(QStringLiteral("LOG/events-2026-04.csv")));
        QCOMPARE(fileBytes(QStringLiteral("events-2026-03.csv")),
                 start + "2026-03-31T23:59:59+03:00;upload-failed;timeout\r\n");
        QCOMPARE(fileBytes(QStringLiteral("events-2026-04.csv")),
                 start + "2026-04-01T00:00:00+03:00;day-closed;\r\n");
    }

    void unwritableGivesFalse() {
        QVERIFY(writeFileAtomically(m_dir->filePath(QStringLiteral("LOG")), "a file, not the folder"));
        QVERIFY(!journal().record(journal::start));
    }

    // The journal as the owner's tools read it: Python's csv module with ";" and the BOM stripped.
    void pythonCsvReadsTheJournal() {
        const QStringList details = {QStringLiteral("COM7"), QStringLiteral("a;b \"c\"\r\nd"),
                                     QStringLiteral("стоп"), QString()};
        EventJournal j = journal();
        for (const QString& d : details)
            QVERIFY(j.record(journal::error, d));
        const PythonRun py = runPython(QStringLiteral(R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    print(json.dumps(list(csv.reader(f, delimiter=';', strict=True))))
)"),
                                       {j.pathFor(m_now.date())});
        QVERIFY2(py.finished, py.err.constData());
        const QJsonArray rows = QJsonDocument::fromJson(py.out).array();
        QCOMPARE(rows.size(), 1 + details.size());
        QCOMPARE(rows[0].toVariant().toStringList(), QStringList({"time", "event", "detail"}));
        for (qsizetype i = 0; i < details.size(); ++i)
            QCOMPARE(rows[i + 1].toVariant().toStringList(),
                     QStringList({"2026-03-07T23:59:30+03:00", "error", details[i]}));
    }
};

QTEST_GUILESS_MAIN(TestEventJournal)
#include "test_event_journal.moc"
