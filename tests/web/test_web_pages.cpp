// The three pages byte for byte against hand-written fixtures, the day totals, the clock readings, and
// formates writing the files (one page failing must not stop the others).
#include "page_state.h"
#include "web/pages.h"

#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "base/host_name.h"
#include "web/history.h"
#include "web/wash_feed.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// Mixes markup characters (angle brackets, an ampersand, quotation marks) with a check mark and an
// emoji that Windows-1251 has no code for; the "odd_name/wash.html" row pins how the main page
// escapes and encodes such a name.
const QString oddName = QStringLiteral("Мойка <Люкс> & Co ✓ 🚗 \"Восток\"");

// Splits on LF and then drops one trailing CR per line, so CR LF and bare LF text give the same
// list; a final line end leaves an empty last entry, e.g. "a\r\nb\r\n" gives "a", "b", "".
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
    // Both sides go through splitLines, which throws the CR away, so equal lines with unequal
    // bytes can only mean the line ends differ; that is the fallback message after the loop.
    const QList<QByteArray> a = splitLines(actual);
    const QList<QByteArray> e = splitLines(expected);
    // Runs to the longer list and shows "<no line>" for the shorter side, so a page with a line
    // too many or too few is reported at the first line past the shorter one.
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray al = i < a.size() ? a[i] : QByteArray("<no line>");
        const QByteArray el = i < e.size() ? e[i] : QByteArray("<no line>");
        // Lines are numbered from 1 in the message, and both sides are decoded from Windows-1251
        // so Cyrillic text reads as text.
        if (al != el)
            return QStringLiteral("line %1 differs\n  expected: %2\n  actual:   %3")
                .arg(i + 1)
                .arg(cp1251::decode(el), cp1251::decode(al));
    }
    // Same text per line: the line ends differ.
    return QStringLiteral("line ends differ (every line must end in CR LF)");
}

// Reads a file from the WEB_FIXTURES folder. A missing fixture only warns and returns empty bytes,
// so each caller must catch the empty result itself, as goldenPages does.
QByteArray fixture(const QString& relative) {
    QByteArray bytes;
    if (!readWholeFile(QStringLiteral(WEB_FIXTURES "/") + relative, bytes))
        qWarning("missing fixture %s", qPrintable(relative));
    return bytes;
}

// Counts CR LF pairs only, so a line ended by a bare LF adds nothing; the page lengths checked
// below therefore also check that every line ends in CR LF.
int lineCount(const QByteArray& page) {
    return int(page.count("\r\n"));
}

// The days of a history page's rows, in page order: the first cell of each row on wash2s.html and its
// archives, the day cell on mobile.html.
QStringList rowDays(const QByteArray& page) {
    // Built once and matched against whole lines. The first branch is the statistics-page cell,
    // the second the mobile cell with one blank on each side inside pre. The day is in capture 1
    // or 2, depending on the branch. Only digit pairs match, so an entry such as "xx.yy.zz" yields
    // no row.
    static const QRegularExpression cell(QStringLiteral(
        R"(^(?:<td style=.*>([0-9]{2}\.[0-9]{2}\.[0-9]{2})</font></td>|<td><pre> ([0-9]{2}\.[0-9]{2}\.[0-9]{2}) </pre></td>)$)"));
    QStringList days;
    for (const QByteArray& line : splitLines(page)) {
        // The pattern is plain ASCII, so reading each byte as one Latin-1 character is enough to
        // find it.
        const QRegularExpressionMatch m = cell.match(QString::fromLatin1(line));
        if (m.hasMatch())
            days << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    }
    return days;
}

// Every day from `first` to `last`, `step` days apart, as day-list entries.
QStringList dayRun(QDate first, QDate last, int step = 1) {
    QStringList days;
    for (QDate d = first; d <= last; d = d.addDays(step))
        days << d.toString(QStringLiteral("dd.MM.yy"));
    return days;
}

} // namespace

