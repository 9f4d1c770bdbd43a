// The pages as a browser sees them: headless Chromium must honour the declared Windows-1251, show
// the Russian texts and escaped values as written, and find every table row; and no value that reaches
// a page or wash.json, however hostile, runs script there or breaks the page.
#include "page_state.h"
#include "web/pages.h"
#include "web/wash_feed.h"

#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "base/mod_ini.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Where a value reaches what is published from, and which of it shows the value.
enum class Field { ServerName, Site, ObjectName, Address, DayName, DayValue };
enum class Shown { Main, Statistics, Mobile, Feed };

QList<Shown> shownOn(Field f) {
    switch (f) {
    case Field::ServerName:
    case Field::Address:
        return {Shown::Main, Shown::Statistics, Shown::Mobile, Shown::Feed};
    case Field::Site:
        return {Shown::Main, Shown::Statistics, Shown::Feed};
    case Field::ObjectName:
        return {Shown::Main, Shown::Feed};
    case Field::DayName:
    case Field::DayValue:
        return {Shown::Statistics, Shown::Mobile};
    }
    return {};
}

QString fileOf(Shown s) {
    switch (s) {
    case Shown::Main:
        return pages::mainFile;
    case Shown::Statistics:
        return pages::statisticsFile;
    case Shown::Mobile:
        return pages::mobileFile;
    case Shown::Feed:
        break;
    }
    // The feed as a careless server might serve it: as a page.
    return feed::file + QStringLiteral(".html");
}

// Values as a hand-edited config.ini, a typed name, a file put into LOG or an edited stat.ini may
// hold them. Every script here would change the page's title.
const QList<std::pair<const char*, QString>> hostileValues = {
    {"a script element", "<script>document.title='pwned'</script>"},
    {"an image with an error handler", "<img src=x onerror=\"document.title='pwned'\">"},
    {"a handler after an unquoted address", "wash.example.com onerror=document.title='pwned';//"},
    {"a handler breaking out of quotes", "x\" onerror=\"document.title='pwned'\" y=\""},
    {"a tag breaking out of an attribute", "\"><svg onload=document.title='pwned'>"},
    {"closing tags first", "</td></tr></table></pre></font></div><script>document.title='pwned'</script>"},
    {"a comment left open", "<!--"},
    {"a lone quotation mark", "\""},
    {"a lone apostrophe", "'"},
    {"an address that runs script", "javascript:document.title='pwned'"},
    {"a base element", "<base href=\"http://evil.example/\">"},
    {"a refresh elsewhere", "<meta http-equiv=refresh content=\"0;url=javascript:document.title='pwned'\">"},
    {"a style that hides the page", "<style>body{display:none}</style>"},
    {"line breaks around a script", "a\r\n<script>document.title='pwned'</script>\nb"},
    {"entities shown as typed", "&lt;script&gt;&quot;&#39;&amp;"},
    {"characters outside Windows-1251", QStringLiteral("✓ 🚗 \u2028 ﷺ")},
};

const char* fieldName(Field f) {
    switch (f) {
    case Field::ServerName:
        return "server name";
    case Field::Site:
        return "site";
    case Field::ObjectName:
        return "object name";
    case Field::Address:
        return "controller address";
    case Field::DayName:
        return "file name in LOG";
    case Field::DayValue:
        return "stat.ini value";
    }
    return "";
}

const QByteArray benignStat = "[01.02.24]\r\n1=5\r\n2=0\r\n3=12\r\n4=\r\n5=3\r\n6=1\r\n";

} // namespace

Q_DECLARE_METATYPE(Field)

class TestWebBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rendersPage_data();
    void rendersPage();
    void hostileValuesStayText_data();
    void hostileValuesStayText();

