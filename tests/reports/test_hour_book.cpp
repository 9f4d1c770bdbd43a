// The hour book LOG/hours-YYYY.csv: growth added to its day and hour in order, whatever order it
// comes in; the owner's lines and line ends kept; a file that is not the book set aside, never
// overwritten; a year per file.
#include "reports/hour_book.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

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

QByteArray bytesOf(const QString& path) {
    QByteArray b;
    readWholeFile(path, b);
    return b;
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
        QCOMPARE(bytesOf(book.path(2024)), kBook + "2024-02-28;23;0;0;0;0;0;4;0;0;0;0;0;20;4;20\r\n"
                                                   "2024-02-29;07;0;0;1;0;0;0;0;0;5;0;0;0;1;5\r\n"
                                                   "2024-02-29;09;3;0;0;0;0;0;20;0;0;0;0;0;3;20\r\n"
                                                   "2024-02-29;10;0;3;0;0;0;0;0;30;0;0;0;0;3;30\r\n");
        QCOMPARE(bytesOf(book.path(2025)), kBook + "2025-01-01;00;1;0;0;0;0;0;1;0;0;0;0;0;1;1\r\n");
        QCOMPARE(HourBook::rows(bytesOf(book.path(2024))).size(), 4);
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
        QCOMPARE(bytesOf(book.path(2024)),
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
        QCOMPARE(bytesOf(book.path(2024) + QStringLiteral(".old")), foreign);
        QCOMPARE(bytesOf(book.path(2024)), kBook + "2024-03-01;09;1;0;0;0;0;0;3;0;0;0;0;0;1;3\r\n");
    }
};

QTEST_GUILESS_MAIN(TestHourBook)
#include "test_hour_book.moc"