// Qt Test runs init before and cleanup after each slot, so every test gets a new temporary folder
// holding a copy of stat.ini and an empty PageData. Each slot named with _data supplies the rows
// for the slot of the same name.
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
    void escapedByPlace_data();
    void escapedByPlace();
    void serverNameCheck_data();
    void serverNameCheck();
    void valuesNeverBreakLines();
    void clockReadings();
    void formatesReplacesAllThree();
    void unwritablePageLeavesOthers_data();
    void unwritablePageLeavesOthers();
    void historyCuts_data();
    void historyCuts();
    void archiveWrittenOnlyWhenItsDaysChange();

private:
    // By default the clock always returns page_state::fixedNow, so the times printed on the pages
    // match the fixtures; clockReadings passes a clock that moves.
    Pages pages(Clock clock = [] { return page_state::fixedNow; }) {
        return Pages(m_dir->path(), std::move(clock));
    }
    // Turns LF into CR LF so test sections can be written with plain \n, and overwrites the
    // stat.ini copied in init. A failing QVERIFY returns only from this helper, so the caller runs
    // on with the failure recorded.
    void writeStat(const QByteArray& iniText) {
        QByteArray bytes = iniText;
        bytes.replace("\n", "\r\n");
        QVERIFY(writeFileAtomically(m_dir->filePath(QStringLiteral("stat.ini")), bytes));
    }

    // Recreated in init and reset in cleanup, so no file written by one test can be seen by the
    // next.
    std::unique_ptr<QTemporaryDir> m_dir;
    PageData m_data;
};

void TestWebPages::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = PageData{};
    // QFile::copy does not overwrite an existing file; the folder is new, so the copy can only
    // fail if the fixture is missing.
    QVERIFY(
        QFile::copy(QStringLiteral(WEB_FIXTURES "/stat.ini"), m_dir->filePath(QStringLiteral("stat.ini"))));
}

void TestWebPages::cleanup() {
    // Destroying the QTemporaryDir removes the folder and everything the test wrote into it.
    m_dir.reset();
}

// Picks which of the three page builders a data row checks.
enum class PageKind { Main, Statistics, Mobile };
// The metatype declarations let these enums and Poll serve as QTest data columns and be read back
// with QFETCH.
Q_DECLARE_METATYPE(PageKind)
// Where a value reaches the pages from: config.ini, the window, the controller, a file name in LOG, stat.ini.
enum class Field { ServerName, Site, ObjectName, Address, DayName, DayValue };
Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(page_state::Poll)

void TestWebPages::goldenPages_data() {
    using page_state::Poll;
    QTest::addColumn<Poll>("poll");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<PageKind>("page");
    QTest::addColumn<QString>("fixture");

    // The default site and object name; rows that test the empty site or the odd name replace one
    // of them.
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

    // page_state::data gives the whole state for the poll; only site and name are overridden
    // afterwards, so the rest still matches the fixture.
    m_data = page_state::data(poll);
    m_data.site = site;
    m_data.objectName = objectName;
    Pages p = pages();
    const QByteArray actual = page == PageKind::Main         ? p.mainPage(m_data)
                              : page == PageKind::Statistics ? p.statisticsPage(m_data)
                                                             : p.mobilePage(m_data);
    const QByteArray expected = ::fixture(fixture);
    // An empty fixture means it could not be read; stop here rather than report a difference
    // against nothing.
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
    // The expected lines include the three closing font tags and the div, because the test
    // compares the whole line as the pages emit it.
    const QString noController =
        QStringLiteral("<font color=\"#FF0000\">Контроллер не обнаружен</font></font></font></div>");
    const QString controllerA0 =
        QStringLiteral("<font color=\"#00cc33\">Подключен контроллер A0</font></font></font></div>");
    // Builds the expected converter line for a given colour and text, so the rows differ only in
    // what they check.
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

    // Only the address and the converter text change per row; the rest of the state is the
    // after-poll state, so the line positions below stay fixed.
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
        // Prefixing the page name makes a failed comparison say which of the three pages broke.
        const QString page = QLatin1String(b.page) + u' ';
        // QList::value returns an empty line for a missing index, so a page that is too short
        // fails the comparison instead of crashing.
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

    // The row's section replaces the copied stat.ini whole, so the day's values come only from the
    // row.
    writeStat(section);
    m_data = page_state::data(page_state::Poll::After);
    // A single day places its block directly after the head, at the fixed offsets used below.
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
    // The mobile cells pad differently: three blanks before a post value and two before the total,
    // with one blank after each. They sit at the same indexes as on the statistics page.
    QCOMPARE(cp1251::decode(mobile.value(21 + 5)), "<td><pre>   " + fourthCell + " </pre></td>");
    QCOMPARE(cp1251::decode(mobile.value(21 + 8)), "<td><pre>  " + total + " </pre></td>");
}

