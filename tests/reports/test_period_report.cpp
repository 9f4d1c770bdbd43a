// The period report: its 32 lines byte for byte, the day's file in LOG, and writes that cannot happen.
#include "atomic_file.h"
#include "cp1251.h"
#include "period_report.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

class TestPeriodReport : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WindowModel> m_model;
    QDateTime m_now;

    PeriodReport report() {
        return PeriodReport(*m_model, m_dir->path(), [this] { return m_now; });
    }
    QByteArray logFile(const QString& name) {
        QByteArray bytes;
        readWholeFile(m_dir->filePath(QStringLiteral("LOG/") + name), bytes);
        return bytes;
    }
    static QByteArray fixture(const char* name) {
        QByteArray bytes;
        readWholeFile(QStringLiteral(WASH_FIXTURES "/") + QLatin1String(name), bytes);
        return bytes;
    }
    void showDecoded() {
        m_model->setPanel(4, texts::connected);
        m_model->setText(Ctl::dannies(1), QStringLiteral("07.03.20"));
        m_model->setText(Ctl::dannies(2), QStringLiteral("09:05:30"));
        const int cars[6] = {12, 0, 5, 0, 0, 0};
        const int minutes[6] = {90, 0, 60, 0, 0, 0};
        for (int p = 0; p < 6; ++p) {
            m_model->setText(Ctl::posts(p), QString::number(cars[p]));
            m_model->setText(Ctl::ttDd(13 + p), QString::number(minutes[p]));
        }
        m_model->setText(Ctl::labS(24), QStringLiteral("2ч. 30м."));
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_model = std::make_unique<WindowModel>();
        m_now = QDateTime(QDate(2020, 3, 7), QTime(9, 5, 0));
    }

    // Before any decoded poll: zero cars, empty minutes, empty reset date, empty parentheses.
    void startValuesMatchFixture() {
        report().write(QStringLiteral("07.03.20.txt"));
        const QByteArray expected = fixture("period_report_start.txt");
        QVERIFY(!expected.isEmpty());
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), expected);
        // Text3 holds the same lines without the final line end.
        QCOMPARE(cp1251::encode(m_model->text(Ctl::text3())) + "\r\n", expected);
    }

    void decodedValuesMatchFixture() {
        showDecoded();
        m_now = QDateTime(QDate(2020, 3, 7), QTime(18, 42, 7));
        report().write(QStringLiteral("07.03.20.txt"));
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_decoded.txt"));
    }

    // Totals are summed from what the window shows, not taken from the total labels.
    void totalsAreSummedAfresh() {
        showDecoded();
        m_model->setText(Ctl::posts(1), QStringLiteral("abc"));
        m_model->setText(Ctl::posts(5), QStringLiteral("65535"));
        m_model->setText(Ctl::labS(20), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  999"));
        const QStringList lines = report().text().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 32);
        QCOMPARE(lines[11], QStringLiteral("Количество авто: abc"));
        QCOMPARE(lines[30], QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  65552"));
        QCOMPARE(lines[31], QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  150   (2ч. 30м.)"));
    }

    void laterReportReplacesTheDaysFile() {
        PeriodReport r = report();
        r.write(QStringLiteral("07.03.20.txt"));
        showDecoded();
        m_now = QDateTime(QDate(2020, 3, 7), QTime(18, 42, 7));
        r.write(QStringLiteral("07.03.20.txt"));
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_decoded.txt"));
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("LOG"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("07.03.20.txt")});
    }

    void newDayGoesToItsOwnFile() {
        PeriodReport r = report();
        showDecoded();
        m_now = QDateTime(QDate(2020, 3, 7), QTime(18, 42, 7));
        r.write(QStringLiteral("07.03.20.txt"));
        m_now = QDateTime(QDate(2020, 3, 8), QTime(0, 0, 21));
        r.write(QStringLiteral("08.03.20.txt"));
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_decoded.txt"));
        QVERIFY(logFile(QStringLiteral("08.03.20.txt")).startsWith("08.03.20   00:00:21\r\n"));
    }

    // A LOG that cannot be a folder: nothing is written, nothing is thrown, Text3 still shows the report.
    void unwritableLogIsSkippedSilently() {
        QFile blocker(m_dir->filePath(QStringLiteral("LOG")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        report().write(QStringLiteral("07.03.20.txt"));
        QVERIFY(m_model->text(Ctl::text3()).startsWith(QStringLiteral("07.03.20   09:05:00\r\n")));
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("LOG"))).isFile());
    }

    // A file that cannot be replaced keeps its old content; the next call tries again.
    void lockedFileKeepsOldReport() {
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        PeriodReport r = report();
        r.write(QStringLiteral("07.03.20.txt"));
        const QString log = m_dir->filePath(QStringLiteral("LOG"));
        QFile::setPermissions(log, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        showDecoded();
        r.write(QStringLiteral("07.03.20.txt"));
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_start.txt"));
        QFile::setPermissions(log, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_now = QDateTime(QDate(2020, 3, 7), QTime(18, 42, 7));
        r.write(QStringLiteral("07.03.20.txt"));
        QCOMPARE(logFile(QStringLiteral("07.03.20.txt")), fixture("period_report_decoded.txt"));
    }
};

QTEST_GUILESS_MAIN(TestPeriodReport)
#include "test_period_report.moc"
