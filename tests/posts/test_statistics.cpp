// Statistics: the day list from the LOG folder's file names and the day's car counts in stat.ini,
// written and read back checked.
#include "base/atomic_file.h"
#include "base/mod_ini.h"
#include "posts/statistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestStatistics : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    // A failed open counts as a failure of the running test, but the QVERIFY returns only from
    // this helper. The LOG folder is made even for an empty list, and each file is left empty
    // because only its name matters.
    void touchLog(const QStringList& names) {
        QDir().mkpath(m_dir->filePath(QStringLiteral("LOG")));
        for (const QString& n : names) {
            QFile f(m_dir->filePath(QStringLiteral("LOG/") + n));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    // Reads the raw bytes so that comparisons check the exact CRLF line ends, key order and
    // section order.
    QByteArray statIni() {
        QByteArray bytes;
        readWholeFile(m_dir->filePath(QStringLiteral("stat.ini")), bytes);
        return bytes;
    }
    // The array is value-initialised, so counts that are not given stay 0: cars({12, 0, 3}) gives
    // {12, 0, 3, 0, 0, 0}.
    static std::array<qint64, 6> cars(std::initializer_list<qint64> values) {
        std::array<qint64, 6> a{};
        std::copy(values.begin(), values.end(), a.begin());
        return a;
    }

private Q_SLOTS:
    // init() runs before every test function and every data row, so each one starts in an empty
    // folder. Replacing the pointer deletes the previous folder and its contents.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // In the new-year row the expected order is by date with the year first, not by name: 31.12.19
    // comes before 06.03.20 although its name sorts after it.
    void dayList_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("days");
        // clang-format off
        QTest::newRow("across a new year") << QStringList{"06.03.20.txt", "31.12.19.txt", "07.03.20.txt"} << QStringList{"31.12.19", "06.03.20", "07.03.20"};
        // A name that is no date is not dropped; it still gives an entry, in the form this row
        // expects.
        QTest::newRow("a name that is not a date") << QStringList{"notes.txt"} << QStringList{"no.te.st"};
        // A name with too few characters for a full key still yields an entry.
        QTest::newRow("a name too short for a key") << QStringList{"a.b"} << QStringList{"..ab"};
        // 'B' is below 'a' in ASCII, so a case-sensitive sort would put Bx first. The expected
        // order puts ax first.
        QTest::newRow("letters sort without regard to case") << QStringList{"xx.xx.Bx", "xx.xx.ax"} << QStringList{"xx.xx.ax", "xx.xx.Bx"};
        QTest::newRow("empty") << QStringList{} << QStringList{};
        // clang-format on
    }
    // The static overload takes the names directly and touches no folder.
    void dayList() {
        QFETCH(QStringList, files);
        QTEST(Statistics::dayList(files), "days");
    }

    // The three pairs come out in reverse, with the year first, so plain string order of the keys
    // is date order. A name that is not a date is turned round in the same way.
    void dayKeyTurnsTheDateRound() {
        QCOMPARE(Statistics::dayKey(QStringLiteral("07.03.20.txt")), QStringLiteral("200307"));
        QCOMPARE(Statistics::dayKey(QStringLiteral("notes.txt")), QStringLiteral("stteno"));
    }

    // notes.txt is listed last because its key starts with a letter, which sorts after every date
    // key that starts with a digit.
    void updateWritesListAndSection() {
        touchLog({"06.03.20.txt", "31.12.19.txt", "07.03.20.txt", "notes.txt"});
        Statistics stats(m_dir->path());
        QVERIFY(stats.update(QStringLiteral("07.03.20"), cars({12, 0, 3, 0, 0, 65535})));
        QCOMPARE(stats.dayList(), (QStringList{"31.12.19", "06.03.20", "07.03.20", "no.te.st"}));
        // Keys 1 to 6 are written in order with CRLF ends. No stat.ini existed before, so this is
        // the only section.
        QCOMPARE(statIni(), QByteArray("[07.03.20]\r\n1=12\r\n2=0\r\n3=3\r\n4=0\r\n5=0\r\n6=65535\r\n"));
    }

    void emptyLogStillWritesTheDay() {
        // With no names, touchLog still creates an empty LOG folder, and that is what separates
        // this case from missingLogChangesNothing.
        touchLog({});
        Statistics stats(m_dir->path());
        // The empty braced list value-initialises all six counts, so each is written as 0.
        QVERIFY(stats.update(QStringLiteral("07.03.20"), {}));
        QVERIFY(stats.dayList().isEmpty());
        QCOMPARE(statIni(), QByteArray("[07.03.20]\r\n1=0\r\n2=0\r\n3=0\r\n4=0\r\n5=0\r\n6=0\r\n"));
    }

    // A LOG folder that cannot be listed stops the update before anything changes.
    void missingLogChangesNothing() {
        // There is no touchLog here, so the LOG folder does not exist at all.
        Statistics stats(m_dir->path());
        // The return value is not checked; only the absence of any effect matters.
        stats.update(QStringLiteral("07.03.20"), cars({1}));
        QVERIFY(stats.dayList().isEmpty());
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("stat.ini"))));
    }

    // Later polls of the day rewrite its one section; other days stay as they were.
    void sameDayRewritesOneSection() {
        touchLog({"06.03.20.txt", "07.03.20.txt"});
        Statistics stats(m_dir->path());
        stats.update(QStringLiteral("06.03.20"), cars({1, 1, 1, 1, 1, 1}));
        stats.update(QStringLiteral("07.03.20"), cars({2}));
        // The second poll of 07.03.20 replaces all six keys of its section, so the 2 from the
        // first poll leaves no trace. 06.03.20 was written first and stays first.
        stats.update(QStringLiteral("07.03.20"), cars({5, 4, 0, 0, 0, 1}));
        QCOMPARE(statIni(), QByteArray("[06.03.20]\r\n1=1\r\n2=1\r\n3=1\r\n4=1\r\n5=1\r\n6=1\r\n"
                                       "[07.03.20]\r\n1=5\r\n2=4\r\n3=0\r\n4=0\r\n5=0\r\n6=1\r\n"));
    }

    // The six keys go in one rewrite of stat.ini; the result must be what six single writes give.
    void batchedKeysMatchOneByOne_data() {
        QTest::addColumn<QByteArray>("before");
        // clang-format off
        QTest::newRow("missing file") << QByteArray();
        // The target section comes after another one and already holds 1=9, which both ways of
        // writing must overwrite.
        QTest::newRow("section last") << QByteArray("[06.03.20]\r\n1=1\r\n[07.03.20]\r\n1=9\r\n");
        // Five keys are missing, and both ways must add them in the same places while keeping the
        // comment, the blank line and the following section.
        QTest::newRow("section in the middle, keys missing") << QByteArray("[07.03.20]\r\n2=5\r\n; note\r\n\r\n[08.03.20]\r\n1=1\r\n");
        // Blanks around the header and around a key, an unrelated key and LF-only line ends must
        // be handled alike by both ways.
        QTest::newRow("blanks, other case, LF only") << QByteArray("  [07.03.20]  \n 1 = 4 \nx=y\n");
        // A byte-order mark and a non-ASCII section name come before the target section.
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[\xD0\x94]\n1=2\n[07.03.20]\n6=7\n");
        // The last line has no line end, so whatever follows it must not run into "3=3".
        QTest::newRow("no final line end") << QByteArray("[07.03.20]\r\n3=3");
        // clang-format on
    }
    // The values are p*11 (11, 22, ... 66), so every key is new or changed. The files are compared
    // byte for byte, so untouched lines, key order and line ends must all agree.
    void batchedKeysMatchOneByOne() {
        QFETCH(QByteArray, before);
        const QString one = m_dir->filePath(QStringLiteral("one.ini"));
        const QString batch = m_dir->filePath(QStringLiteral("batch.ini"));
        if (!before.isNull()) {
            QVERIFY(writeFileAtomically(one, before));
            QVERIFY(writeFileAtomically(batch, before));
        }
        QList<std::pair<QString, QString>> counts;
        for (int p = 1; p <= 6; ++p) {
            counts.append({QString::number(p), QString::number(p * 11)});
            PutIniValue(one, QStringLiteral("07.03.20"), QString::number(p), QString::number(p * 11));
        }
        PutIniValues(batch, QStringLiteral("07.03.20"), counts);
        QByteArray a, b;
        QVERIFY(readWholeFile(one, a));
        QVERIFY(readWholeFile(batch, b));
        QCOMPARE(b, a);
    }

    // Sub-folders and hidden files are not period reports.
    void onlyOrdinaryFilesCount() {
        // The sub-folder's name looks like a day and the hidden file has a report's extension, yet
        // neither may appear in the list.
        touchLog({"07.03.20.txt", ".hidden.txt"});
        QDir().mkpath(m_dir->filePath(QStringLiteral("LOG/01.01.20")));
        Statistics stats(m_dir->path());
        stats.update(QStringLiteral("07.03.20"), {});
        QCOMPARE(stats.dayList(), QStringList{QStringLiteral("07.03.20")});
    }

    // The owner's records beside the reports are no days.
    void recordsAreNoDays() {
        // Of all these record names, the expected list keeps only one extra entry, ev.en.ts. The
        // others give no day.
        touchLog({"07.03.20.txt", "days.csv", "events-2020-03.csv", "events.csv", "months.csv",
                  "months.csv.old", "months.csv.old2", "hours-2020.csv", "hours-2020.csv.old"});
        Statistics stats(m_dir->path());
        // refreshDayList rebuilds the list without writing any day.
        stats.refreshDayList();
        QCOMPARE(stats.dayList(), (QStringList{"07.03.20", "ev.en.ts"}));
    }

    // What stat.ini holds is read back checked: a count is a whole number within bounds; anything
    // else counts 0, is never used, and is reported once at start-up.
    void storedCount_data() {
        QTest::addColumn<QString>("text");
        // -1 can serve as the refusal marker because no negative count is ever accepted.
        QTest::addColumn<qint64>("expected"); // -1: refused
        // clang-format off
        QTest::newRow("a count") << "65535" << qint64(65535);
        // Counts above 65535 are accepted, so the bound is not 16 bits.
        QTest::newRow("a day's segments past 16 bits") << "131070" << qint64(131070);
        QTest::newRow("blanks around") << " 12 " << qint64(12);
        QTest::newRow("zero") << "0" << qint64(0);
        // The bound itself is accepted, and the next row refuses one more.
        QTest::newRow("the bound") << QString::number(Statistics::kMaxStoredCount) << Statistics::kMaxStoredCount;
        QTest::newRow("past the bound") << QString::number(Statistics::kMaxStoredCount + 1) << qint64(-1);
        // This value is too large even for qint64, and it is refused rather than wrapped or
        // clamped.
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("a leading number") << "12abc" << qint64(-1);
        QTest::newRow("a fraction") << "2.5" << qint64(-1);
        QTest::newRow("an exponent") << "1e308" << qint64(-1);
        // These are digits in Unicode terms, but they are refused because they are not ASCII.
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662") << qint64(-1);
        // clang-format on
    }
    void storedCount() {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        // value_or(-1) turns a refusal into the column's -1.
        QCOMPARE(Statistics::storedCount(text).value_or(-1), expected);
    }

    void badStoredValuesAreReportedNotUsed() {
        touchLog({"06.03.20.txt", "07.03.20.txt"});
        // Three values are refused: 12abc, -1, and 99999999999, which by this expectation lies
        // above kMaxStoredCount. Keys 4 and 5 are merely absent, which is not a refusal.
        QVERIFY(writeFileAtomically(m_dir->filePath(QStringLiteral("stat.ini")),
                                    "[06.03.20]\r\n1=5\r\n2=12abc\r\n3=-1\r\n6=99999999999\r\n"
                                    "[07.03.20]\r\n1=7\r\n"));
        Statistics stats(m_dir->path());
        QSignalSpy refused(&stats, &Statistics::storedValueRefused);
        stats.refreshDayList();
        // One signal is sent per refused value, not one per file.
        QCOMPARE(refused.size(), 3);
        // Signals come in file order, and each text names the section and the raw line.
        QVERIFY(refused[0][0].toString().contains(QStringLiteral("[06.03.20] 2=12abc")));
        const QList<StoredDay> days = stats.storedDays();
        QCOMPARE(days.size(), 2);
        QCOMPARE(days[0].day, QStringLiteral("06.03.20"));
        // Refused keys and absent keys both read as 0, while 1=5 is kept.
        QCOMPARE(days[0].cars, cars({5, 0, 0, 0, 0, 0}));
        QCOMPARE(days[1].cars, cars({7}));
    }

    // A stat.ini far larger than years of days is not ours: neither read nor rewritten.
    void anOversizedStatIsLeftAlone() {
        touchLog({"07.03.20.txt"});
        const QString path = m_dir->filePath(QStringLiteral("stat.ini"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // resize grows the file to exactly one byte past the limit without writing any
            // content.
            QVERIFY(f.resize(Statistics::kMaxStatBytes + 1));
        }
        Statistics stats(m_dir->path());
        QSignalSpy refused(&stats, &Statistics::storedValueRefused);
        stats.refreshDayList();
        // The oversized file gives a single refusal and is not parsed.
        QCOMPARE(refused.size(), 1);
        // update refuses to rewrite it, and the size check below shows that the file was not
        // touched.
        QVERIFY(!stats.update(QStringLiteral("07.03.20"), cars({1})));
        QCOMPARE(QFileInfo(path).size(), Statistics::kMaxStatBytes + 1);
    }

    // A stat.ini that cannot be replaced is reported.
    void unwritableStatIsReported() {
        touchLog({"07.03.20.txt"});
        // A folder named stat.ini cannot be replaced by a file, so the rewrite must fail.
        QDir().mkpath(m_dir->filePath(QStringLiteral("stat.ini")));
        // A temporary Statistics is enough, since only the return value of update is checked.
        QVERIFY(!Statistics(m_dir->path()).update(QStringLiteral("07.03.20"), {}));
    }
};

// Starts a QCoreApplication without a GUI; QSignalSpy and queued signals need its event loop.
QTEST_GUILESS_MAIN(TestStatistics)
#include "test_statistics.moc"