// Each value by the rule of its place: text between tags, an address's host (checked, left out when
// it is no host name) and path segment, a table cell. The whole line, so that nothing else moves.
void TestWebPages::escapedByPlace_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<PageKind>("page");
    QTest::addColumn<int>("line"); // 1-based, with no days in the list unless the value is a day's
    QTest::addColumn<QString>("expected");

    // The line templates below take the escaped value through %1; each template is the whole
    // expected line, so a value that leaked out of its place would change the line.
    const QString F = QStringLiteral("Lucida Sans Unicode, Lucida Grande, sans-serif");
    const QString nameLine =
        "<div><font size=\"2\"font face=\"" + F + "\">Название объекта: &nbsp;%1</font></font></div><hr>";
    const QString statsLink = "<p><font size=\"1\"><font face=\"Verdana\">&nbsp;<font color=\"#FF0000\"><a "
                              "href=\"%1\">СТАТИСТИКА</a></font></p></div>";
    const QString serverLink = "<p><font size=\"1\"><font face=\"Verdana\">&nbsp;<font color=\"#FF0000\"><a "
                               "href=\"%1\">СЕРВЕР</a></font></p></div>";
    const QString mobileLogo = QStringLiteral("<img alt= height=50 src=\"%1\" width=200>");
    const QString mainLogo = QStringLiteral("<p><img alt=\"\" height=\"79\" src=\"%1\" width=\"1200\"></p>");
    const QString cell = "<td style=\"text-align: center; width: 200px;\"><div><font size = 2\"font face=\"" +
                         F + "\"><font color=#000000\">%1</font></td>";
    // clang-format off
    QTest::newRow("object name: a lone quotation mark") << Field::ObjectName << "\"" << PageKind::Main << 7 << nameLine.arg("&quot;");
    QTest::newRow("object name: a lone apostrophe stays") << Field::ObjectName << "'" << PageKind::Main << 7 << nameLine.arg("'");
    QTest::newRow("object name: markup and an entity shown as typed") << Field::ObjectName << "<b>&amp;" << PageKind::Main << 7 << nameLine.arg("&lt;b&gt;&amp;amp;");
    QTest::newRow("controller address: markup") << Field::Address << "<i>\"" << PageKind::Mobile << 6 << "<font color=\"#00cc33\">Подключен контроллер &lt;i&gt;&quot;</font></font></font></div>";
    // The site is a single path segment: a slash, question mark, hash, quotation mark, angle
    // brackets and blanks are percent-encoded, and Cyrillic letters are encoded as their UTF-8
    // bytes. Dots stay, so "../x?y#z" becomes "..%2Fx%3Fy%23z".
    QTest::newRow("site: a lone quotation mark") << Field::Site << "\"" << PageKind::Main << 86 << statsLink.arg("http://wash.example.ru/wash/%22/wash2s.html");
    QTest::newRow("site: another folder, a query, a fragment") << Field::Site << "../x?y#z" << PageKind::Main << 86 << statsLink.arg("http://wash.example.ru/wash/..%2Fx%3Fy%23z/wash2s.html");
    QTest::newRow("site: markup") << Field::Site << "\"><script>" << PageKind::Statistics << 24 << serverLink.arg("http://wash.example.ru/wash/%22%3E%3Cscript%3E/wash.html");
    QTest::newRow("site: blank and Cyrillic as UTF-8") << Field::Site << "мойка 1" << PageKind::Statistics << 24 << serverLink.arg("http://wash.example.ru/wash/%D0%BC%D0%BE%D0%B9%D0%BA%D0%B0%201/wash.html");
    // A server name that fails the check is dropped, and each address that used it becomes a path
    // from the root: the logo, the icon, the server link and the footer.
    QTest::newRow("server name: a lone quotation mark is left out") << Field::ServerName << "\"" << PageKind::Mobile << 4 << mobileLogo.arg("/_w/m_logo.jpg");
    QTest::newRow("server name: an attribute after the host is left out") << Field::ServerName << "wash.example.com onerror=alert(1)" << PageKind::Mobile << 4 << mobileLogo.arg("/_w/m_logo.jpg");
    QTest::newRow("server name: markup is left out of the logo") << Field::ServerName << "wash.example.ru\"><script>" << PageKind::Main << 5 << mainLogo.arg("/_w/Logo.gif");
    QTest::newRow("server name: left out of the icon") << Field::ServerName << "a b" << PageKind::Statistics << 2 << "<link rel=\"shortcut icon\" href=\"/_w/favicon.ico\" type=\"; Image / X - Icon; \">";
    QTest::newRow("server name: left out of the link") << Field::ServerName << "x\"" << PageKind::Statistics << 24 << serverLink.arg("/wash/demo-01/wash.html");
    QTest::newRow("server name: left out of the footer") << Field::ServerName << "javascript:alert(1)//" << PageKind::Main << 88 << "<a href=\"/\">Страницы подготовлены программой WashTerm</a></div>";
    // A port is kept in the address. Blanks around the name are removed before the check, even
    // though isValidServerName itself rejects " wash.example.com".
    QTest::newRow("server name with a port") << Field::ServerName << "wash.example.ru:8080" << PageKind::Mobile << 4 << mobileLogo.arg("http://wash.example.ru:8080/_w/m_logo.jpg");
    QTest::newRow("server name with blanks around") << Field::ServerName << " wash.example.ru " << PageKind::Main << 5 << mainLogo.arg("http://wash.example.ru/_w/Logo.gif");
    QTest::newRow("a file name in LOG: a lone quotation mark") << Field::DayName << "\"" << PageKind::Statistics << 23 << cell.arg("&quot;");
    QTest::newRow("a file name in LOG: markup") << Field::DayName << "<svg onload=alert(1)>" << PageKind::Mobile << 23 << "<td><pre> &lt;svg onload=alert(1)&gt; </pre></td>";
    QTest::newRow("stat.ini value: a lone quotation mark") << Field::DayValue << "\"" << PageKind::Statistics << 24 << cell.arg("&quot;");
    QTest::newRow("stat.ini value: markup") << Field::DayValue << "<img src=x onerror=alert(1)>" << PageKind::Mobile << 24 << "<td><pre>   &lt;img src=x onerror=alert(1)&gt; </pre></td>";
    // clang-format on
}

