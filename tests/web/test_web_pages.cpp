// The three pages byte for byte against hand-written fixtures, the day totals, the clock readings, and
// formates writing the files (one page failing must not stop the others).
#include "page_state.h"
#include "web/pages.h"

#include "base/atomic_file.h"
#include "base/cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString oddName = QStringLiteral("Мойка <Люкс> & Co ✓ 🚗 \"Восток\"");

QList<QByteArray> splitLines(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

// Empty when the bytes match; otherwise where they first part, in readable text.
QString firstDifference(const QByteArray& actual, const QByteArray& expected) {
    if (actual == expected)
        return {};
    const QList<QByteArray> a = splitLines(actual);
    const QList<QByteArray> e = splitLines(expected);
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray al = i < a.size() ? a[i] : QByteArray("<no line>");
        const QByteArray el = i < e.size() ? e[i] : QByteArray("<no line>");
        if (al != el)
            return QStringLiteral("line %1 differs\n  expected: %2\n  actual:   %3")
                .arg(i + 1)
                .arg(cp1251::decode(el), cp1251::decode(al));
    }
    // Same text per line: the line ends differ.
    return QStringLiteral("line ends differ (every line must end in CR LF)");
}

QByteArray fixture(const QString& relative) {
    QByteArray bytes;
    if (!readWholeFile(QStringLiteral(WEB_FIXTURES "/") + relative, bytes))
        qWarning("missing fixture %s", qPrintable(relative));
    return bytes;
}

int lineCount(const QByteArray& page) {
    return int(page.count("\r\n"));
}

} // namespace

class TestWebPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void goldenPages_data();
    void goldenPages();
    void statusLines_data();
    void statusLines();
    void dayTotals_data();
    void dayTotals();
    void valuesNeverBreakLines();
    void clockReadings();
    void formatesReplacesAllThree();
    void unwritablePageLeavesOthers_data();
    void unwritablePageLeavesOthers();

private:
    Pages pages(Clock clock = [] { return page_state::fixedNow; }) {
        return Pages(m_dir->path(), std::move(clock));
    }
    void writeStat(const QByteArray& iniText) {
        QByteArray bytes = iniText;
        bytes.replace("\n", "\r\n");
        QVERIFY(writeFileAtomically(m_dir->filePath(QStringLiteral("stat.ini")), bytes));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    PageData m_data;
};

void TestWebPages::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = PageData{};
    QVERIFY(
        QFile::copy(QStringLiteral(WEB_FIXTURES "/stat.ini"), m_dir->filePath(QStringLiteral("stat.ini"))));
}

void TestWebPages::cleanup() {
    m_dir.reset();
}

enum class PageKind { Main, Statistics, Mobile };
Q_DECLARE_METATYPE(PageKind)
Q_DECLARE_METATYPE(page_state::Poll)

void TestWebPages::goldenPages_data() {
    using page_state::Poll;
    QTest::addColumn<Poll>("poll");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<PageKind>("page");
    QTest::addColumn<QString>("fixture");

    const QString site = page_state::site;
    const QString name = page_state::objectName;
    // clang-format off
    QTest::newRow("before first poll: wash.html") << Poll::Before << site << name << PageKind::Main << "before_poll/wash.html";
    QTest::newRow("before first poll, no days: wash2s.html") << Poll::Before << site << name << PageKind::Statistics << "before_poll/wash2s.html";
    QTest::newRow("before first poll, no days: mobile.html") << Poll::Before << site << name << PageKind::Mobile << "before_poll/mobile.html";
    QTest::newRow("after a decoded poll: wash.html") << Poll::After << site << name << PageKind::Main << "after_poll/wash.html";
    QTest::newRow("four days: wash2s.html") << Poll::After << site << name << PageKind::Statistics << "after_poll/wash2s.html";
    QTest::newRow("four days: mobile.html") << Poll::After << site << name << PageKind::Mobile << "after_poll/mobile.html";
    QTest::newRow("empty site identifier: wash.html") << Poll::After << QString() << name << PageKind::Main << "empty_site/wash.html";
    QTest::newRow("empty site identifier: wash2s.html") << Poll::After << QString() << name << PageKind::Statistics << "empty_site/wash2s.html";
    QTest::newRow("object name with markup and characters outside Windows-1251") << Poll::After << site << oddName << PageKind::Main << "odd_name/wash.html";
    // clang-format on
}

