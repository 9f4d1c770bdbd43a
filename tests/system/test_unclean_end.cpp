// The terminal killed outright and started again tells the owner once that it ended uncleanly,
// with the time of the killed run's last journal line; a clean end and start tell nothing. The real
// washterm against Debian's aiosmtpd.
#include "support/alert_test_servers.h"
#include "support/terminal_process.h"

#include <QDir>

class TestUncleanEnd : public QObject {
    Q_OBJECT

    static int outboxFiles(const TerminalProcess& t) {
        return int(QDir(t.file(QStringLiteral("alerts/outbox/mail")))
                       .entryList({QStringLiteral("*.msg")}, QDir::Files)
                       .size());
    }

private Q_SLOTS:
    void aKilledTerminalSaysSoOnceAtItsNextStart() {
        TerminalProcess t;
        AlertTestServer smtp(QStringLiteral("smtp"), {});
        QVERIFY(smtp.isRunning());
        t.writeConfig(QStringLiteral("MAIL"), QStringLiteral("Host"), QStringLiteral("localhost"));
        t.writeConfig(QStringLiteral("MAIL"), QStringLiteral("Port"), QString::number(smtp.port()));
        t.writeConfig(QStringLiteral("MAIL"), QStringLiteral("TLS"), QStringLiteral("off"));
        t.writeConfig(QStringLiteral("MAIL"), QStringLiteral("To"), QStringLiteral("owner@wash.example"));

        // A clean end, a start, then a kill.
        t.start();
        QVERIFY(t.waitForStartUp());
        QVERIFY(t.stopWith(SIGTERM));
        t.start();
        QVERIFY(t.waitForStartUp());
        ::kill(pid_t(t.process().processId()), SIGKILL);
        QVERIFY(t.process().waitForFinished(5000));

        t.start();
        QVERIFY(t.waitForStartUp());
        QTRY_COMPARE_WITH_TIMEOUT(smtp.records().size(), 1, 15000);
        QTRY_COMPARE(outboxFiles(t), 0);
        const QString text = smtp.records()[0][u"text"].toString();
        QVERIFY2(text.contains(QStringLiteral("Терминал запущен после аварийного завершения")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Последняя запись журнала: ") +
                               QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))),
                 qPrintable(text));
        QVERIFY(t.stopWith(SIGTERM));

        // Clean again: the next start says nothing.
        t.start();
        QVERIFY(t.waitForStartUp());
        QVERIFY(t.stopWith(SIGTERM));
        QCOMPARE(outboxFiles(t), 0);
        QCOMPARE(smtp.records().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUncleanEnd)
#include "test_unclean_end.moc"