void TestWebPages::escapedByPlace() {
    QFETCH(Field, field);
    QFETCH(QString, value);
    QFETCH(PageKind, page);
    QFETCH(int, line);
    QFETCH(QString, expected);

    m_data = page_state::data(page_state::Poll::After);
    m_data.days.clear();
    switch (field) {
    case Field::ServerName:
        m_data.serverName = value;
        break;
    case Field::Site:
        m_data.site = value;
        break;
    case Field::ObjectName:
        m_data.objectName = value;
        break;
    case Field::Address:
        m_data.address = value;
        break;
    case Field::DayName:
        m_data.days = {value};
        break;
    case Field::DayValue:
        // The value is written as Windows-1251 bytes, the form in which the pages read stat.ini.
        writeStat("[01.02.24]\n1=" + cp1251::encode(value) + "\n");
        m_data.days = {QStringLiteral("01.02.24")};
        break;
    }
    Pages p = pages();
    const QByteArray bytes = page == PageKind::Main         ? p.mainPage(m_data)
                             : page == PageKind::Statistics ? p.statisticsPage(m_data)
                                                            : p.mobilePage(m_data);
    // Rows give 1-based lines, hence line - 1. A line that does not exist compares as empty.
    QCOMPARE(cp1251::decode(splitLines(bytes).value(line - 1)), expected);
}