void TestWebPages::goldenPages() {
    QFETCH(page_state::Poll, poll);
    QFETCH(QString, site);
    QFETCH(QString, objectName);
    QFETCH(PageKind, page);
    QFETCH(QString, fixture);

    m_data = page_state::data(poll);
    m_data.site = site;
    m_data.objectName = objectName;
    Pages p = pages();
    const QByteArray actual = page == PageKind::Main         ? p.mainPage(m_data)
                              : page == PageKind::Statistics ? p.statisticsPage(m_data)
                                                             : p.mobilePage(m_data);
    const QByteArray expected = ::fixture(fixture);
    QVERIFY(!expected.isEmpty());
    const QString diff = firstDifference(actual, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// The controller line follows only the address and the converter line only panel 4's text: red for
// "Конвертер отключен" and green for any other text, shown as it is. Same two lines on all three pages.
void TestWebPages::statusLines_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("converter");
    QTest::addColumn<QString>("controllerLine");
    QTest::addColumn<QString>("converterLine");

    const QString kOff = QStringLiteral("Конвертер отключен");
    const QString kOn = QStringLiteral("Конвертер подключен");
    const QString noController =
        QStringLiteral("<font color=\"#FF0000\">Контроллер не обнаружен</font></font></font></div>");
    const QString controllerA0 =
        QStringLiteral("<font color=\"#00cc33\">Подключен контроллер A0</font></font></font></div>");
    const auto converter = [](const QString& colour, const QString& text) -> QString {
        return "<font color=\"" + colour + "\">" + text + "</font></font></font></div>";
    };
    // clang-format off
    QTest::newRow("no controller, converter off") << QString() << kOff << noController << converter("#FF0000", kOff);
    QTest::newRow("controller A0, converter on") << "A0" << kOn << controllerA0 << converter("#00cc33", kOn);
    QTest::newRow("built at shutdown after a poll: address kept, converter off") << "A0" << kOff << controllerA0 << converter("#FF0000", kOff);
    QTest::newRow("any other converter text is green and shown unchanged") << QString() << QStringLiteral("Конвертер не найден") << noController << converter("#00cc33", QStringLiteral("Конвертер не найден"));
    QTest::newRow("an empty converter text is green too") << "A0" << QString() << controllerA0 << converter("#00cc33", QString());
    // clang-format on
}

void TestWebPages::statusLines() {
    QFETCH(QString, address);
    QFETCH(QString, converter);
    QFETCH(QString, controllerLine);
    QFETCH(QString, converterLine);

    m_data = page_state::data(page_state::Poll::After);
    m_data.address = address;
    m_data.converterState = converter;
    Pages p = pages();

    // Zero-based line of the controller line; the converter line is two lines further down.
    const struct {
        const char* page;
        QByteArray bytes;
        int at;
    } built[] = {{"wash.html", p.mainPage(m_data), 8},
                 {"wash2s.html", p.statisticsPage(m_data), 6},
                 {"mobile.html", p.mobilePage(m_data), 5}};
    for (const auto& b : built) {
        const QList<QByteArray> lines = splitLines(b.bytes);
        const QString page = QLatin1String(b.page) + u' ';
        QCOMPARE(page + cp1251::decode(lines.value(b.at)), page + controllerLine);
        QCOMPARE(page + cp1251::decode(lines.value(b.at + 2)), page + converterLine);
    }
}

// One day's six stat.ini values against the total both history pages show for it.
void TestWebPages::dayTotals_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("fourthCell");

    // clang-format off
    QTest::newRow("whole numbers with an empty value") << QByteArray("[01.02.24]\n1=5\n2=0\n3=12\n4=\n5=3\n6=1\n") << "21" << "";
    QTest::newRow("all six present but empty") << QByteArray("[01.02.24]\n1=\n2=\n3=\n4=\n5=\n6=\n") << "0" << "";
    QTest::newRow("no section for the day") << QByteArray("[02.02.24]\n1=9\n") << "0" << "";
    QTest::newRow("text that is no number counts 0, shown as stored") << QByteArray("[01.02.24]\n1=5\n4=n/a & <more>\n") << "5" << "n/a &amp; &lt;more&gt;";
    QTest::newRow("a leading number counts") << QByteArray("[01.02.24]\n1=12abc\n4=4 cars\n") << "16" << "4 cars";
    QTest::newRow("fractions keep their part") << QByteArray("[01.02.24]\n1=2.5\n2=0.25\n") << "2.75" << "";
    QTest::newRow("a sign counts") << QByteArray("[01.02.24]\n1=-3\n2=5\n") << "2" << "";
    QTest::newRow("a sum too large to hold leaves the total empty") << QByteArray("[01.02.24]\n1=1e308\n2=1e308\n") << "" << "";
    QTest::newRow("six full counters") << QByteArray("[01.02.24]\n1=65535\n2=65535\n3=65535\n4=65535\n5=65535\n6=65535\n") << "393210" << "65535";
    // clang-format on
}

