// The program killed outright (SIGKILL, a power cut as far as the files can tell) at many moments
// of its start-up, first poll and first page build. Expected: every file it replaces is whole
// afterwards, holding either its former or its new content, never a truncated one.
#include "support/ftp_test_server.h"
#include "support/sim_process.h"
#include "support/terminal_process.h"

#include <QRandomGenerator>

namespace {
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
int lines(const QByteArray& b) {
    return int(b.count("\r\n"));
}
} // namespace

class TestSigkill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyReplacedFileIsWholeAfterAKill() {
        TerminalProcess t;
        FtpTestServer ftp;
        SimProcess sim;
        const QString link = t.file(QStringLiteral("ttyKILL"));
        QVERIFY(sim.start(link, {QStringLiteral("--cars"), QStringLiteral("5,6,7,8,9,10")}));
        t.writeConfig(QStringLiteral("SERVER"), QStringLiteral("Name"), QStringLiteral("127.0.0.1"));
        t.writeConfig(QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("kill"));
        t.writeConfig(QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM3"));
        t.writeConfig(QStringLiteral("PORTS"), QStringLiteral("COM3"), link);
        t.writeConfig(QStringLiteral("FTP"), QStringLiteral("Port"), QString::number(ftp.port()));
        const QByteArray config = fileBytes(t.configIni());

        // Years of history make every rewrite of stat.ini long enough to be caught midway.
        QByteArray stat;
        QDir(t.folder()).mkpath(QStringLiteral("LOG"));
        const QDate first(2016, 1, 1);
        for (int d = 0; d < 3000; ++d) {
            const QByteArray day = first.addDays(d).toString(QStringLiteral("dd.MM.yy")).toLatin1();
            stat += "[" + day + "]\r\n1=1\r\n2=2\r\n3=3\r\n4=4\r\n5=5\r\n6=6\r\n";
            if (d % 10 == 0) {
                QFile log(t.file(QStringLiteral("LOG/") + QString::fromLatin1(day) + QStringLiteral(".txt")));
                QVERIFY(log.open(QIODevice::WriteOnly));
            }
        }
        QFile statFile(t.file(QStringLiteral("stat.ini")));
        QVERIFY(statFile.open(QIODevice::WriteOnly));
        statFile.write(stat);
        statFile.close();

        // The kill moments come from a seed that is printed, and taken back from WASHTERM_KILL_SEED to
        // replay a failure.
        bool given = false;
        const quint32 seed = quint32(qEnvironmentVariableIntValue("WASHTERM_KILL_SEED", &given));
        const quint32 used = given ? seed : QRandomGenerator::global()->generate();
        qInfo("kill moments from WASHTERM_KILL_SEED=%u", used);
        QRandomGenerator rng(used);
        for (int round = 0; round < 12; ++round) {
            t.start();
            // The moment itself is what is tested: any point of start-up, first poll and first upload.
            QTest::qWait(int(rng.bounded(50, 1200)));
            ::kill(pid_t(t.process().processId()), SIGKILL);
            QVERIFY(t.process().waitForFinished(5000));

            const QByteArray s = fileBytes(t.file(QStringLiteral("stat.ini")));
            QVERIFY2(s.startsWith(stat.left(4096)) && s.endsWith("\r\n"), "stat.ini lost its history");
            QVERIFY(s.contains(stat.right(64)));
            QVERIFY(lines(s) >= lines(stat));

            const QByteArray c = fileBytes(t.configIni());
            QVERIFY2(c.startsWith(config) || c == config, "config.ini lost lines");

            if (QFile::exists(t.todaysReport()))
                QCOMPARE(lines(fileBytes(t.todaysReport())), 32);
            if (QFile::exists(t.file(QStringLiteral("wash.html"))))
                QCOMPARE(lines(fileBytes(t.file(QStringLiteral("wash.html")))), 89);
            if (QFile::exists(t.file(QStringLiteral("mobile.html")))) {
                const QByteArray m = fileBytes(t.file(QStringLiteral("mobile.html")));
                QVERIFY(m.endsWith("</tbody></table>\r\n"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSigkill)
#include "test_sigkill.moc"
