// The outbox: messages in the order they were put, one file each, surviving a new instance (a
// restart), bounded to the newest 500 with the count dropped kept until said; what is read back is
// checked, and a file that cannot be used is set aside and reported once.
#include "alerts/outbox.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {
Alert alert(int n) {
    Alert a;
    a.at = QDateTime(QDate(2026, 3, 7), QTime(10, 0, 0), QTimeZone(3 * 3600)).addSecs(n);
    a.subject = QStringLiteral("s1: сообщение %1").arg(n);
    a.text = QStringLiteral("Мойка s1\nстрока %1\n\nпосле пустой строки").arg(n);
    return a;
}
} // namespace

class TestOutbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsOrderAndSurvivesANewInstance() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("alerts/outbox/mail"));
        {
            Outbox box(folder);
            QVERIFY(!box.oldest());
            for (int n = 1; n <= 3; ++n)
                QVERIFY(box.put(alert(n)));
        }
        Outbox box(folder);
        QCOMPARE(box.size(), 3);
        auto first = box.oldest();
        QVERIFY(first);
        QCOMPARE(first->alert.subject, alert(1).subject);
        QCOMPARE(first->alert.text, alert(1).text);
        QCOMPARE(first->alert.at, alert(1).at);
        QCOMPARE(first->alert.at.offsetFromUtc(), 3 * 3600);
        // The id stays the same at every reading: a retried mail keeps its Message-ID.
        QCOMPARE(box.oldest()->id, first->id);
        QVERIFY(box.remove(first->name));
        QCOMPARE(box.oldest()->alert.subject, alert(2).subject);
        QVERIFY(box.put(alert(4)));
        QCOMPARE(box.names().size(), 3);
        QCOMPARE(box.oldest()->alert.subject, alert(2).subject);
    }

    // A message file that is not one of ours in every part (a header that would put a second line
    // into the mail, a time without its offset, bytes that are not UTF-8, a file of any size) is
    // never sent: it is set aside as *.bad, reported once, and the queue goes on.
    void aFileThatIsNoMessageIsSetAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray id = "Id: 0f8fad5b-d9cb-469f-a165-70867728950e\n";
        const QByteArray time = "Time: 2026-03-07T10:00:00+03:00\n";
        const QByteArray subject = "Subject: s1: test\n";
        // clang-format off
        QTest::newRow("half a header") << QByteArray("half a hea");
        QTest::newRow("an Id that is no UUID") << "Id: x\rBcc: someone@else.example\n" + time + subject + "\ntext";
        QTest::newRow("an Id given twice") << id + id + time + subject + "\ntext";
        QTest::newRow("no Id") << time + subject + "\ntext";
        QTest::newRow("a time without its offset") << id + "Time: 2026-03-07T10:00:00\n" + subject + "\ntext";
        QTest::newRow("a day that is none") << id + "Time: 2026-02-30T10:00:00+03:00\n" + subject + "\ntext";
        QTest::newRow("a control character in the subject") << id + time + "Subject: a\x01" "b\n\ntext";
        QTest::newRow("a subject longer than a header line") << id + time + "Subject: " + QByteArray(1000, 's') + "\n\ntext";
        QTest::newRow("a text that is not UTF-8") << id + time + subject + "\ntext \xff\xfe";
        QTest::newRow("a NUL in the text") << id + time + subject + "\ntext " + QByteArray(1, '\0');
        QTest::newRow("larger than any message") << id + time + subject + "\n" + QByteArray(Outbox::kMaxFileBytes, 'x');
        // clang-format on
    }
    void aFileThatIsNoMessageIsSetAside() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        Outbox box(dir.path());
        QStringList reports;
        box.setReport([&](const QString& problem) { reports << problem; });
        QVERIFY(box.put(alert(1)));
        QVERIFY(box.put(alert(2)));
        const QString bad = box.names().first();
        QFile damaged(QDir(dir.path()).filePath(bad));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
        damaged.close();
        QCOMPARE(box.oldest()->alert.subject, alert(2).subject);
        QCOMPARE(box.oldest()->alert.subject, alert(2).subject);
        QCOMPARE(box.size(), 1);
        QVERIFY(QFile::exists(QDir(dir.path()).filePath(bad + QStringLiteral(".bad"))));
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(bad), qPrintable(reports[0]));
    }

    // What the outbox writes it reads back, even a subject or text with characters a header or a
    // message cannot carry: they become blanks.
    void everyMessageReadsBack() {
        OutboxItem item;
        item.id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        item.alert = alert(1);
        item.alert.subject = QStringLiteral("s1:\r\nBcc: x\x01");
        item.alert.text = QStringLiteral("строка\r\nещё\x7f\tконец");
        const auto back = Outbox::decode(Outbox::encode(item));
        QVERIFY(back);
        QCOMPARE(back->id, item.id);
        QCOMPARE(back->alert.at, item.alert.at);
        QCOMPARE(back->alert.subject, QStringLiteral("s1:  Bcc: x "));
        QCOMPARE(back->alert.text, QStringLiteral("строка \nещё \tконец"));
    }

    // Only names of ten digits are the queue; when the last number has been used, the queue is
    // numbered again in its order rather than put out of order.
    void theQueueIsNumberedFilesOnly() {
        QTemporaryDir dir;
        Outbox box(dir.path());
        QVERIFY(box.put(alert(1)));
        const QString first = box.names().first();
        QVERIFY(QFile::rename(QDir(dir.path()).filePath(first), QDir(dir.path()).filePath("9999999999.msg")));
        QVERIFY(
            QFile::copy(QDir(dir.path()).filePath("9999999999.msg"), QDir(dir.path()).filePath("notes.msg")));
        QVERIFY(box.put(alert(2)));
        QCOMPARE(box.names(), QStringList({"0000000000.msg", "0000000001.msg"}));
        QCOMPARE(box.oldest()->alert.subject, alert(1).subject);
        QVERIFY(box.remove(box.oldest()->name));
        QCOMPARE(box.oldest()->alert.subject, alert(2).subject);
        QVERIFY(QFile::exists(QDir(dir.path()).filePath("notes.msg")));
    }

    // The count of dropped messages read back is a whole number within bounds, or it is reported,
    // set aside and counts 0: it goes into the text of a message.
    void aBadDroppedCountIsNotUsed_data() {
        QTest::addColumn<QByteArray>("bytes");
        // clang-format off
        QTest::newRow("words") << QByteArray("many\n");
        QTest::newRow("negative") << QByteArray("-5\n");
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999\n");
        QTest::newRow("beyond the bound") << QByteArray::number(Outbox::kMaxDropped + 1);
        QTest::newRow("two numbers") << QByteArray("12 13\n");
        QTest::newRow("a number and then a long file") << "7\n" + QByteArray(100, ' ');
        // clang-format on
    }
    void aBadDroppedCountIsNotUsed() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        Outbox box(dir.path());
        int reports = 0;
        box.setReport([&](const QString&) { ++reports; });
        QFile f(QDir(dir.path()).filePath(QStringLiteral("dropped")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QCOMPARE(box.dropped(), 0);
        QCOMPARE(box.dropped(), 0);
        QCOMPARE(reports, 1);
    }

    void keepsTheNewest500AndCountsTheDropped() {
        QTemporaryDir dir;
        Outbox box(dir.path());
        for (int n = 1; n <= Outbox::kKeep + 7; ++n)
            QVERIFY(box.put(alert(n)));
        QCOMPARE(box.size(), Outbox::kKeep);
        QCOMPARE(box.dropped(), 7);
        QCOMPARE(box.oldest()->alert.subject, alert(8).subject);
        // Counted on by a new instance, and cleared by what was said.
        Outbox again(dir.path());
        QCOMPARE(again.dropped(), 7);
        QVERIFY(again.put(alert(1000)));
        QCOMPARE(again.dropped(), 8);
        again.droppedSaid(8);
        QCOMPARE(again.dropped(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOutbox)
#include "test_outbox.moc"
