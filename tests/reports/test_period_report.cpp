// The period report: its 32 lines byte for byte, the day's file in LOG, and writes that cannot happen.
#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "reports/period_report.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// Checks PeriodReport against saved fixture files, byte for byte. Each test builds a report over a
// fresh temporary folder, with a clock that returns m_now, so the report's date-and-time line is
// fixed and the bytes written to LOG can be compared with a fixture. init sets the figures to the
// disconnected-converter state; showDecoded switches them to a decoded poll. So a comparison with
// period_report_decoded.txt needs both showDecoded and m_now at 18:42:07. The failure tests block
// LOG, with a plain file of that name or with read-only permissions, and check that write returns
// false.
class TestPeriodReport : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_now;
    ReportFigures m_figures;

    std::unique_ptr<PeriodReport> report() {
        // The lambda reads m_now on each call, so changing m_now after the report exists changes
        // the time of its next write; the replace and new-day tests rely on this.
        return std::make_unique<PeriodReport>(m_dir->path(), [this] { return m_now; });
    }
    QByteArray logFile(const QString& name) {
        QByteArray bytes;
        readWholeFile(m_dir->filePath(QStringLiteral("LOG/") + name), bytes);
        return bytes;
    }
    static QByteArray fixture(const char* name) {
        QByteArray bytes;
        // WASH_FIXTURES must expand to a string literal, because it is joined to "/" at compile
        // time inside QStringLiteral.
        readWholeFile(QStringLiteral(WASH_FIXTURES "/") + QLatin1String(name), bytes);
        return bytes;
    }
    void showDecoded() {
        m_figures.converterState = QStringLiteral("Конвертер подключен");
        m_figures.resetDate = QStringLiteral("07.03.20");
        m_figures.resetTime = QStringLiteral("09:05:30");
        m_figures.counted = true;
        // The cars sum to 17 and the minutes to 150, which is 2ч. 30м.; hoursFollowTheTotal swaps
        // the minutes but still expects 17 cars.
        m_figures.cars = {12, 0, 5, 0, 0, 0};
        m_figures.minutes = {90, 0, 60, 0, 0, 0};
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // A fresh ReportFigures keeps one test's showDecoded values from reaching the next test.
        m_figures = ReportFigures{};
        m_figures.converterState = QStringLiteral("Конвертер отключен");
        m_now = QDateTime(QDate(2020, 3, 7), QTime(9, 5, 0));
    }

    // Before any decoded poll: zero cars, empty minutes, empty reset date, empty parentheses.
    void startValuesMatchFixture() {
        const auto r = report();
        // The spy keeps each emission of written; below, the first argument of the first emission
        // is encoded and compared with the file.
        QSignalSpy written(r.get(), &PeriodReport::written);
        QVERIFY(r->write(QStringLiteral("07.03.20.txt"), m_figures));
        const QByteArray expected = fixture("period_report_start.txt");
        QVERIFY(!expected.isEmpty());
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), expected);
        // The window's report field holds the same lines without the final line end.
        QCOMPARE(cp1251::encode(written[0][0].toString()) + "\r\n", expected);
    }

    void decodedValuesMatchFixture() {
        showDecoded();
        m_now = QDateTime(QDate(2020, 3, 7), QTime(18, 42, 7));
        QVERIFY(report()->write(QStringLiteral("07.03.20.txt"), m_figures));
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_decoded.txt"));
    }

    // The hours follow the total they stand beside: under an hour there are none.
    void hoursFollowTheTotal_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("line");
        QTest::newRow("150 minutes") << 150 << "ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  150   (2ч. 30м.)";
        QTest::newRow("exactly an hour") << 60 << "ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  60   (1ч. 0м.)";
        QTest::newRow("18 after a reset") << 18 << "ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  18   ()";
        QTest::newRow("six full posts") << 6 * 65535 << "ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  393210   (6553ч. 30м.)";
    }
    void hoursFollowTheTotal() {
        QFETCH(int, minutes);
        showDecoded();
        // The total is spread over six posts with the remainder on the sixth, so the posts sum
        // exactly to minutes: 18 gives 3 five times and 3 on the sixth, and 393210 gives 65535 on
        // each post.
        const int share = minutes / 6;
        m_figures.minutes = {share, share, share, share, share, minutes - 5 * share};
        // Exactly 32 parts means the text joins its lines with CRLF and has no final line end; a
        // trailing CRLF would add an empty 33rd part.
        const QStringList lines = report()->text(m_figures).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 32);
        QTEST(lines[31], "line");
        QCOMPARE(lines[30], QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  17"));
    }

    void laterReportReplacesTheDaysFile() {
        const auto r = report();
        r->write(QStringLiteral("07.03.20.txt"), m_figures);
        showDecoded();
        m_now = QDateTime(QDate(2020, 3, 7), QTime(18, 42, 7));
        r->write(QStringLiteral("07.03.20.txt"), m_figures);
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_decoded.txt"));
        // A single file after two writes shows that the second write replaced the first and left
        // no copy or temporary file beside it.
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("LOG"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("07.03.20.txt")});
    }

    void newDayGoesToItsOwnFile() {
        const auto r = report();
        showDecoded();
        m_now = QDateTime(QDate(2020, 3, 7), QTime(18, 42, 7));
        r->write(QStringLiteral("07.03.20.txt"), m_figures);
        m_now = QDateTime(QDate(2020, 3, 8), QTime(0, 0, 21));
        r->write(QStringLiteral("08.03.20.txt"), m_figures);
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_decoded.txt"));
        // The first line comes from m_now, not from the figures' reset date, so the new day's file
        // starts with the 8th.
        QVERIFY(logFile(QStringLiteral("08.03.20.txt")).startsWith("08.03.20   00:00:21\r\n"));
    }

    // A LOG that cannot be a folder: nothing is written, the failure is told, the text still stands.
    void unwritableLogIsTold() {
        // A plain file named LOG takes the folder's place, so the report cannot create the folder.
        QFile blocker(m_dir->filePath(QStringLiteral("LOG")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto r = report();
        QVERIFY(!r->write(QStringLiteral("07.03.20.txt"), m_figures));
        QVERIFY(r->lastText().startsWith(QStringLiteral("07.03.20   09:05:00\r\n")));
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("LOG"))).isFile());
    }

    // A file that cannot be replaced keeps its old content; the next call tries again.
    void lockedFileKeepsOldReport() {
        // Root ignores the permissions set below, so the failing write would succeed.
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        const auto r = report();
        r->write(QStringLiteral("07.03.20.txt"), m_figures);
        const QString log = m_dir->filePath(QStringLiteral("LOG"));
        // With read and search kept but write removed, LOG's file can still be read while
        // replacing it fails.
        QFile::setPermissions(log, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        showDecoded();
        QVERIFY(!r->write(QStringLiteral("07.03.20.txt"), m_figures));
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_start.txt"));
        // Restoring write permission lets the same report object succeed, showing that the failed
        // write left nothing blocking the next one.
        QFile::setPermissions(log, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_now = QDateTime(QDate(2020, 3, 7), QTime(18, 42, 7));
        QVERIFY(r->write(QStringLiteral("07.03.20.txt"), m_figures));
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_decoded.txt"));
    }
};

QTEST_GUILESS_MAIN(TestPeriodReport)
#include "test_period_report.moc"