void TestWebPages::dayTotals() {
    QFETCH(QByteArray, section);
    QFETCH(QString, total);
    QFETCH(QString, fourthCell);

    writeStat(section);
    m_data = page_state::data(page_state::Poll::After);
    m_data.days = {QStringLiteral("01.02.24")};
    Pages p = pages();

    // The day block follows the 21 lines of head, status and header row: day line 6 holds post 4,
    // day line 9 the total.
    const QList<QByteArray> stats = splitLines(p.statisticsPage(m_data));
    const QString cell =
        QStringLiteral("<td style=\"text-align: center; width: 200px;\"><div><font size = 2\"font "
                       "face=\"Lucida Sans Unicode, Lucida Grande, sans-serif\"><font "
                       "color=#000000\">");
    QCOMPARE(cp1251::decode(stats.value(21 + 5)), cell + fourthCell + "</font></td>");
    QCOMPARE(cp1251::decode(stats.value(21 + 8)), cell + total + "</font></td>");

    const QList<QByteArray> mobile = splitLines(p.mobilePage(m_data));
    QCOMPARE(cp1251::decode(mobile.value(21 + 5)), "<td><pre>   " + fourthCell + " </pre></td>");
    QCOMPARE(cp1251::decode(mobile.value(21 + 8)), "<td><pre>  " + total + " </pre></td>");
}

// Line breaks in any value (a typed name, a stray file name in LOG) must not add lines to a page.
void TestWebPages::valuesNeverBreakLines() {
    m_data = page_state::data(page_state::Poll::After);
    m_data.objectName = QStringLiteral("Мойка\r\nна углу");
    m_data.converterState = QStringLiteral("line\none");
    m_data.days = {QStringLiteral("no\nte.st"), QStringLiteral("07.03.20")};
    Pages p = pages();

    const QByteArray main = p.mainPage(m_data);
    QCOMPARE(lineCount(main), 89);
    QVERIFY(main.contains(cp1251::encode(u"&nbsp;Мойка  на углу</font>")));
    QCOMPARE(lineCount(p.statisticsPage(m_data)), 27 + 2 * 10);
    QCOMPARE(lineCount(p.mobilePage(m_data)), 22 + 2 * 10);
}

