// The outbox: messages in the order they were put, one file each, surviving a new instance (a
// restart), bounded to the newest 500 with the count dropped kept until said.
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

    void aDamagedFileIsSetAside() {
        QTemporaryDir dir;
        Outbox box(dir.path());
        QVERIFY(box.put(alert(1)));
        QVERIFY(box.put(alert(2)));
        QFile damaged(QDir(dir.path()).filePath(box.names().first()));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("half a hea");
        damaged.close();
        QCOMPARE(box.oldest()->alert.subject, alert(2).subject);
        QCOMPARE(box.size(), 1);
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