private:
    // Runs Chromium on page and returns the document it made of it.
    QString dumpDom(const QString& page, const QStringList& extraArguments = {});
    // Builds every hostile case into a folder of its own and renders all of them, in frames of one
    // page, in one run of Chromium: what each frame made of its page, by the frame's file.
    void renderHostileCases();
    PageData caseData(Field field, const QString& value) const;

    QString m_chromium;
    QTemporaryDir m_dir;
    QTemporaryDir m_hostile;
    QHash<QString, QJsonObject> m_frames; // by the file, relative to m_hostile
    bool m_renderTried = false;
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

QString TestWebBrowser::dumpDom(const QString& page, const QStringList& extraArguments) {
    QTemporaryDir profile;
    if (!profile.isValid())
        return {};
    QProcess chromium;
    chromium.setProgram(m_chromium);
    // Every host name fails at once: nothing leaves the machine, and a picture's error comes at once.
    chromium.setArguments(QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                      "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--disable-dev-shm-usage", "--host-resolver-rules=MAP * ~NOTFOUND",
                                      "--user-data-dir=" + profile.path()} +
                          extraArguments + QStringList{"--dump-dom", QUrl::fromLocalFile(page).toString()});
    chromium.start();
    if (!chromium.waitForFinished(90000)) {
        qWarning("chromium did not finish within 90 s");
        return {};
    }
    if (chromium.exitStatus() != QProcess::NormalExit || chromium.exitCode() != 0) {
        qWarning("%s", chromium.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(chromium.readAllStandardOutput());
}

void TestWebBrowser::rendersPage() {
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(int, rows);
    QFETCH(int, cells);

    const QString dom = dumpDom(m_dir.filePath(file));
    QVERIFY(!dom.isEmpty());
    for (const QString& t : texts)
        QVERIFY2(dom.contains(t), qPrintable("missing in the rendered page: " + t + "\n" + dom));
    QCOMPARE(dom.count(QRegularExpression(QStringLiteral("<tr[ >]"))), rows);
    QCOMPARE(dom.count(QRegularExpression(QStringLiteral("<td[ >]"))), cells);
}

PageData TestWebBrowser::caseData(Field field, const QString& value) const {
    PageData d = page_state::data(page_state::Poll::After);
    d.days = {QStringLiteral("01.02.24")};
    switch (field) {
    case Field::ServerName:
        d.serverName = value;
        break;
    case Field::Site:
        d.site = value;
        break;
    case Field::ObjectName:
        d.objectName = value;
        break;
    case Field::Address:
        d.address = value;
        break;
    case Field::DayName:
        d.days = {value};
        break;
    case Field::DayValue:
        break;
    }
    return d;
}

// The frame page reads each frame's document once all have loaded (file pages may read each other
// with --allow-file-access-from-files) and leaves, base64-encoded JSON, per frame: its title, its text,
// each element's name with its attributes' names, the event handler attributes, and every href and src
// as written and as the browser resolved it.
const char* const frameScript = R"(
window.addEventListener('load', function () {
  const out = [];
  for (const f of document.querySelectorAll('iframe')) {
    const d = f.contentDocument;
    const r = {file: f.getAttribute('src')};
    if (!d || !d.documentElement) { r.error = 'no document'; out.push(r); continue; }
    r.title = d.title;
    r.text = d.body ? d.body.textContent : '';
    const shape = [], links = [], handlers = [];
    for (const e of d.getElementsByTagName('*')) {
      const names = [];
      for (const a of e.attributes) {
        names.push(a.name);
        if (/^on/i.test(a.name)) handlers.push(e.tagName + ' ' + a.name);
      }
      shape.push(e.tagName + '[' + names.sort().join(' ') + ']');
      for (const n of ['href', 'src'])
        if (e.hasAttribute(n)) links.push({raw: e.getAttribute(n), url: String(e[n] || '')});
    }
    r.shape = shape.join(',');
    r.links = links;
    r.handlers = handlers;
    out.push(r);
  }
  const pre = document.createElement('pre');
  pre.id = 'frames';
  pre.textContent = btoa(unescape(encodeURIComponent(JSON.stringify(out))));
  document.body.appendChild(pre);
});
)";