// wash.html reads the clock twice on its update line, the date first; mobile.html reads it once,
// after wash.html. A clock that moves one second per reading shows which reading went where.
void TestWebPages::clockReadings() {
    m_data = page_state::data(page_state::Poll::After);
    auto now = std::make_shared<QDateTime>(QDate(2023, 12, 31), QTime(23, 59, 58));
    Pages p = pages([now] {
        *now = now->addSecs(1);
        return *now;
    });
    p.formates(m_data);

    QByteArray main, mobile;
    QVERIFY(readWholeFile(p.pagePath(pages::mainFile), main));
    QVERIFY(readWholeFile(p.pagePath(pages::mobileFile), mobile));
    QVERIFY2(splitLines(main).value(5).contains("&nbsp;31.12.2023&nbsp; &nbsp;00:00:00</font>"),
             splitLines(main).value(5).constData());
    QVERIFY2(splitLines(mobile).value(8).contains(": 01.01.24  00:00:01</font>"),
             splitLines(mobile).value(8).constData());
}

void TestWebPages::formatesReplacesAllThree() {
    m_data = page_state::data(page_state::Poll::After);
    // Old pages longer than the new ones: nothing of them may survive.
    const QByteArray old(100000, 'x');
    for (const QString& name : {pages::mainFile, pages::statisticsFile, pages::mobileFile})
        QVERIFY(writeFileAtomically(m_dir->filePath(name), old));

    Pages p = pages();
    p.formates(m_data);

    const struct {
        QString file;
        QString fixture;
    } expected[] = {{pages::mainFile, "after_poll/wash.html"},
                    {pages::statisticsFile, "after_poll/wash2s.html"},
                    {pages::mobileFile, "after_poll/mobile.html"}};
    for (const auto& e : expected) {
        QByteArray written;
        QVERIFY(readWholeFile(m_dir->filePath(e.file), written));
        const QString diff = firstDifference(written, fixture(e.fixture));
        QVERIFY2(diff.isEmpty(), qPrintable(e.file + ": " + diff));
    }
    // Only the pages were written, no temporary files are left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void TestWebPages::unwritablePageLeavesOthers_data() {
    QTest::addColumn<QString>("blocked");
    // clang-format off
    QTest::newRow("wash.html") << pages::mainFile;
    QTest::newRow("wash2s.html") << pages::statisticsFile;
    QTest::newRow("mobile.html") << pages::mobileFile;
    // clang-format on
}

void TestWebPages::unwritablePageLeavesOthers() {
    QFETCH(QString, blocked);
    m_data = page_state::data(page_state::Poll::After);
    // A folder where the page should be: no file can replace it.
    QVERIFY(QDir(m_dir->path()).mkdir(blocked));
    QVERIFY(QFile::copy(QStringLiteral(WEB_FIXTURES "/stat.ini"), m_dir->filePath(blocked + "/keep.txt")));

    Pages p = pages();
    if (blocked == pages::mainFile)
        QVERIFY(!p.SENDS_FTP_1(m_data));
    p.formates(m_data);

    QVERIFY(QFileInfo(m_dir->filePath(blocked)).isDir());
    QVERIFY(QFileInfo::exists(m_dir->filePath(blocked + "/keep.txt")));
    const QStringList fixtures = {"after_poll/wash.html", "after_poll/wash2s.html", "after_poll/mobile.html"};
    const QStringList files = {pages::mainFile, pages::statisticsFile, pages::mobileFile};
    for (int i = 0; i < 3; ++i) {
        if (files[i] == blocked)
            continue;
        QByteArray written;
        QVERIFY2(readWholeFile(m_dir->filePath(files[i]), written), qPrintable(files[i]));
        QVERIFY2(firstDifference(written, fixture(fixtures[i])).isEmpty(), qPrintable(files[i]));
    }
}

QTEST_GUILESS_MAIN(TestWebPages)
#include "test_web_pages.moc"
