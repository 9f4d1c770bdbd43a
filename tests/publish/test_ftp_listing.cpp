// The listing reader on lines as real servers send them: the size check falls back on it when a
// server has no SIZE.
#include "publish/ftp_listing.h"

#include <QTest>

// parseFtpListingLine is checked on three kinds of listing line: Unix ls style, DOS style with
// month-day-year dates, and "fact=value;" lines followed by a blank and the name.
class TestFtpListing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives one line and the name, size and folder flag it must give; names keep inner
    // runs of blanks, and text after the date and time belongs to the name even when it looks like
    // a date.
    void entries_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("folder");
        QTest::newRow("unix, this year") << "-rw-r--r--   1 washer   washer       9000 Jan 31 10:00 wash.html"
                                         << "wash.html" << 9000LL << false;
        QTest::newRow("unix, older: year instead of time")
            << "-rw-r--r--   1 ftp      ftp         14000 Dec  1  2022 wash2s.html"
            << "wash2s.html" << 14000LL << false;
        QTest::newRow("unix without the group column")
            << "-rw-r--r--   1 washer       3000 Feb  3 09:15 mobile.html"
            << "mobile.html" << 3000LL << false;
        QTest::newRow("unix, numeric owner and group")
            << "-rw-r--r--    1 1001     1001            5 Mar 14 23:59 five.txt"
            << "five.txt" << 5LL << false;
        QTest::newRow("unix, name with blanks")
            << "-rw-r--r--   1 washer   washer        120 Jan 31 10:00 price list  2024.html"
            << "price list  2024.html" << 120LL << false;
        // Only the first date and time columns are read as the date; "Feb 02 12:00 notes" after
        // them is the whole name.
        QTest::newRow("unix, name that looks like a date")
            << "-rw-r--r--   1 washer   washer         42 Jan 31 10:00 Feb 02 12:00 notes"
            << "Feb 02 12:00 notes" << 42LL << false;
        QTest::newRow("unix folder") << "drwxr-xr-x   2 washer   washer       4096 Jan 31 10:00 site1"
                                     << "site1" << 4096LL << true;
        // For a link, the name is the text before " -> " and the size is that of the link line, 9.
        QTest::newRow("unix symbolic link")
            << "lrwxrwxrwx   1 washer   washer          9 Jan 31 10:00 index.html -> wash.html"
            << "index.html" << 9LL << false;
        // The "+" after the permission bits and the trailing CR LF must not end up in the name or
        // break the column count.
        QTest::newRow("unix with ACL mark and CR LF")
            << "-rw-r--r--+  1 washer   washer         77 Jan 31 10:00 acl.html\r\n"
            << "acl.html" << 77LL << false;
        QTest::newRow("unix, ISO date") << "-rw-r--r-- 1 washer washer 2048 2024-01-31 10:00 iso.html"
                                        << "iso.html" << 2048LL << false;
        // 5000000000 is above 4294967295, the largest 32-bit unsigned value, so the size has to be
        // kept in 64 bits.
        QTest::newRow("unix, size beyond 4 GiB")
            << "-rw-r--r--   1 washer   washer   5000000000 Jan 31 10:00 big.bin"
            << "big.bin" << 5000000000LL << false;
        // A month name that is not English still lets the name and size be read; dates() shows
        // that the date is then left invalid.
        QTest::newRow("unix, localised month")
            << "-rw-r--r--   1 washer   washer        321 янв 31 10:00 page.html"
            << "page.html" << 321LL << false;
        QTest::newRow("dos, 12-hour clock") << "01-31-24  10:00AM                 1234 wash.html"
                                            << "wash.html" << 1234LL << false;
        QTest::newRow("dos, four-digit year, afternoon")
            << "01-31-2024  03:15PM                 9000 mobile.html"
            << "mobile.html" << 9000LL << false;
        QTest::newRow("dos, 24-hour clock and blanks in the name")
            << "01-31-24  22:05                  55 my page.html"
            << "my page.html" << 55LL << false;
        // In a DOS line "<DIR>" stands where the size would be; the entry is a folder with size 0.
        QTest::newRow("dos folder") << "01-31-24  10:00AM       <DIR>          site1"
                                    << "site1" << 0LL << true;
        QTest::newRow("facts") << "type=file;size=9000;modify=20240131100000; wash.html"
                               << "wash.html" << 9000LL << false;
        // A folder given by facts needs no size fact and gets 0, while a file without one is
        // rejected in notEntries_data.
        QTest::newRow("facts folder") << "type=dir;modify=20240131100000; site 1"
                                      << "site 1" << 0LL << true;
    }
    void entries() {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, folder);
        const std::optional<FtpListingEntry> entry = parseFtpListingLine(line);
        QVERIFY(entry.has_value());
        QCOMPARE(entry->name, name);
        QCOMPARE(entry->size, size);
        QCOMPARE(entry->isDirectory, folder);
    }

    // The day of a line, by which temporary files left by a crashed run are known to be old.
    void dates_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("date");
        // Today is fixed at 1 March 2024 so that the year chosen for lines without one does not
        // depend on the day the test runs.
        const QDate march(2024, 3, 1);
        // clang-format off
        QTest::newRow("unix, clock: this year") << "-rw-r--r--   1 washer   washer   9000 Jan 31 10:00 a.html" << march << QDate(2024, 1, 31);
        // Dec 13 in 2024 would be far past today, so the line is placed in the year before, 2023.
        QTest::newRow("unix, clock: last year") << "-rw-r--r--   1 washer   washer   9000 Dec 13 08:47 a.html" << march << QDate(2023, 12, 13);
        // Mar 2 is one day after today and still stays in 2024, since the server's zone may
        // already be a day ahead.
        QTest::newRow("unix, clock: tomorrow in the server's zone") << "-rw-r--r--   1 washer   washer   9000 Mar  2 00:10 a.html" << march << QDate(2024, 3, 2);
        QTest::newRow("unix, year") << "-rw-r--r--   1 ftp      ftp     14000 Dec  1  2022 a.html" << march << QDate(2022, 12, 1);
        QTest::newRow("unix, ISO date") << "-rw-r--r-- 1 washer washer 2048 2024-01-31 10:00 a.html" << march << QDate(2024, 1, 31);
        // An unreadable month still gives an entry, but its date is an invalid QDate.
        QTest::newRow("unix, localised month: unknown") << "-rw-r--r--   1 washer   washer    321 янв 31 10:00 a.html" << march << QDate();
        // The two-digit year 24 is read as 2024.
        QTest::newRow("dos, two-digit year") << "01-31-24  10:00AM                 1234 a.html" << march << QDate(2024, 1, 31);
        QTest::newRow("dos, four-digit year") << "12-30-2023  03:15PM               9000 a.html" << march << QDate(2023, 12, 30);
        // The date comes from the modify fact, whose first eight digits are year, month and day:
        // 2024, 01, 31.
        QTest::newRow("facts") << "type=file;size=9000;modify=20240131100000; a.html" << march << QDate(2024, 1, 31);
        // clang-format on
    }
    void dates() {
        QFETCH(QString, line);
        QFETCH(QDate, today);
        QFETCH(QDate, date);
        // The second argument is the day from which missing years are worked out; entries() uses
        // the form without it.
        const std::optional<FtpListingEntry> entry = parseFtpListingLine(line, today);
        QVERIFY(entry.has_value());
        QCOMPARE(entry->name, QStringLiteral("a.html"));
        QCOMPARE(entry->date, date);
    }

    // Each of these lines must give no entry: blank lines, the "total" header, server replies, and
    // lines missing a name or a size.
    void notEntries_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        QTest::newRow("total") << "total 24";
        QTest::newRow("a server's message") << "550 No files found.";
        QTest::newRow("unix line cut before the name")
            << "-rw-r--r--   1 washer   washer   9000 Jan 31 10:00";
        QTest::newRow("unix line without a size") << "-rw-r--r--   1 washer   washer   Jan 31 10:00 x.html";
        QTest::newRow("dos line without a size") << "01-31-24  10:00AM  wash.html";
        QTest::newRow("facts without a size") << "type=file;modify=20240131100000; wash.html";
        // A link whose name before " -> " is empty has no usable name and is rejected.
        QTest::newRow("link with no name before its arrow")
            << "lrwxrwxrwx 1 u g 9 2024-01-31 10:00  -> wash.html";
    }
    void notEntries() {
        QFETCH(QString, line);
        QVERIFY(!parseFtpListingLine(line).has_value());
    }
};

QTEST_GUILESS_MAIN(TestFtpListing)
#include "test_ftp_listing.moc"
