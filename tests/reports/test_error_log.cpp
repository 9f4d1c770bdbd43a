// ErrHandler and Err_Handl: the message, the records in ErrorLog.txt, a log that cannot be written or
// that the disk takes only part of, and a lasting fault that is news when it begins and ends.
#include "base/cp1251.h"
#include "reports/error_log.h"
#include "support/file_size_limit.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestErrorLog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QDateTime m_now{QDate(2020, 3, 7), QTime(9, 5, 0)};

    QByteArray logBytes() {
        QFile f(m_dir.filePath(QStringLiteral("ErrorLog.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init() {
        QFile::remove(m_dir.filePath(QStringLiteral("ErrorLog.txt")));
        m_now = QDateTime(QDate(2020, 3, 7), QTime(9, 5, 0));
    }

    void recordsAppendInOrder() {
        int shown = 0;
        ErrorLog log(
            m_dir.path(), [&](const QString&, const QString&) { ++shown; }, [this] { return m_now; });
        log.ErrHandler(false, QStringLiteral("53"), QStringLiteral("Файл не найден"), QStringLiteral("Form2"),
                       QStringLiteral("formates"));
        log.Err_Handl(false, QStringLiteral("5"), QString(), QStringLiteral("M"), QStringLiteral("P"));
        QCOMPARE(shown, 0);
        QCOMPARE(logBytes(), QByteArray("#2020-03-07 09:05:00#,\"53\",\"") +
                                 cp1251::encode(u"Файл не найден") +
                                 "\",\"Form2\"\r\n"
                                 "#2020-03-07 09:05:00#,\"5\",\"\",\"M\",\"P\",\"WashTerm v3.3.0\"\r\n");
    }

    void quoteInsideTextIsWrittenAsIs() {
        ErrorLog log(m_dir.path(), {}, [this] { return m_now; });
        log.ErrHandler(false, {}, QStringLiteral("say \"hi\""), {}, {});
        QCOMPARE(logBytes(), QByteArray("#2020-03-07 09:05:00#,\"\",\"say \"hi\"\",\"\"\r\n"));
    }

    void messageShownWhenAsked() {
        QString title, text;
        ErrorLog log(
            m_dir.path(), [&](const QString& t, const QString& m) { title = t, text = m; },
            [this] { return m_now; });
        log.Err_Handl(true, QStringLiteral("11"), QStringLiteral("Деление на ноль"), QStringLiteral("modHex"),
                      QStringLiteral("HexToDec"));
        QCOMPARE(title, QStringLiteral("WashTerm - ОШИБКА!"));
        QCOMPARE(text,
                 QStringLiteral("Произошла ошибка: 11\r\nОписание: Деление на ноль\r\nМодуль: modHex\r\n"
                                "Функция: HexToDec"));
        QVERIFY(!logBytes().isEmpty()); // the record follows the box
    }

    void messageWithAllTextsEmpty() {
        QCOMPARE(ErrorLog::messageText({}, {}, {}, {}), QStringLiteral("Произошла ошибка: \r\n"));
    }

    // The program's own records: one line each, however the reason reads; a log nobody can write
    // is no failure of the caller's.
    void recordKeepsOneLine() {
        ErrorLog log(m_dir.path(), {}, [this] { return m_now; });
        QSignalSpy recorded(&log, &ErrorLog::recorded);
        log.record(QStringLiteral("publish"), QStringLiteral("upoads"), QStringLiteral("550 no\r\nsecond"));
        QCOMPARE(logBytes(),
                 QByteArray("#2020-03-07 09:05:00#,\"\",\"550 no  second\",\"publish\",\"upoads\","
                            "\"WashTerm v3.3.0\"\r\n"));
        QCOMPARE(recorded.size(), 1);
        // The window's sign is left out of the Windows-1251 file (the journal keeps it).
        log.record(QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("поле окна ⚙ «Настройки»"));
        QVERIFY(logBytes().endsWith(
            cp1251::encode(QStringLiteral("\"поле окна «Настройки»\",\"m\",\"p\",\"WashTerm v3.3.0\"\r\n"))));
        QCOMPARE(recorded.last().at(2).toString(), QStringLiteral("поле окна ⚙ «Настройки»"));
        ErrorLog nowhere(m_dir.filePath(QStringLiteral("no/such/folder")), {}, [this] { return m_now; });
        nowhere.record(QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("d"));
    }

    // Bounded: at its size the log moves aside (replacing an older one) and starts again.
    void logIsBounded() {
        const QString old = m_dir.filePath(QStringLiteral("ErrorLog.old.txt"));
        QFile::remove(old);
        {
            QFile f(m_dir.filePath(QStringLiteral("ErrorLog.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(QByteArray(ErrorLog::kMaxBytes, 'x')) == ErrorLog::kMaxBytes);
        }
        ErrorLog log(m_dir.path(), {}, [this] { return m_now; });
        log.record(QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("after"));
        QCOMPARE(QFileInfo(old).size(), ErrorLog::kMaxBytes);
        QVERIFY(logBytes().startsWith("#2020-03-07 09:05:00#"));
        QVERIFY(logBytes().size() < 200);
    }

    // A step that fails at every poll (stat.ini a folder): every failure is in the file, but the
    // journal hears of the fault when it begins and when it ends, not at every poll; each step
    // (module, procedure, subject) on its own.
    void aLastingFaultIsNewsTwice() {
        ErrorLog log(m_dir.path(), {}, [this] { return m_now; });
        QSignalSpy news(&log, &ErrorLog::recorded);
        const QString stat = QStringLiteral("Файл stat.ini не записан");
        const auto statOutcome = [&](bool ok) {
            log.recordOutcome(ok, QStringLiteral("posts"), QStringLiteral("Update_Stat"), stat);
        };
        statOutcome(true); // no fault: nothing
        for (int poll = 0; poll < 3; ++poll) {
            statOutcome(false);
            m_now = m_now.addSecs(60);
        }
        QVERIFY(log.failing(QStringLiteral("posts"), QStringLiteral("Update_Stat")));
        // Another page of the same procedure is a fault of its own.
        log.recordOutcome(false, QStringLiteral("web"), QStringLiteral("formates"), QStringLiteral("a"),
                          QStringLiteral("wash.html"));
        log.recordOutcome(true, QStringLiteral("web"), QStringLiteral("formates"), QStringLiteral("b"),
                          QStringLiteral("mobile.html"));
        QCOMPARE(news.size(), 2);
        QCOMPARE(news[0][2].toString(), stat);
        QCOMPARE(news[1][2].toString(), QStringLiteral("a"));
        statOutcome(true);
        statOutcome(true);
        QCOMPARE(news.size(), 3);
        QCOMPARE(news[2][0].toString(), QStringLiteral("posts"));
        QCOMPARE(news[2][2].toString(), QStringLiteral("Сбой устранён (длился 180 с, повторов 2): ") + stat);
        QVERIFY(!log.failing(QStringLiteral("posts"), QStringLiteral("Update_Stat")));
        // The file has every failure and the end: 3 + 1 (the page) + 1.
        QCOMPARE(logBytes().count("\r\n"), 5);
        // It comes back: news again.
        statOutcome(false);
        QCOMPARE(news.size(), 4);
        // A one-off record is news every time.
        log.record(QStringLiteral("posts"), QStringLiteral("DailySchedule"), QStringLiteral("skipped"));
        log.record(QStringLiteral("posts"), QStringLiteral("DailySchedule"), QStringLiteral("skipped"));
        QCOMPARE(news.size(), 6);
    }

    // The disk takes only part of a record: the log is cut back to where it was, so it never holds
    // half a record, and the journal still hears of it.
    void aFullDiskLeavesWholeRecords() {
        ErrorLog log(m_dir.path(), {}, [this] { return m_now; });
        QSignalSpy news(&log, &ErrorLog::recorded);
        log.record(QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("first"));
        const QByteArray before = logBytes();
        {
            FileSizeLimit full(before.size() + 10);
            QVERIFY(full.ok());
            log.record(QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("second"));
            QCOMPARE(logBytes(), before);
            QVERIFY_THROWS_EXCEPTION(ErrorLogWriteError,
                                     log.ErrHandler(false, {}, QStringLiteral("third"), {}, {}));
            QCOMPARE(logBytes(), before);
        }
        QCOMPARE(news.size(), 2);
        log.record(QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("fourth"));
        QCOMPARE(logBytes().count("\r\n"), 2);
    }

    void unwritableLogGoesBackToCaller() {
        ErrorLog log(m_dir.filePath(QStringLiteral("no/such/folder")), {}, [this] { return m_now; });
        QVERIFY_THROWS_EXCEPTION(ErrorLogWriteError, log.ErrHandler(false, {}, {}, {}, {}));
    }
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "test_error_log.moc"