void TestWebBrowser::renderHostileCases() {
    QVERIFY(m_hostile.isValid());
    const QDir root(m_hostile.path());
    QStringList frames;
    const auto build = [&](const QString& folder, Field field, const QString& value, bool benign) {
        QVERIFY(root.mkpath(folder));
        const QString path = root.filePath(folder);
        // A stat.ini value is in stat.ini alone: its page data are the benign ones.
        const PageData d = caseData(benign ? Field::DayValue : field, value);
        const QByteArray stat = !benign && field == Field::DayValue
                                    ? "[01.02.24]\r\n1=" + cp1251::encode(value) + "\r\n2=0\r\n"
                                    : benignStat;
        QVERIFY(writeFileAtomically(QDir(path).filePath(QStringLiteral("stat.ini")), stat));
        QVERIFY(Pages(path, [] { return page_state::fixedNow; }).formates(d).isEmpty());
        FeedSnapshot f;
        f.site = d.site;
        f.server = d.serverName;
        f.object = d.objectName;
        f.address = d.address;
        f.generatedAt = page_state::fixedNow;
        // The feed, and the feed as a page: UTF-8 (its byte-order mark says so to the browser).
        const QByteArray feedBytes = washFeed(f);
        QVERIFY(writeFileAtomically(QDir(path).filePath(feed::file), feedBytes));
        QVERIFY(writeFileAtomically(QDir(path).filePath(fileOf(Shown::Feed)),
                                    QByteArray("\xEF\xBB\xBF").append(feedBytes)));
        const QList<Shown> shown =
            benign ? QList<Shown>{Shown::Main, Shown::Statistics, Shown::Mobile, Shown::Feed}
                   : shownOn(field);
        for (const Shown s : shown)
            frames << folder + u'/' + fileOf(s);
    };
    build(QStringLiteral("benign"), Field::DayValue, QString(), true);
    for (Field field : {Field::ServerName, Field::Site, Field::ObjectName, Field::Address, Field::DayName,
                        Field::DayValue}) {
        for (qsizetype v = 0; v < hostileValues.size(); ++v)
            build(QStringLiteral("f%1v%2").arg(int(field)).arg(v), field, hostileValues[v].second, false);
    }
    QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>frames</title></head><body>\n");
    for (const QString& f : std::as_const(frames))
        page += "<iframe src=\"" + f + "\"></iframe>\n";
    page += "<script>" + QString::fromUtf8(frameScript) + "</script></body></html>\n";
    const QString framesPage = root.filePath(QStringLiteral("frames.html"));
    QVERIFY(writeFileAtomically(framesPage, page.toUtf8()));

    const QString dom = dumpDom(framesPage, {QStringLiteral("--allow-file-access-from-files")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<pre id=\"frames\">([A-Za-z0-9+/=]*)</pre>")).match(dom);
    QVERIFY2(m.hasMatch(), qPrintable("the frame page left no result:\n" + dom.left(2000)));
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromBase64(m.captured(1).toLatin1())).array();
    QCOMPARE(all.size(), frames.size());
    for (const QJsonValue& v : all)
        m_frames.insert(v[QStringLiteral("file")].toString(), v.toObject());
}

// One row per value and place: the frames of every page (and wash.json) the value reaches, each
// checked for script that ran, markup that came in, and the page still whole and showing the value.
void TestWebBrowser::hostileValuesStayText_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("value");
    for (Field field : {Field::ServerName, Field::Site, Field::ObjectName, Field::Address, Field::DayName,
                        Field::DayValue}) {
        for (qsizetype v = 0; v < hostileValues.size(); ++v)
            QTest::addRow("%s: %s", fieldName(field), hostileValues[v].first) << field << int(v);
    }
}

