// The pages as a browser sees them: headless Chromium must honour the declared Windows-1251, show
// the Russian texts and escaped values as written, and find every table row.
#include "page_state.h"
#include "web/pages.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestWebBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rendersPage_data();
    void rendersPage();

private:
    QString m_chromium;
    QTemporaryDir m_dir;
};

void TestWebBrowser::initTestCase() {
    m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (m_chromium.isEmpty())
        QFAIL("chromium not found on PATH: install the Debian package \"chromium\" (apt-get install -y "
              "chromium)");
    QVERIFY(m_dir.isValid());
    QVERIFY(
        QFile::copy(QStringLiteral(WEB_FIXTURES "/stat.ini"), m_dir.filePath(QStringLiteral("stat.ini"))));

    PageData data = page_state::data(page_state::Poll::After);
    data.objectName = QStringLiteral("Мойка <Люкс> & Co ✓ 🚗");
    Pages(m_dir.path(), [] { return page_state::fixedNow; }).formates(data);
}

void TestWebBrowser::rendersPage_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cells");

    const QStringList common = {"<title>WEB Сервер КМЛ-9 </title>",
                                "Статус контроллера:", "Подключен контроллер A0",
                                "Статус конвертера:", "Конвертер подключен"};
    // Six post tables of two rows and four cells, and the totals table of two rows and three cells.
    // clang-format off
    QTest::newRow("wash.html") << pages::mainFile << common + QStringList{"Обновление страницы: &nbsp;07.03.2020&nbsp; &nbsp;09:05:00", "Название объекта: &nbsp;Мойка &lt;Люкс&gt; &amp; Co ✓ 🚗<", "ПОСТ 1<", "ПОСТ 6<", "Количество машин<", ">65535<", ">120 мин.<", "Общее количество машин:", ">65558<", ">276 мин.<", ">СТАТИСТИКА</a>"} << 14 << 6 * 4 + 3;
    // A header row and four days, eight cells each.
    QTest::newRow("wash2s.html") << pages::statisticsFile << common + QStringList{">Дата<", ">ПОСТ 1<", ">ПОСТ 6<", ">ВСЕГО<", ">05.03.20<", ">&lt;b&gt;<", ">65558<", ">СЕРВЕР</a>"} << 5 << 5 * 8;
    QTest::newRow("mobile.html") << pages::mobileFile << common + QStringList{"Дата обновления: 07.03.20  09:05:00", "<pre>  Дата </pre>", "<pre> Пост1 </pre>", "<pre> Всего </pre>", "<pre> 06.03.20 </pre>", "<pre>  21 </pre>"} << 5 << 5 * 8;
    // clang-format on
}

void TestWebBrowser::rendersPage() {
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(int, rows);
    QFETCH(int, cells);

    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    QProcess chromium;
    chromium.setProgram(m_chromium);
    chromium.setArguments({"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                           "--disable-background-networking", "--disable-component-update", "--disable-sync",
                           "--disable-dev-shm-usage", "--user-data-dir=" + profile.path(), "--dump-dom",
                           QUrl::fromLocalFile(m_dir.filePath(file)).toString()});
    chromium.start();
    QVERIFY2(chromium.waitForFinished(90000), "chromium did not finish within 90 s");
    const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
    QVERIFY2(chromium.exitStatus() == QProcess::NormalExit && chromium.exitCode() == 0,
             chromium.readAllStandardError().constData());

    for (const QString& t : texts)
        QVERIFY2(dom.contains(t), qPrintable("missing in the rendered page: " + t + "\n" + dom));
    QCOMPARE(dom.count(QRegularExpression(QStringLiteral("<tr[ >]"))), rows);
    QCOMPARE(dom.count(QRegularExpression(QStringLiteral("<td[ >]"))), cells);
}

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "test_web_browser.moc"