// The server name is a host name, with a port if need be, and nothing else.
void TestWebPages::serverNameCheck_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    // 63 characters is the longest label that is accepted; one more makes the "a label of 64" row
    // fail.
    const QString label63(63, u'a');
    // clang-format off
    QTest::newRow("the default") << "wash.example.com" << true;
    QTest::newRow("any case") << "WASH.Example.COM" << true;
    QTest::newRow("one label") << "localhost" << true;
    QTest::newRow("an IPv4 address") << "127.0.0.1" << true;
    QTest::newRow("hyphens inside labels") << "my-wash.example-1.ru" << true;
    QTest::newRow("a name in its xn-- form") << "xn--80akhbyknj4f.xn--p1ai" << true;
    QTest::newRow("a port") << "wash.example.com:8080" << true;
    QTest::newRow("the highest port") << "wash.example.com:65535" << true;
    QTest::newRow("a label of 63") << label63 + ".ru" << true;
    // Four labels of 62 joined by three dots give 251 characters, and ".a" brings them to 253, the
    // most allowed; ".ab" in the 254 row is one over.
    QTest::newRow("253 characters") << QStringList(4, QString(62, u'a')).join(u'.') + ".a" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks around") << " wash.example.com" << false;
    QTest::newRow("an attribute after it") << "wash.example.com onerror=alert(1)" << false;
    QTest::newRow("a lone quotation mark") << "\"" << false;
    QTest::newRow("a quotation mark after it") << "wash.example.com\"" << false;
    QTest::newRow("markup") << "<b>" << false;
    QTest::newRow("an empty label") << "wash..example.com" << false;
    QTest::newRow("a leading dot") << ".example.com" << false;
    QTest::newRow("a trailing dot") << "wash.example.com." << false;
    QTest::newRow("a leading hyphen") << "-wash.example.com" << false;
    QTest::newRow("a trailing hyphen") << "wash-.example.com" << false;
    QTest::newRow("an underscore") << "wash_1.example.com" << false;
    QTest::newRow("a path") << "wash.example.com/x" << false;
    QTest::newRow("a user") << "user@wash.example.com" << false;
    QTest::newRow("a scheme") << "http://wash.example.com" << false;
    QTest::newRow("letters outside ASCII") << "мойка.рф" << false;
    QTest::newRow("a label of 64") << label63 + "a.ru" << false;
    QTest::newRow("254 characters") << QStringList(4, QString(62, u'a')).join(u'.') + ".ab" << false;
    QTest::newRow("an empty port") << "wash.example.com:" << false;
    QTest::newRow("port 0") << "wash.example.com:0" << false;
    QTest::newRow("a port too high") << "wash.example.com:65536" << false;
    QTest::newRow("two ports") << "wash.example.com:80:80" << false;
    // Digits outside ASCII are refused in the port, even though they are digits.
    QTest::newRow("a port of other digits") << "wash.example.com:８０" << false;
    QTest::newRow("a port alone") << ":8080" << false;
    // clang-format on
}

void TestWebPages::serverNameCheck() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidServerName(name), valid);
}

// Line breaks in any value (a typed name, a stray file name in LOG) must not add lines to a page.
void TestWebPages::valuesNeverBreakLines() {
    m_data = page_state::data(page_state::Poll::After);
    // Each CR and each LF becomes one blank, so the CR LF in the name shows as two blanks between
    // the words.
    m_data.objectName = QStringLiteral("Мойка\r\nна углу");
    m_data.converterState = QStringLiteral("line\none");
    m_data.days = {QStringLiteral("no\nte.st"), QStringLiteral("07.03.20")};
    Pages p = pages();

    const QByteArray main = p.mainPage(m_data);
    // The main page keeps its 89 lines. The history pages keep 27 and 22 fixed lines plus ten per
    // day, even for the entry that is not a date.
    QCOMPARE(lineCount(main), 89);
    QVERIFY(main.contains(cp1251::encode(u"&nbsp;Мойка  на углу</font>")));
    QCOMPARE(lineCount(p.statisticsPage(m_data)), 27 + 2 * 10);
    QCOMPARE(lineCount(p.mobilePage(m_data)), 22 + 2 * 10);
}

