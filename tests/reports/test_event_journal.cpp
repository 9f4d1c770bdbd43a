// The event journal LOG/events-YYYY-MM.csv: lines appended across instances and months, the time
// with its offset, quoting, the files as Python's csv module reads them, whole lines on a full disk,
// an end that a crash left unfinished, and the reading back of the last line.
#include "reports/event_journal.h"

#include "base/atomic_file.h"
#include "base/record_text.h"
#include "support/file_size_limit.h"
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

// A line of 7 March 2026 at the given time, Moscow time.
QByteArray lineAt(QTime time, const QString& event = QStringLiteral("start"), const QString& detail = {}) {
    return EventJournal::line(at(QDate(2026, 3, 7), time, 3 * 3600), event, detail);
}

// Every line of a journal file on its own, as a script that reads it line by line would: each must
// be one CSV record of three fields with a time, and the file must end with its line end.
const QString kLineByLine = QStringLiteral(R"(
import csv, re, sys
data = open(sys.argv[1], 'rb').read()
assert data.startswith(b'\xef\xbb\xbf'), 'no byte-order mark'
lines = data[3:].split(b'\r\n')
assert lines[-1] == b'', 'the file does not end with CR LF'
assert lines[0] == b'time;event;detail', lines[0]
for line in lines[1:-1]:
    fields = next(csv.reader([line.decode('utf-8')], delimiter=';', strict=True))
    assert len(fields) == 3, line
    assert re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d', fields[0]), line
print(len(lines) - 2)
)");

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

    // A full disk (a file size limit here) takes only part of a line: the file is cut back to where
    // the line began, so every line there stays whole and the next event is not glued onto half of
    // one, before the space comes back and after.
    void aFullDiskLeavesWholeLines() {
        EventJournal j = journal();
        const QString path = j.pathFor(m_now.date());
        QVERIFY(j.record(journal::start));
        QVERIFY(j.record(journal::linkUp, QStringLiteral("COM7")));
        const QByteArray before = fileBytes(QStringLiteral("events-2026-03.csv"));
        {
            FileSizeLimit full(before.size() + 20); // room for part of the next line only
            QVERIFY(full.ok());
            for (int i = 0; i < 3; ++i)
                QVERIFY(
                    !j.record(journal::error, QStringLiteral("posts/Update_Stat: Файл stat.ini не записан")));
            QCOMPARE(fileBytes(QStringLiteral("events-2026-03.csv")), before);
            // A new month's first line, with the header before it: nothing of it stays either.
            m_now = at(QDate(2026, 4, 1), QTime(0, 0, 1), 3 * 3600);
            QVERIFY(!j.record(journal::dayClosed, QString(before.size(), u'x')));
            QCOMPARE(fileBytes(QStringLiteral("events-2026-04.csv")).size(), 0);
            const PythonRun py = runPython(kLineByLine, {path});
            QVERIFY2(py.finished, py.err.constData());
            QCOMPARE(py.out.trimmed(), "2");
            full.lift();
            QVERIFY(j.record(journal::dayClosed, QStringLiteral("the space is back")));
            m_now = at(QDate(2026, 3, 31), QTime(23, 0, 0), 3 * 3600);
            QVERIFY(j.record(journal::error, QStringLiteral("the space is back")));
        }
        for (const QString& month : {path, j.pathFor(QDate(2026, 4, 1))}) {
            const PythonRun py = runPython(kLineByLine, {month});
            QVERIFY2(py.finished, py.err.constData());
        }
        QCOMPARE(fileBytes(QStringLiteral("events-2026-03.csv")),
                 before + EventJournal::line(m_now, journal::error, QStringLiteral("the space is back")));
    }

    // An end that a crash left unfinished is mended before the next line: half a line of the
    // journal's is cut away (a quoted detail's line break does not hide where it began), a whole line
    // gets its line end, and bytes that are nobody's line of the journal's, or lines that read whole,
    // are kept and ended.
    void anUnfinishedEndIsMended_data() {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QByteArray>("mended"); // what stays before the next line
        const QByteArray l1 = start + lineAt(QTime(10, 0, 0));
        const QByteArray l2 = lineAt(QTime(10, 5, 0), QStringLiteral("error"), QStringLiteral("нет места"));
        // clang-format off
        QTest::newRow("half a time") << l1 + "2026-03-0" << l1;
        QTest::newRow("half an event") << l1 + "2026-03-07T10:05:00+03:00;upl" << l1;
        QTest::newRow("stopped right after a line break of its quoted detail") << l1 + "2026-03-07T10:05:00+03:00;error;\"first\r\n" << l1;
        QTest::newRow("half a quoted detail after its line break") << l1 + "2026-03-07T10:05:00+03:00;error;\"first\r\nsec" << l1;
        QTest::newRow("a quote left open before whole lines, as a full disk used to leave one") << l1 + "2026-03-07T10:05:00+03:00;error;\"first" + lineAt(QTime(10, 6, 0)) + lineAt(QTime(10, 7, 0)) + "sec" << l1 + "2026-03-07T10:05:00+03:00;error;\"first" + lineAt(QTime(10, 6, 0)) + lineAt(QTime(10, 7, 0)) + "sec\r\n";
        QTest::newRow("a line left open by the one it cut short") << l1 + "2026-03-07T10:05:00+03:00;error;\"first\r\n2026-03-07T1\r\n2026-03-07T10:06:00+03:00;error;\"sec" << l1;
        QTest::newRow("a whole line but its line end") << l1 + l2.chopped(2) << l1 + l2;
        QTest::newRow("a whole line but its LF") << l1 + l2.chopped(1) << l1 + l2;
        QTest::newRow("half the header of a new month") << QByteArray("\xEF\xBB\xBFtime;ev") << QByteArray();
        QTest::newRow("the owner's note without its line end") << l1 + "checked by Ivan" << l1 + "checked by Ivan\r\n";
        // clang-format on
    }
    void anUnfinishedEndIsMended() {
        QFETCH(QByteArray, left);
        QFETCH(QByteArray, mended);
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("LOG")));
        QVERIFY(writeFileAtomically(m_dir->filePath(QStringLiteral("LOG/events-2026-03.csv")), left));
        QVERIFY(journal().record(journal::start));
        const QByteArray next = EventJournal::line(m_now, journal::start, QString());
        QCOMPARE(fileBytes(QStringLiteral("events-2026-03.csv")), (mended.isEmpty() ? start : mended) + next);
    }

    // Where the run before stopped writing: the time of the last whole line of the journal's own form,
    // never of half a line, of a note, or of a line inside a quoted detail.
    void lastRecordTime_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // empty: unknown
        const QByteArray l1 = start + lineAt(QTime(10, 0, 0));
        const QByteArray inner = "x\r\n2030-01-01T00:00:00+03:00;a;b\r\n";
        QByteArray longDetail;
        for (int i = 0; i < 400; ++i)
            longDetail += "2030-01-01T00:00:00+03:00;a;b\r\n";
        // clang-format off
        QTest::newRow("the last line") << l1 + lineAt(QTime(10, 5, 0)) << "2026-03-07T10:05:00+03:00";
        QTest::newRow("half a line after it") << l1 + "2026-03-07T10:0" << "2026-03-07T10:00:00+03:00";
        QTest::newRow("a whole last line without its line end") << l1 + lineAt(QTime(10, 5, 0)).chopped(2) << "2026-03-07T10:05:00+03:00";
        QTest::newRow("a line of a quoted detail that looks like a line") << l1 + lineAt(QTime(10, 5, 0), QStringLiteral("error"), QString::fromLatin1(inner)) << "2026-03-07T10:05:00+03:00";
        QTest::newRow("whole lines after a quote left open long ago") << l1 + "2026-03-07T10:01:00+03:00;error;\"half" + lineAt(QTime(10, 6, 0)) + lineAt(QTime(10, 7, 0)) << "2026-03-07T10:07:00+03:00";
        QTest::newRow("the owner's note after the lines") << l1 + "checked by Ivan;\"ok\";\r\n" << "2026-03-07T10:00:00+03:00";
        QTest::newRow("the header alone") << start << "";
        QTest::newRow("no line of the journal's") << QByteArray("garbage\r\n\0\0\0") << "";
        QTest::newRow("a time without its offset") << start + "2026-03-07T10:00:00;start;\r\n" << "";
        QTest::newRow("a month that is none") << start + "2026-13-07T10:00:00+03:00;start;\r\n" << "";
        QTest::newRow("four fields") << start + "2026-03-07T10:00:00+03:00;start;a;b\r\n" << "";
        QTest::newRow("a tail that begins inside a long quoted detail") << l1 + lineAt(QTime(10, 5, 0), QStringLiteral("error"), QString::fromLatin1(longDetail)) << "";
        // clang-format on
    }
    void lastRecordTime() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("LOG")));
        QVERIFY(writeFileAtomically(m_dir->filePath(QStringLiteral("LOG/events-2026-03.csv")), bytes));
        const QDateTime t = journal().lastRecordTime();
        QCOMPARE(isoTimeWithOffset(t), expected);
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
