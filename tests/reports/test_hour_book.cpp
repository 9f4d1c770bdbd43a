// The hour book LOG/hours-YYYY.csv: growth added to its day and hour in order, whatever order it
// comes in; the owner's lines and line ends kept; a file that is not the book set aside, never
// overwritten; a year per file. A growth at the book's end written in place behind its record: the
// same bytes as a whole rewrite, a tail torn by a power cut completed from the record, a torn record
// or a book changed since never applied.
#include "reports/hour_book.h"

#include "base/atomic_file.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

const QByteArray kBook = "\xEF\xBB\xBF"
                         "date;hour;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;minutes_3;"
                         "minutes_4;minutes_5;minutes_6;cars;minutes\r\n";

HourFigures growth(QDate day, int hour, qint64 cars, qint64 minutes, int post = 1) {
    HourFigures h{day, hour, {}, {}};
    h.cars[std::size_t(post - 1)] = cars;
    h.minutes[std::size_t(post - 1)] = minutes;
    return h;
}

// Twenty days of every hour from 2024-01-01: 480 rows, some 21 kB, more than add() reads of a
// book's end. The last row is 2024-01-20;23.
QByteArray bigBook() {
    QByteArray book = kBook;
    for (int d = 0; d < 20; ++d)
        for (int h = 0; h < 24; ++h) {
            HourFigures row{QDate(2024, 1, 1).addDays(d), h, {}, {}};
            for (int p = 0; p < 6; ++p) {
                row.cars[std::size_t(p)] = (d * 24 + h + p) % 4;
                row.minutes[std::size_t(p)] = row.cars[std::size_t(p)] * 7;
            }
            book += HourBook::row(row);
        }
    return book;
}

const QByteArray kSmallBook = kBook + "2024-03-01;08;1;0;0;0;0;0;9;0;0;0;0;0;1;9\r\n";

quint64 inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// The file's bytes replaced without replacing the file, as a write in place (or a power cut during
// one) leaves it.
void overwriteInPlace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(bytes), bytes.size());
    QVERIFY(file.resize(bytes.size()));
}