// wash.html reads the clock twice on its update line, the date first; mobile.html reads it once,
// after wash.html. A clock that moves one second per reading shows which reading went where.
void TestWebPages::clockReadings() {
    m_data = page_state::data(page_state::Poll::After);
    // The shared_ptr lets every copy of the clock advance one time. Each reading first adds a
    // second: reading 1 is 23:59:59 on 31.12.2023, reading 2 is 00:00:00 on the new day and
    // reading 3 is 00:00:01.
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
    // A file inside the folder keeps it from being empty; the checks below confirm that neither
    // the folder nor its content is touched.
    QVERIFY(QFile::copy(QStringLiteral(WEB_FIXTURES "/stat.ini"), m_dir->filePath(blocked + "/keep.txt")));

    Pages p = pages();
    // Only when wash.html is the blocked page, SENDS_FTP_1 must report failure for these data.
    if (blocked == pages::mainFile)
        QVERIFY(!p.SENDS_FTP_1(m_data));
    // Writes all three pages; the two that can be written must still match their fixtures.
    p.formates(m_data);

    QVERIFY(QFileInfo(m_dir->filePath(blocked)).isDir());
    QVERIFY(QFileInfo::exists(m_dir->filePath(blocked + "/keep.txt")));
    const QStringList fixtures = {"after_poll/wash.html", "after_poll/wash2s.html", "after_poll/mobile.html"};
    const QStringList files = {pages::mainFile, pages::statisticsFile, pages::mobileFile};
    // files and fixtures are parallel lists; the blocked page is skipped because only the folder
    // stands in its place.
    for (int i = 0; i < 3; ++i) {
        if (files[i] == blocked)
            continue;
        QByteArray written;
        QVERIFY2(readWholeFile(m_dir->filePath(files[i]), written), qPrintable(files[i]));
        QVERIFY2(firstDifference(written, fixture(fixtures[i])).isEmpty(), qPrintable(files[i]));
    }
}

