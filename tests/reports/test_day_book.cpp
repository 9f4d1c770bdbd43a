// The day book LOG/days.csv: its row format, rows kept in date order one per date, other people's
// rows and files left alone, and the book as Python's csv module reads it.
#include "reports/day_book.h"

#include "base/atomic_file.h"
#include "support/python_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray bom = "\xEF\xBB\xBF";
const QByteArray header = "date;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;minutes_3;"
                          "minutes_4;minutes_5;minutes_6;cars;minutes;tariff;cost\r\n";

DayFigures figures(QDate date, std::array<qint64, 6> cars, std::array<qint64, 6> minutes,
                   std::optional<double> tariff) {
    return DayFigures{date, cars, minutes, tariff};
}

// A day whose every cell tells which day it is, for the ordering cases.
DayFigures dayOf(int day, qint64 cars = 1) {
    return figures(QDate(2026, 3, day), {cars, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, 5);
}

} // namespace

class TestDayBook : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString folder() const { return m_dir->path(); }
    QString bookPath() const { return m_dir->filePath(QStringLiteral("LOG/days.csv")); }
    QByteArray bookBytes() const {
        QByteArray b;
        readWholeFile(bookPath(), b);
        return b;
    }
    void writeBook(const QByteArray& bytes) {
        QVERIFY(QDir(folder()).mkpath(QStringLiteral("LOG")));
        QVERIFY(writeFileAtomically(bookPath(), bytes));
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void row_data() {
        QTest::addColumn<DayFigures>("day");
        QTest::addColumn<QByteArray>("expected");
        // clang-format off
        QTest::newRow("whole tariff, counts past 65535 in the sum") << figures(QDate(2026, 3, 7), {12, 0, 300, 0, 0, 65535}, {90, 0, 61, 0, 0, 0}, 5) << QByteArray("2026-03-07;12;0;300;0;0;65535;90;0;61;0;0;0;65847;151;5;755\r\n");
        QTest::newRow("fraction with a comma") << figures(QDate(2026, 3, 8), {1, 2, 3, 4, 5, 6}, {10, 20, 30, 40, 50, 1}, 12.5) << QByteArray("2026-03-08;1;2;3;4;5;6;10;20;30;40;50;1;21;151;12,5;1887,5\r\n");
        QTest::newRow("cost rounded to 15 digits, no binary noise") << figures(QDate(2026, 3, 9), {0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}, 0.1) << QByteArray("2026-03-09;0;0;0;0;0;0;3;0;0;0;0;0;0;3;0,1;0,3\r\n");
        QTest::newRow("no tariff leaves tariff and cost empty") << figures(QDate(2026, 3, 10), {1, 0, 0, 0, 0, 0}, {7, 0, 0, 0, 0, 0}, std::nullopt) << QByteArray("2026-03-10;1;0;0;0;0;0;7;0;0;0;0;0;1;7;;\r\n");
        QTest::newRow("a tariff that is not a number counts as none") << figures(QDate(2026, 3, 11), {}, {}, std::numeric_limits<double>::quiet_NaN()) << QByteArray("2026-03-11;0;0;0;0;0;0;0;0;0;0;0;0;0;0;;\r\n");
        QTest::newRow("several segments: sums beyond 16 bits, large cost without exponent") << figures(QDate(2026, 12, 31), {131070, 131070, 131070, 131070, 131070, 131070}, {131070, 131070, 131070, 131070, 131070, 131070}, 1e12) << QByteArray("2026-12-31;131070;131070;131070;131070;131070;131070;131070;131070;131070;" "131070;131070;131070;786420;786420;1000000000000;786420000000000000\r\n");
        // clang-format on
    }
    void row() {
        QFETCH(DayFigures, day);
        QFETCH(QByteArray, expected);
        QCOMPARE(DayBook::row(day), expected);
    }

    void newBookHasBomHeaderAndRow() {
        DayBook book(folder()); // LOG does not exist yet
        QCOMPARE(book.path(), bookPath());
        QVERIFY(book.put(dayOf(7)));
        QCOMPARE(bookBytes(), bom + header + DayBook::row(dayOf(7)));
    }

    // Days arrive late, early and twice; the book stays one row per date, in date order.
    void rowsInDateOrderOnePerDate() {
        DayBook book(folder());
        QVERIFY(book.put(dayOf(7)));
        QVERIFY(book.put(dayOf(5)));     // before the first
        QVERIFY(book.put(dayOf(9)));     // after the last
        QVERIFY(book.put(dayOf(8)));     // between
        QVERIFY(book.put(dayOf(7, 40))); // the same day later on: replaced
        QVERIFY(book.put(dayOf(9, 41))); // the last row replaced
        QCOMPARE(bookBytes(), bom + header + DayBook::row(dayOf(5)) + DayBook::row(dayOf(7, 40)) +
                                  DayBook::row(dayOf(8)) + DayBook::row(dayOf(9, 41)));
    }

    // Rows the owner edited or added by hand stay as they are, whatever their form; a row without a
    // date does not move, and a last line saved without its line end gets one.
    void foreignRowsKeptByteForByte() {
        const QByteArray edited = "2026-03-04;12;0;0;0;0;0;5;0;0;0;0;0;12;5;5;25;checked by Ivan\r\n";
        const QByteArray note = "\"note; \"\"moved\"\" washer\";;\n"; // LF only, quoted
        const QByteArray lastNoEnd = "2026-03-20;1;1;1;1;1;1;0;0;0;0;0;0;6;0;;";
        writeBook(bom + header + edited + note + lastNoEnd);
        DayBook book(folder());
        QVERIFY(book.put(dayOf(6)));
        QVERIFY(book.put(dayOf(25)));
        QCOMPARE(bookBytes(), bom + header + edited + note + DayBook::row(dayOf(6)) + lastNoEnd + "\r\n" +
                                  DayBook::row(dayOf(25)));
    }

    // A spreadsheet may save the book without the byte-order mark, or with LF or CR line ends (the
    // latter for old Macs); it is still the book, kept up to date, and its lines stay as saved.
    void savedBySpreadsheetIsStillTheBook_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<QByteArray>("mark");
        // clang-format off
        QTest::newRow("LF") << QByteArray("\n") << bom;
        QTest::newRow("CR") << QByteArray("\r") << bom;
        QTest::newRow("CR without the mark") << QByteArray("\r") << QByteArray();
        QTest::newRow("CR LF without the mark") << QByteArray("\r\n") << QByteArray();
        // clang-format on
    }
    void savedBySpreadsheetIsStillTheBook() {
        QFETCH(QByteArray, lineEnd);
        QFETCH(QByteArray, mark);
        const auto saved = [&](const QByteArray& line) -> QByteArray { return line.chopped(2) + lineEnd; };
        writeBook(mark + saved(header));
        DayBook book(folder());
        QVERIFY(book.put(dayOf(7)));
        QCOMPARE(bookBytes(), mark + saved(header) + DayBook::row(dayOf(7)));
        writeBook(mark + saved(header) + saved(DayBook::row(dayOf(5))) + saved(DayBook::row(dayOf(9))));
        QVERIFY(book.put(dayOf(7)));
        QVERIFY(book.put(dayOf(9, 40)));
        QVERIFY(book.put(dayOf(9, 41)));
        QCOMPARE(bookBytes(), mark + saved(header) + saved(DayBook::row(dayOf(5))) + DayBook::row(dayOf(7)) +
                                  DayBook::row(dayOf(9, 41)));
    }

    // A note in quotes may hold line breaks, even a line that reads like a row: it is one record,
    // kept whole, and steers nothing. A quote that is never closed would swallow a row put after it
    // (and the row would be put again at every poll): rows go before it.
    void quotedNotesAreOneRecord() {
        const QByteArray note = "\"checked\r\n2026-03-07;9;9;9;9;9;9;9;9;9;9;9;9;54;54;;\r\nby Ivan\";;\r\n";
        writeBook(bom + header + DayBook::row(dayOf(5)) + note + DayBook::row(dayOf(9)));
        DayBook book(folder());
        QVERIFY(book.put(dayOf(7)));
        QCOMPARE(bookBytes(), bom + header + DayBook::row(dayOf(5)) + note + DayBook::row(dayOf(7)) +
                                  DayBook::row(dayOf(9)));

        const QByteArray open = "\"a note whose quote never ends\r\n2026-03-20;1\r\n";
        writeBook(bom + header + DayBook::row(dayOf(5)) + open);
        QVERIFY(book.put(dayOf(7)));
        QVERIFY(book.put(dayOf(7, 40)));
        QVERIFY(book.put(dayOf(25)));
        QCOMPARE(bookBytes(), bom + header + DayBook::row(dayOf(5)) + DayBook::row(dayOf(7, 40)) +
                                  DayBook::row(dayOf(25)) + open);
    }

    void notADayBookIsLeftAlone_data() {
        QTest::addColumn<QByteArray>("bytes");
        // clang-format off
        QTest::newRow("another header") << bom + QByteArray("date;cars\r\n2026-03-07;1\r\n");
        QTest::newRow("header with an extra column") << bom + header.chopped(2) + ";notes\r\n";
        QTest::newRow("comma separated") << QByteArray(header).replace(';', ',');
        QTest::newRow("bytes of something else") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
        // clang-format on
    }
    void notADayBookIsLeftAlone() {
        QFETCH(QByteArray, bytes);
        writeBook(bytes);
        QVERIFY(!DayBook(folder()).put(dayOf(7)));
        QCOMPARE(bookBytes(), bytes);
    }

    void refusedByTheFolder_data() {
        QTest::addColumn<QString>("obstacle"); // a file where a folder should be, or the reverse
        // clang-format off
        QTest::newRow("LOG is a file") << QStringLiteral("LOG");
        QTest::newRow("days.csv is a folder") << QStringLiteral("LOG/days.csv/");
        // clang-format on
    }
    void refusedByTheFolder() {
        QFETCH(QString, obstacle);
        if (obstacle.endsWith(u'/'))
            QVERIFY(QDir(folder()).mkpath(obstacle));
        else
            QVERIFY(writeFileAtomically(m_dir->filePath(obstacle), "x"));
        QVERIFY(!DayBook(folder()).put(dayOf(7)));
    }

    void invalidDateIsRefused() {
        QVERIFY(!DayBook(folder()).put(figures(QDate(), {}, {}, 5)));
        QVERIFY(!QFile::exists(bookPath()));
    }

    // The book as the owner's tools read it: Python's csv module with ";" and the BOM stripped.
    void pythonCsvReadsTheBook() {
        DayBook book(folder());
        QVERIFY(book.put(figures(QDate(2026, 3, 7), {12, 0, 300, 0, 0, 65535}, {90, 0, 61, 0, 0, 0}, 5)));
        QVERIFY(book.put(figures(QDate(2026, 3, 6), {1, 2, 3, 4, 5, 6}, {10, 20, 30, 40, 50, 1}, 12.5)));
        QVERIFY(book.put(figures(QDate(2026, 3, 8), {}, {}, std::nullopt)));
        const PythonRun py = runPython(QStringLiteral(R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    print(json.dumps(list(csv.reader(f, delimiter=';', strict=True))))
)"),
                                       {bookPath()});
        QVERIFY2(py.finished, py.err.constData());
        const QJsonArray rows = QJsonDocument::fromJson(py.out).array();
        QCOMPARE(rows.size(), 4);
        const auto fields = [&](int i) { return rows[i].toVariant().toStringList(); };
        QCOMPARE(fields(0).join(u';').toUtf8() + "\r\n", header);
        QCOMPARE(fields(1),
                 QString("2026-03-06;1;2;3;4;5;6;10;20;30;40;50;1;21;151;12,5;1887,5").split(u';'));
        QCOMPARE(fields(2),
                 QString("2026-03-07;12;0;300;0;0;65535;90;0;61;0;0;0;65847;151;5;755").split(u';'));
        QCOMPARE(fields(3), QString("2026-03-08;0;0;0;0;0;0;0;0;0;0;0;0;0;0;;").split(u';'));
    }
};

QTEST_GUILESS_MAIN(TestDayBook)
#include "test_day_book.moc"