qsizetype commonPrefix(const QByteArray& a, const QByteArray& b) {
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

class TestHourBook : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // Each growth lands in its own day and hour; a second growth in an hour adds to its row; rows
    // stay in day and hour order; a new year starts its own file.
    void rowsInOrder() {
        HourBook book(m_dir->path());
        const QDate d(2024, 2, 29);
        QVERIFY(book.add(growth(d, 9, 2, 14)));
        QVERIFY(book.add(growth(d, 7, 1, 5, 3)));
        QVERIFY(book.add(growth(d, 9, 1, 6)));
        QVERIFY(book.add(growth(d.addDays(-1), 23, 4, 20, 6)));
        QVERIFY(book.add(growth(d, 10, 3, 30, 2)));
        QVERIFY(book.add(growth(QDate(2025, 1, 1), 0, 1, 1)));
        QCOMPARE(fileBytes(book.path(2024)), kBook + "2024-02-28;23;0;0;0;0;0;4;0;0;0;0;0;20;4;20\r\n"
                                                     "2024-02-29;07;0;0;1;0;0;0;0;0;5;0;0;0;1;5\r\n"
                                                     "2024-02-29;09;3;0;0;0;0;0;20;0;0;0;0;0;3;20\r\n"
                                                     "2024-02-29;10;0;3;0;0;0;0;0;30;0;0;0;0;3;30\r\n");
        QCOMPARE(fileBytes(book.path(2025)), kBook + "2025-01-01;00;1;0;0;0;0;0;1;0;0;0;0;0;1;1\r\n");
        QCOMPARE(HourBook::rows(fileBytes(book.path(2024))).size(), 4);
    }

    // A book saved by a spreadsheet with LF line ends and a note of the owner's: both kept as they
    // were; only the hour's row changes.
    void ownersLinesKept() {
        HourBook book(m_dir->path());
        QDir().mkpath(m_dir->filePath(QStringLiteral("LOG")));
        QByteArray lf = kBook;
        lf.replace("\r\n", "\n");
        lf += "2024-03-01;08;1;0;0;0;0;0;9;0;0;0;0;0;1;9\nthe pump was "
              "out\n2024-03-01;11;1;0;0;0;0;0;4;0;0;0;0;0;1;4\n";
        QVERIFY(writeFileAtomically(book.path(2024), lf));
        QVERIFY(book.add(growth(QDate(2024, 3, 1), 8, 2, 10)));
        QVERIFY(book.add(growth(QDate(2024, 3, 1), 9, 1, 3)));
        QCOMPARE(fileBytes(book.path(2024)),
                 QByteArray(kBook).replace("\r\n", "\n") +
                     "2024-03-01;08;3;0;0;0;0;0;19;0;0;0;0;0;3;19\r\nthe pump was out\n"
                     "2024-03-01;09;1;0;0;0;0;0;3;0;0;0;0;0;1;3\r\n"
                     "2024-03-01;11;1;0;0;0;0;0;4;0;0;0;0;0;1;4\n");
    }

    // Somebody else's file where the book belongs is renamed beside it and kept byte for byte.
    void foreignFileSetAside() {
        HourBook book(m_dir->path());
        QDir().mkpath(m_dir->filePath(QStringLiteral("LOG")));
        const QByteArray foreign = "hour;visitors\r\n9;12\r\n";
        QVERIFY(writeFileAtomically(book.path(2024), foreign));
        QVERIFY(book.add(growth(QDate(2024, 3, 1), 9, 1, 3)));
        QCOMPARE(fileBytes(book.path(2024) + QStringLiteral(".old")), foreign);
        QCOMPARE(fileBytes(book.path(2024)), kBook + "2024-03-01;09;1;0;0;0;0;0;3;0;0;0;0;0;1;3\r\n");
    }

    // A growth at the book's end (its last row, a row after it) is written in place; any other
    // change replaces the file. Either way the bytes are exactly those of withGrowth().
    void tailBytesAsWholeRewrite_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<qint64>("cars");
        QTest::addColumn<bool>("inPlace");
        const QByteArray big = bigBook();
        const QDate last(2024, 1, 20);
        const QDate march(2024, 3, 1);
        const QByteArray note = "the pump was out\r\n";
        // Ten days of rows, then a later row, then more of the owner's lines than add() reads of the
        // end: the new row belongs before that later row, far from the end.
        QByteArray notes = bigBook().first(kBook.size() + 240 * 43);
        notes.truncate(notes.lastIndexOf('\n') + 1);
        notes += "2024-02-01;00;1;0;0;0;0;0;5;0;0;0;0;0;1;5\r\n";
        for (int i = 0; i < 400; ++i)
            notes += "a note of the owner's, line " + QByteArray::number(i) + "\r\n";
        QByteArray lf = kSmallBook;
        lf.replace("\r\n", "\n");
        QTest::newRow("last row grows") << big << last << 23 << qint64(2) << true;
        QTest::newRow("a row after the last") << big << last.addDays(1) << 0 << qint64(1) << true;
        QTest::newRow("last row below zero") << big << last << 23 << qint64(-1000) << true;
        QTest::newRow("last row grows, small book") << kSmallBook << march << 8 << qint64(2) << true;
        QTest::newRow("a row after the last, small book") << kSmallBook << march << 9 << qint64(1) << true;
        QTest::newRow("last row without a line end")
            << kSmallBook.chopped(2) << march << 9 << qint64(1) << true;
        QTest::newRow("LF line ends") << lf << march << 8 << qint64(1) << true;
        QTest::newRow("a header alone") << kBook << march << 9 << qint64(1) << true;
        QTest::newRow("an hour before the last row")
            << kSmallBook + "2024-03-01;11;1;0;0;0;0;0;4;0;0;0;0;0;1;4\r\n"
            << march << 9 << qint64(1) << true;
        QTest::newRow("a row after the owner's line") << kSmallBook + note << march << 9 << qint64(1) << true;
        QTest::newRow("the row before the owner's line")
            << kSmallBook + note << march << 8 << qint64(1) << false;
        QTest::newRow("an earlier row") << big << last << 22 << qint64(1) << false;
        QTest::newRow("a row far back") << big << QDate(2024, 1, 2) << 5 << qint64(1) << false;
        QTest::newRow("before a later row behind long notes")
            << notes << QDate(2024, 1, 15) << 0 << qint64(1) << false;
        QTest::newRow("no book yet") << QByteArray() << march << 9 << qint64(1) << false;
    }
    void tailBytesAsWholeRewrite() {
        QFETCH(QByteArray, start);
        QFETCH(QDate, day);
        QFETCH(int, hour);
        QFETCH(qint64, cars);
        QFETCH(bool, inPlace);
        HourBook book(m_dir->path());
        const QString file = book.path(2024);
        QDir().mkpath(QFileInfo(file).path());
        if (!start.isEmpty())
            QVERIFY(writeFileAtomically(file, start));
        const quint64 before = inodeOf(file);
        const HourFigures g = growth(day, hour, cars, cars * 5, 2);
        QVERIFY(book.add(g));
        QCOMPARE(fileBytes(file), HourBook::withGrowth(start, g).value());
        QCOMPARE(book.read(2024), fileBytes(file));
        if (!start.isEmpty())
            QCOMPARE(inodeOf(file) == before, inPlace);
    }

    // A power cut while the tail was written leaves the book with the new tail in part (or not at
    // all): a reader takes the book as its record completes it, and the next add() writes it whole
    // first.
    void tornTailMended_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<qint64>("cars");
        QTest::addColumn<QString>("damage");
        const QByteArray big = bigBook();
        const QDate last(2024, 1, 20);
        QTest::newRow("new row not written yet") << big << last.addDays(1) << 0 << qint64(1) << "unwritten";
        QTest::newRow("new row cut short") << big << last.addDays(1) << 0 << qint64(1) << "cut";
        QTest::newRow("new row in zeros") << big << last.addDays(1) << 0 << qint64(1) << "zeros";
        QTest::newRow("last row not written yet") << big << last << 23 << qint64(1) << "unwritten";
        QTest::newRow("last row half written") << big << last << 23 << qint64(1) << "half";
        QTest::newRow("last row in zeros") << big << last << 23 << qint64(1) << "zeros";
        QTest::newRow("longer last row at the old length")
            << big << last << 23 << qint64(1000) << "oldLength";
        QTest::newRow("small book's new row cut short")
            << kSmallBook << QDate(2024, 3, 1) << 9 << qint64(1) << "cut";
    }
    void tornTailMended() {
        QFETCH(QByteArray, start);
        QFETCH(QDate, day);
        QFETCH(int, hour);
        QFETCH(qint64, cars);
        QFETCH(QString, damage);
        HourBook book(m_dir->path());
        const QString file = book.path(2024);
        QDir().mkpath(QFileInfo(file).path());
        QVERIFY(writeFileAtomically(file, start));
        QVERIFY(book.add(growth(day, hour, cars, 7)));
        const QByteArray written = fileBytes(file);
        const qsizetype at = commonPrefix(start, written);
        const qsizetype middle = at + (written.size() - at) / 2;
        QByteArray torn;
        if (damage == u"unwritten")
            torn = start;
        else if (damage == u"cut")
            torn = written.first(middle);
        else if (damage == u"zeros")
            torn = written.first(at) + QByteArray(written.size() - at, '\0');
        else if (damage == u"half")
            torn = written.first(middle) + start.mid(middle);
        else
            torn = written.first(start.size());
        QVERIFY(torn != written);
        overwriteInPlace(file, torn);
        QCOMPARE(book.read(2024), written);
        QCOMPARE(fileBytes(file), torn);
        const HourFigures next = growth(day.addDays(1), 5, 1, 3, 4);
        QVERIFY(book.add(next));
        QCOMPARE(fileBytes(file), HourBook::withGrowth(written, next).value());
    }

    // A record that a power cut broke off is never applied: the book was not touched yet.
    void tornRecordIgnored_data() {
        QTest::addColumn<QString>("tear");
        QTest::newRow("cut in half") << "cut";
        QTest::newRow("a byte changed") << "byte";
        QTest::newRow("half over the record before") << "over";
    }
    void tornRecordIgnored() {
        QFETCH(QString, tear);
        HourBook book(m_dir->path());
        const QString file = book.path(2024);
        QDir().mkpath(QFileInfo(file).path());
        QVERIFY(writeFileAtomically(file, bigBook()));
        QVERIFY(book.add(growth(QDate(2024, 1, 20), 23, 1000, 7000)));
        const QByteArray before = fileBytes(file);
        const QByteArray earlierRecord = fileBytes(book.tailRecordPath(2024));
        QVERIFY(book.add(growth(QDate(2024, 1, 20), 23, 1, 7)));
        QByteArray record = fileBytes(book.tailRecordPath(2024));
        const qsizetype half = record.size() / 2;
        if (tear == u"cut")
            record.truncate(half);
        else if (tear == u"byte")
            record[half] = char(record[half] ^ 1);
        else
            record = record.first(half) + earlierRecord.mid(half);
        overwriteInPlace(book.tailRecordPath(2024), record);
        overwriteInPlace(file, before);
        QCOMPARE(book.read(2024), before);
        const HourFigures next = growth(QDate(2024, 1, 21), 0, 1, 3);
        QVERIFY(book.add(next));
        QCOMPARE(fileBytes(file), HourBook::withGrowth(before, next).value());
    }

    // A book that someone changed or replaced after the last tail write is never written over from
    // that write's record, even where it looks like the book before it.
    void changedBookKeptFromRecord_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("newRow"); // the last write added a row, or made the last one grow
        QTest::newRow("replaced by the book before") << "replaced" << true;
        QTest::newRow("a line appended in place") << "appended" << true;
        QTest::newRow("a row before the tail edited in place") << "prefix" << true;
        QTest::newRow("the new row edited in place") << "tail" << true;
        QTest::newRow("the last row cut short in place") << "cut" << false;
        QTest::newRow("removed") << "removed" << true;
    }
    void changedBookKeptFromRecord() {
        QFETCH(QString, change);
        QFETCH(bool, newRow);
        HourBook book(m_dir->path());
        const QString file = book.path(2024);
        QDir().mkpath(QFileInfo(file).path());
        const QByteArray start = bigBook();
        QVERIFY(writeFileAtomically(file, start));
        QVERIFY(
            book.add(newRow ? growth(QDate(2024, 1, 21), 0, 3, 21) : growth(QDate(2024, 1, 20), 23, 3, 21)));
        const QByteArray written = fileBytes(file);
        QByteArray changed;
        if (change == u"replaced") {
            changed = start;
            QVERIFY(writeFileAtomically(file, changed));
        } else if (change == u"appended") {
            changed = written + "counted again by hand\r\n";
            overwriteInPlace(file, changed);
        } else if (change == u"prefix") {
            // The minutes of the book's last row before the new one: 9 where the bytes had another.
            changed = start;
            changed[changed.size() - 3] = changed[changed.size() - 3] == '9' ? '8' : '9';
            overwriteInPlace(file, changed);
        } else if (change == u"tail") {
            changed = written;
            changed.replace("2024-01-21;00;3;", "2024-01-21;00;5;");
            QVERIFY(changed != written);
            overwriteInPlace(file, changed);
        } else if (change == u"cut") {
            changed = written.first(written.lastIndexOf("2024-01-20;23;") + 5);
            overwriteInPlace(file, changed);
        } else {
            QVERIFY(QFile::remove(file));
        }
        QCOMPARE(book.read(2024), changed);
        const HourFigures next = growth(QDate(2024, 1, 21), 1, 1, 3);
        QVERIFY(book.add(next));
        QCOMPARE(fileBytes(file), HourBook::withGrowth(changed, next).value());
    }

    // The last poll of a year broke off by a power cut: its book is mended at the first growth of
    // the new year, whose own book it is not, and its record goes.
    void lastYearsTailMended() {
        HourBook book(m_dir->path());
        QDir().mkpath(m_dir->filePath(QStringLiteral("LOG")));
        const QByteArray start = kBook + "2025-12-31;22;1;0;0;0;0;0;9;0;0;0;0;0;1;9\r\n";
        QVERIFY(writeFileAtomically(book.path(2025), start));
        QVERIFY(book.add(growth(QDate(2025, 12, 31), 23, 2, 10)));
        const QByteArray written = fileBytes(book.path(2025));
        overwriteInPlace(book.path(2025), start);
        QVERIFY(book.add(growth(QDate(2026, 1, 1), 0, 1, 5)));
        QCOMPARE(fileBytes(book.path(2025)), written);
        QVERIFY(!QFile::exists(book.tailRecordPath(2025)));
        QCOMPARE(fileBytes(book.path(2026)), kBook + "2026-01-01;00;1;0;0;0;0;0;5;0;0;0;0;0;1;5\r\n");
    }

    // A disk that takes only part of the tail: add() fails with the book as it was, and the growth
    // it refused does not come back later from its record.
    void refusedTailLeavesBook() {
        HourBook book(m_dir->path());
        const QString file = book.path(2024);
        QDir().mkpath(QFileInfo(file).path());
        const QByteArray start = bigBook();
        QVERIFY(writeFileAtomically(file, start));
        {
            FileSizeLimit full(quint64(start.size()) + 10); // room for a part of the new row only
            QVERIFY(full.ok());
            QVERIFY(!book.add(growth(QDate(2024, 1, 21), 0, 1, 5)));
        }
        QCOMPARE(fileBytes(file), start);
        QCOMPARE(book.read(2024), start);
        const HourFigures next = growth(QDate(2024, 1, 21), 1, 2, 6);
        QVERIFY(book.add(next));
        QCOMPARE(fileBytes(file), HourBook::withGrowth(start, next).value());
    }
};

QTEST_GUILESS_MAIN(TestHourBook)
#include "test_hour_book.moc"