// Which days each published file holds: the phone page the last 31 that have a report, the feed the
// last 62, wash2s.html the current year and every earlier year whose archive the server does not hold
// yet, each archive exactly its year. Year edges, a leap day and gaps between days.
void TestWebPages::historyCuts_data() {
    QTest::addColumn<QStringList>("days");
    QTest::addColumn<int>("year");
    // archived lists the years whose archive the server already holds; archives lists the
    // wash2s-YYYY.html files that must be written.
    QTest::addColumn<QList<int>>("archived");
    QTest::addColumn<QStringList>("statistics"); // first and last row, and the count
    QTest::addColumn<QStringList>("mobile");
    QTest::addColumn<QStringList>("feed"); // newest and oldest date, and the count
    QTest::addColumn<QList<int>>("archives");

    // From 1 October 2025 to 1 January 2026 is 31+30+31+1, that is 93 days.
    const QStringList autumn = dayRun(QDate(2025, 10, 1), QDate(2026, 1, 1));
    const QList<int> none;
    // clang-format off
    QTest::newRow("Dec 31: the year still open, nothing archived")
        << dayRun(QDate(2025, 10, 1), QDate(2025, 12, 31)) << 2025 << none
        << QStringList{"01.10.25", "31.12.25", "92"} << QStringList{"01.12.25", "31.12.25", "31"}
        << QStringList{"2025-12-31", "2025-10-31", "62"} << none;
    QTest::newRow("Jan 1: last year's archive not on the server yet, its days stay")
        << autumn << 2026 << none
        << QStringList{"01.10.25", "01.01.26", "93"} << QStringList{"02.12.25", "01.01.26", "31"}
        << QStringList{"2026-01-01", "2025-11-01", "62"} << QList<int>{2025};
    QTest::newRow("Jan 1: last year's archive on the server, its days leave")
        << autumn << 2026 << QList<int>{2025}
        << QStringList{"01.01.26", "01.01.26", "1"} << QStringList{"02.12.25", "01.01.26", "31"}
        << QStringList{"2026-01-01", "2025-11-01", "62"} << QList<int>{2025};
    // 2024 is a leap year, so 1 January to 1 March is 31+29+1, that is 61 days; that is fewer than
    // the feed's 62, so the feed shows them all.
    QTest::newRow("leap day counts as a day")
        << dayRun(QDate(2024, 1, 1), QDate(2024, 3, 1)) << 2024 << none
        << QStringList{"01.01.24", "01.03.24", "61"} << QStringList{"31.01.24", "01.03.24", "31"}
        << QStringList{"2024-03-01", "2024-01-01", "61"} << none;
    // Every third day of 2024 is 122 days. 2024 is archived, so wash2s.html has no rows. 31
    // reports end 90 days before 29.12.24, at 30.09.24, and 62 reports end 183 days before it, at
    // 29.06.24.
    QTest::newRow("gaps: the days that have a report count, not the calendar")
        << dayRun(QDate(2024, 1, 1), QDate(2024, 12, 31), 3) << 2025 << QList<int>{2024}
        << QStringList{"", "", "0"} << QStringList{"30.09.24", "29.12.24", "31"}
        << QStringList{"2024-12-29", "2024-06-29", "62"} << QList<int>{2024};
    // Every other day from 30.12.23 gives one 2023 day, 183 days of 2024 and 01.01.25. 2024 is not
    // archived, so wash2s.html keeps its 183 days plus 01.01.25, 184 rows in all.
    QTest::newRow("two earlier years, the older one archived")
        << dayRun(QDate(2023, 12, 30), QDate(2025, 1, 2), 2) << 2025 << QList<int>{2023}
        << QStringList{"01.01.24", "01.01.25", "184"} << QStringList{"02.11.24", "01.01.25", "31"}
        << QStringList{"2025-01-01", "2024-09-01", "62"} << QList<int>{2023, 2024};
    QTest::newRow("fewer days than any cut; an entry that is no date stays on the page")
        << QStringList{"30.12.25", "31.12.25", "01.01.26", "xx.yy.zz"} << 2026 << QList<int>{2025}
        << QStringList{"01.01.26", "01.01.26", "1"} << QStringList{"30.12.25", "01.01.26", "3"}
        << QStringList{"2026-01-01", "2025-12-30", "3"} << QList<int>{2025};
    // clang-format on
}

void TestWebPages::historyCuts() {
    QFETCH(QStringList, days);
    QFETCH(int, year);
    QFETCH(QList<int>, archived);
    QFETCH(QStringList, statistics);
    QFETCH(QStringList, mobile);
    QFETCH(QStringList, feed);
    QFETCH(QList<int>, archives);
    m_data = page_state::data(page_state::Poll::After);
    m_data.days = days;
    m_data.currentYear = year;
    m_data.archivedYears = archived;
    Pages p = pages();
    // An empty result from formates is the passing case here, as every file can be written.
    QVERIFY(p.formates(m_data).isEmpty());

    // For no rows, value(0) and the isEmpty guard give two empty strings and "0", the form of the
    // expected rows.
    const auto firstLastCount = [](const QStringList& rows) {
        return QStringList{rows.value(0), rows.isEmpty() ? QString() : rows.last(),
                           QString::number(rows.size())};
    };
    const QByteArray statisticsPage = p.statisticsPage(m_data);
    QStringList statisticsRows = rowDays(statisticsPage);
    QCOMPARE(firstLastCount(statisticsRows), statistics);
    QCOMPARE(firstLastCount(rowDays(p.mobilePage(m_data))), mobile);
    // The phone page keeps its layout: 22 lines and ten a day (an entry that is no date has its row).
    QCOMPARE(lineCount(p.mobilePage(m_data)), 22 + 10 * int(std::min<qsizetype>(days.size(), 31)));

    // The feed is computed by feedDays from the day list and the stat.ini in the folder, not read
    // from a written page.
    const QList<FeedDay> feedRows = feedDays(days, IniSnapshot::load(p.pagePath(QStringLiteral("stat.ini"))));
    const QStringList feedDates{feedRows.isEmpty() ? QString() : feedRows.first().date.toString(Qt::ISODate),
                                feedRows.isEmpty() ? QString() : feedRows.last().date.toString(Qt::ISODate),
                                QString::number(feedRows.size())};
    QCOMPARE(feedDates, feed);

    // Each earlier year has its page with exactly its days; wash2s.html links to those on the server,
    // and holds every day of the list that is on no page the server holds.
    QStringList written = QDir(m_dir->path()).entryList({QStringLiteral("wash2s-*.html")}, QDir::Files);
    QStringList expectedFiles;
    for (const int y : archives)
        expectedFiles << history::archiveFile(y);
    QCOMPARE(written, expectedFiles);
    // Collects the days shown on a page the server holds: wash2s.html plus every archive of a year
    // on the server.
    QStringList everywhere = statisticsRows;
    for (const int y : archives) {
        QByteArray page;
        QVERIFY(readWholeFile(p.pagePath(history::archiveFile(y)), page));
        const QStringList rows = rowDays(page);
        QVERIFY(!rows.isEmpty());
        for (const QString& day : rows)
            QCOMPARE(history::yearOf(day), y);
        // The link to an archive is absolute, built from the server name and site of page_state.
        const QByteArray link = "<a href=\"http://" + page_state::server.toLatin1() + "/wash/" +
                                page_state::site.toLatin1() + "/wash2s-" + QByteArray::number(y) + ".html\">";
        QCOMPARE(statisticsPage.contains(link), archived.contains(y));
        if (archived.contains(y))
            everywhere += rows;
        else
            for (const QString& day : rows)
                QVERIFY2(statisticsRows.contains(day), qPrintable(day));
    }
    // No day of the list is on no page (an entry that is no date has no row the pattern finds).
    for (const QString& day : days)
        QVERIFY2(history::yearOf(day) == 0 || everywhere.contains(day), qPrintable(day));
}