void TestWebBrowser::hostileValuesStayText() {
    QFETCH(Field, field);
    QFETCH(int, value);
    if (!m_renderTried) {
        m_renderTried = true; // one try: a failed render fails every row, not one Chromium run each
        renderHostileCases();
    }
    QVERIFY(!m_frames.isEmpty());
    const QString hostile = hostileValues[value].second;
    const QString folder = QStringLiteral("f%1v%2/").arg(int(field)).arg(value);

    for (const Shown s : shownOn(field)) {
        const QJsonObject frame = m_frames.value(folder + fileOf(s));
        const QJsonObject benign = m_frames.value(QStringLiteral("benign/") + fileOf(s));
        const QString where = fileOf(s) + QStringLiteral(": ");
        QVERIFY2(!frame.isEmpty() && !frame.contains(QStringLiteral("error")),
                 qPrintable(where + "not rendered"));
        // No script ran, no element or attribute came in, none went missing.
        QCOMPARE(where + frame[QStringLiteral("title")].toString(),
                 where + benign[QStringLiteral("title")].toString());
        QCOMPARE(where + frame[QStringLiteral("handlers")].toVariant().toStringList().join(u' '), where);
        QCOMPARE(where + frame[QStringLiteral("shape")].toString(),
                 where + benign[QStringLiteral("shape")].toString());

        const QString text = frame[QStringLiteral("text")].toString();
        if (s == Shown::Feed) {
            QByteArray bytes;
            QVERIFY(readWholeFile(QDir(m_hostile.path()).filePath(folder + feed::file), bytes));
            // Taken for a page, the whole document is text: no markup took any of it.
            QCOMPARE(where + text, where + QString::fromUtf8(bytes));
            const QJsonObject doc = QJsonDocument::fromJson(bytes).object();
            QVERIFY2(!doc.isEmpty(), bytes.constData());
            const QString key = field == Field::ServerName ? QStringLiteral("server")
                                : field == Field::Site     ? QStringLiteral("site")
                                : field == Field::Address  ? QStringLiteral("controller")
                                                           : QStringLiteral("object");
            const QString read = field == Field::Address ? doc[key][QStringLiteral("address")].toString()
                                                         : doc[key].toString();
            // None of these is a host name: the feed names no server rather than this one.
            QCOMPARE(read, field == Field::ServerName ? QString() : hostile);
            continue;
        }
        // The page still shows its headings.
        for (const char* heading : {"Статус контроллера:", "Статус конвертера:"})
            QVERIFY2(text.contains(QString::fromUtf8(heading)), qPrintable(where + text));
        // The value as text where text shows it (a line break as a blank); stat.ini holds what its
        // reader gives back.
        QString shown = hostile;
        if (field == Field::DayValue)
            shown = IniSnapshot::parse("[01.02.24]\r\n1=" + cp1251::encode(hostile) + "\r\n")
                        .value(QStringLiteral("01.02.24"), QStringLiteral("1"), QString());
        shown.replace(u'\r', u' ').replace(u'\n', u' ');
        const QJsonArray links = frame[QStringLiteral("links")].toArray();
        switch (field) {
        case Field::ObjectName:
        case Field::DayName:
        case Field::DayValue:
            QVERIFY2(text.contains(shown), qPrintable(where + text));
            break;
        case Field::Address:
            QVERIFY2(text.contains(QStringLiteral("Подключен контроллер ") + shown),
                     qPrintable(where + text));
            break;
        case Field::ServerName:
            // Left out: every address is the server's own, relative to its root.
            for (const QJsonValue& l : links)
                QVERIFY2(l[QStringLiteral("raw")].toString().startsWith(u'/'),
                         qPrintable(where + l[QStringLiteral("raw")].toString()));
            break;
        case Field::Site: {
            // The link leads into the folder named by the site, whatever it holds.
            bool found = false;
            for (const QJsonValue& l : links) {
                const QStringList path =
                    QUrl(l[QStringLiteral("url")].toString()).path(QUrl::FullyEncoded).split(u'/');
                if (path.size() != 4 || path[1] != u"wash")
                    continue;
                found = true;
                QCOMPARE(where + QUrl::fromPercentEncoding(path[2].toUtf8()), where + hostile);
            }
            QVERIFY2(found, qPrintable(where + "no link into the site's folder"));
            break;
        }
        }
    }
}

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "test_web_browser.moc"