// An archive goes up when its year closes and again only when one of its days changes: a new status,
// a new build, a new run leave its file alone.
void TestWebPages::archiveWrittenOnlyWhenItsDaysChange() {
    m_data = page_state::data(page_state::Poll::After);
    // From 20.12.25 to 02.01.26 with 2026 current: the twelve December days go to
    // wash2s-2025.html.
    m_data.days = dayRun(QDate(2025, 12, 20), QDate(2026, 1, 2));
    m_data.currentYear = 2026;
    const QString archive = m_dir->filePath(QStringLiteral("wash2s-2025.html"));
    // Reads the modification time afresh on each call, so every check sees the file as it is now.
    const auto stamp = [&] { return QFileInfo(archive).lastModified(); };
    QByteArray first;
    {
        Pages p = pages();
        QVERIFY(p.writeArchives(m_data).isEmpty());
        QVERIFY(readWholeFile(archive, first));
    }
    // Make a rewrite visible in the file's time.
    QFile f(archive);
    // setFileTime needs an open file; setting a fixed old time makes any later rewrite show up as
    // a changed time.
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QDateTime old(QDate(2026, 1, 1), QTime(0, 0));
    QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    f.close();

    Pages p = pages(); // a new run: it knows the file only from the folder
    // A status change alone (no address, converter off) must leave the archive's time at `old`.
    m_data.address.clear();
    m_data.converterState = QStringLiteral("Конвертер отключен");
    QVERIFY(p.writeArchives(m_data).isEmpty());
    QCOMPARE(stamp(), old);
    // A new day of 2026 is not one of 2025's days, so the archive stays as it is.
    m_data.days << QStringLiteral("03.01.26");
    QVERIFY(p.writeArchives(m_data).isEmpty());
    QCOMPARE(stamp(), old);

    // Changing a value on 24.12.25, a 2025 day, must rewrite the archive, and the new 7 must
    // appear in a cell.
    writeStat("[24.12.25]\n1=7\n");
    QVERIFY(p.writeArchives(m_data).isEmpty());
    QVERIFY(stamp() != old);
    QByteArray changed;
    QVERIFY(readWholeFile(archive, changed));
    QVERIFY(changed != first);
    QVERIFY(changed.contains(">7</font></td>"));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestWebPages)
#include "test_web_pages.moc"
