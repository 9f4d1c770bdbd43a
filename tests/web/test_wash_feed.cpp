// wash.json: exact documents for the terminal's states, the same documents checked by Python's
// jsonschema against tests/data/wash.schema.json, and the day history built from the day list and
// stat.ini.
#include "web/wash_feed.h"

#include "support/python_run.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <QtTest>
#include <limits>

namespace {

// Handed to the Python run as its first argument, so the validator reads the same schema file that
// the tests' data folder ships.
const QString schemaPath = QStringLiteral(WASHTERM_TEST_DATA "/wash.schema.json");

// A March 2026 moment at a fixed +3 h offset, so the feed prints the offset as written: moscow(7,
// 09:05:00) must come out as "2026-03-07T09:05:00+03:00".
QDateTime moscow(int day, QTime time) {
    return QDateTime(QDate(2026, 3, day), time, QTimeZone(3 * 3600));
}

// Pairs the six car counts with the six minute counts by index; index 0 is what the document calls
// post 1.
std::array<FeedPost, 6> posts(std::array<int, 6> cars, std::array<int, 6> minutes) {
    std::array<FeedPost, 6> out;
    for (std::size_t p = 0; p < 6; ++p)
        out[p] = FeedPost{cars[p], minutes[p]};
    return out;
}

// The posts array expected from a snapshot whose posts are left at their defaults or reset with
// {}: all six posts are still listed, each with zero cars and minutes.
const QByteArray sixIdlePosts = R"([{"post":1,"cars":0,"minutes":0},{"post":2,"cars":0,"minutes":0},)"
                                R"({"post":3,"cars":0,"minutes":0},{"post":4,"cars":0,"minutes":0},)"
                                R"({"post":5,"cars":0,"minutes":0},{"post":6,"cars":0,"minutes":0}])";

// The name becomes the QTest row name; expected is compared byte for byte, so key order, spacing
// and escapes all count.
struct FeedCase {
    const char* name;
    FeedSnapshot snapshot;
    QByteArray expected;
};

// The terminal's typical states, each with the exact document it must give.
QList<FeedCase> feedCases() {
    // Each call builds the list anew. document() looks a case up by the row's index, so the order
    // here must stay the same between calls.
    QList<FeedCase> cases;

    FeedSnapshot polled;
    polled.site = QStringLiteral("demo-01");
    polled.server = QStringLiteral("wash.example.ru");
    polled.object = QStringLiteral("Россия, Автомойка");
    polled.generatedAt = moscow(7, QTime(9, 5, 0));
    polled.link = FeedSnapshot::Link::Connected;
    polled.polledAt = moscow(7, QTime(9, 4, 58));
    polled.address = QStringLiteral("A0");
    polled.resetAt = moscow(7, QTime(0, 0, 15));
    polled.timerIn = 12;
    polled.timerOut = 30;
    // Totals follow from these posts: cars 12+300+65535 = 65847, minutes 90+61 = 151, and cost 151
    // × 5 = 755.
    polled.posts = posts({12, 0, 300, 0, 0, 65535}, {90, 0, 61, 0, 0, 0});
    polled.totalCars = 65847;
    polled.totalMinutes = 151;
    polled.tariff = 5;
    polled.cost = 755;
    // Days are given newest first, as the feed prints them; the total of the older day is 1+2+…+6
    // = 21.
    polled.days = {FeedDay{QDate(2026, 3, 7), {12, 0, 300, 0, 0, 65535}, 65847},
                   FeedDay{QDate(2026, 3, 6), {1, 2, 3, 4, 5, 6}, 21}};
    // The March cars are the two days summed per post (12+1 = 13 … 65535+6 = 65541, total 65868);
    // a month with no revenue is std::nullopt and is printed as null.
    polled.months = {FeedMonth{2026, 3, {13, 2, 303, 4, 5, 65541}, 65868, 2642.5},
                     FeedMonth{2025, 12, {1, 0, 0, 0, 0, 0}, 1, std::nullopt}};
    polled.report = QStringLiteral("http://wash.example.ru/wash/demo-01/report.html");
    cases.append(
        {"connected, polled, whole tariff", polled,
         QStringLiteral(
             R"({"version":1,"site":"demo-01","server":"wash.example.ru","object":"Россия, Автомойка",)"
             R"("generated_at":"2026-03-07T09:05:00+03:00","link":"connected",)"
             R"("polled_at":"2026-03-07T09:04:58+03:00","controller":{"address":"A0",)"
             R"("reset_at":"2026-03-07T00:00:15+03:00","timer_in":12,"timer_out":30},)"
             R"("posts":[{"post":1,"cars":12,"minutes":90},{"post":2,"cars":0,"minutes":0},)"
             R"({"post":3,"cars":300,"minutes":61},{"post":4,"cars":0,"minutes":0},)"
             R"({"post":5,"cars":0,"minutes":0},{"post":6,"cars":65535,"minutes":0}],)"
             R"("total":{"cars":65847,"minutes":151},"tariff":5,"cost":755,)"
             R"("days":[{"date":"2026-03-07","cars":[12,0,300,0,0,65535],"total":65847},)"
             R"({"date":"2026-03-06","cars":[1,2,3,4,5,6],"total":21}],)"
             R"("months":[{"month":"2026-03","cars":[13,2,303,4,5,65541],"total":65868,"revenue":2642.5},)"
             R"({"month":"2025-12","cars":[1,0,0,0,0,0],"total":1,"revenue":null}],)"
             R"("report":"http://wash.example.ru/wash/demo-01/report.html"})")
             .toUtf8()});

    // Straight after start: no poll decoded yet, no controller, no tariff, no history.
    FeedSnapshot fresh;
    fresh.site = QStringLiteral("demo-01");
    fresh.server = QStringLiteral("wash.example.ru");
    // Given in UTC, the time is printed with "+00:00", not "Z"; the schema test further down
    // refuses the "Z" form.
    fresh.generatedAt = QDateTime(QDate(2026, 3, 7), QTime(6, 5, 0), QTimeZone::utc());
    cases.append(
        {"before the first poll: nulls", fresh,
         R"({"version":1,"site":"demo-01","server":"wash.example.ru","object":"",)"
         R"("generated_at":"2026-03-07T06:05:00+00:00","link":"disconnected","polled_at":null,)"
         R"("controller":{"address":null,"reset_at":null,"timer_in":0,"timer_out":0},"posts":)" +
             sixIdlePosts +
             R"(,"total":{"cars":0,"minutes":0},"tariff":null,"cost":null,"days":[],"months":[],"report":null})"});

    // The link went down after a poll: the numbers stay, polled_at tells how old they are.
    FeedSnapshot lost = polled;
    // Only the address is cleared, so polled_at, reset_at and both timers keep the polled values
    // while address prints as null.
    lost.link = FeedSnapshot::Link::Lost;
    lost.address.clear();
    // Emptied posts still print as six idle posts, not as an empty array.
    lost.posts = {};
    lost.totalCars = lost.totalMinutes = 0;
    // 151 minutes × 12.5 = 1887.5; this case checks that fractional figures print with their
    // fraction and that whole ones (5, 755 above) print with none.
    lost.tariff = 12.5;
    lost.cost = 1887.5;
    lost.days = {};
    lost.months = {};
    lost.report.clear();
    // A negative half-hour offset, printed as "-03:30".
    lost.generatedAt = QDateTime(QDate(2026, 3, 7), QTime(1, 0, 0), QTimeZone(-(3 * 3600 + 1800)));
    cases.append(
        {"link lost, fractional tariff", lost,
         QStringLiteral(R"({"version":1,"site":"demo-01","server":"wash.example.ru",)"
                        R"("object":"Россия, Автомойка","generated_at":"2026-03-07T01:00:00-03:30",)"
                        R"("link":"lost","polled_at":"2026-03-07T09:04:58+03:00",)"
                        R"("controller":{"address":null,"reset_at":"2026-03-07T00:00:15+03:00",)"
                        R"("timer_in":12,"timer_out":30},"posts":)")
                 .toUtf8() +
             sixIdlePosts +
             R"(,"total":{"cars":0,"minutes":0},"tariff":12.5,"cost":1887.5,"days":[],"months":[],"report":null})"});

    // What an operator can type into the object's name, and figures nobody should publish as numbers.
    FeedSnapshot odd = fresh;
    odd.object = QStringLiteral("Мойка \"Волна\"\\\n\t\x01 ✓ 🚗") + QChar(0x2028);
    // The slash is expected unescaped in the document.
    odd.site = QStringLiteral("a/b");
    // A NaN tariff and an infinite cost have no JSON number, so both are expected as null.
    odd.tariff = std::numeric_limits<double>::quiet_NaN();
    odd.cost = std::numeric_limits<double>::infinity();
    odd.link = FeedSnapshot::Link::Connected;
    odd.address = QStringLiteral("A0");
    cases.append(
        {"text escaped, figures that are not numbers are null", odd,
         QStringLiteral(R"({"version":1,"site":"a/b","server":"wash.example.ru",)"
                        // an ordinary literal: moc's scanner misreads "\u" inside a raw one
                        "\"object\":\"Мойка \\\"Волна\\\"\\\\\\n\\t\\u0001 ✓ 🚗\\u2028\","
                        R"("generated_at":"2026-03-07T06:05:00+00:00","link":"connected",)"
                        R"("polled_at":null,"controller":{"address":"A0","reset_at":null,)"
                        R"("timer_in":0,"timer_out":0},"posts":)")
                 .toUtf8() +
             sixIdlePosts +
             R"(,"total":{"cars":0,"minutes":0},"tariff":null,"cost":null,"days":[],"months":[],"report":null})"});

    // Markup in any text stays text even for a reader that takes the file for a page; a server name
    // that is no host name is published as none, one with blanks around without them.
    FeedSnapshot markup = fresh;
    markup.site = QStringLiteral("\"");
    markup.server = QStringLiteral("wash.example.ru\"><script>");
    markup.object = QStringLiteral("</script><img src=x onerror=alert(1)>&amp;");
    // Shared by the markup and blanks cases, whose fields after "object" are the same as fresh's.
    const QByteArray markupTail =
        R"("generated_at":"2026-03-07T06:05:00+00:00","link":"disconnected","polled_at":null,)"
        R"("controller":{"address":null,"reset_at":null,"timer_in":0,"timer_out":0},"posts":)" +
        sixIdlePosts +
        R"(,"total":{"cars":0,"minutes":0},"tariff":null,"cost":null,"days":[],"months":[],"report":null})";
    cases.append({"markup escaped, a server name that is no host name left out", markup,
                  "{\"version\":1,\"site\":\"\\\"\",\"server\":\"\","
                  "\"object\":\"\\u003c/script\\u003e\\u003cimg src=x onerror=alert(1)\\u003e\\u0026amp;\"," +
                      markupTail});
    FeedSnapshot blanks = fresh;
    // The surrounding blanks are dropped and the ":8080" port is kept.
    blanks.server = QStringLiteral(" wash.example.ru:8080 ");
    cases.append(
        {"a server name with a port, blanks around dropped", blanks,
         R"({"version":1,"site":"demo-01","server":"wash.example.ru:8080","object":"",)" + markupTail});
    return cases;
}

// Runs the schema over documents given one a line on standard input; prints one line per document:
// "ok", or the first validation error.
const QString validateScript = QStringLiteral(R"(
import json, sys
from jsonschema import Draft202012Validator
with open(sys.argv[1], encoding='utf-8') as f:
    schema = json.load(f)
Draft202012Validator.check_schema(schema)
v = Draft202012Validator(schema)
for line in sys.stdin.buffer.readlines():
    if not line.strip():
        continue
    errors = sorted(v.iter_errors(json.loads(line)), key=str)
    print('ok' if not errors else errors[0].message)
)");

// The documents go one per line, so none may hold a raw line break; the compact JSON used here
// escapes line breaks inside strings. An unfinished run gives an empty list, and its stderr goes
// to err for the failure message.
QStringList validate(const QList<QByteArray>& documents, QByteArray* err) {
    const PythonRun py = runPython(validateScript, {schemaPath}, documents.join('\n') + '\n');
    *err = py.err;
    if (!py.finished)
        return {};
    // SkipEmptyParts drops the empty part after the final newline, leaving one verdict per
    // document.
    return QString::fromUtf8(py.out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestWashFeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows carry only an index; document() builds the case again from feedCases().
    void document_data() {
        QTest::addColumn<int>("index");
        const QList<FeedCase> cases = feedCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << i;
    }
    void document() {
        QFETCH(int, index);
        const FeedCase c = feedCases().at(index);
        const QByteArray doc = washFeed(c.snapshot);
        QCOMPARE(doc, c.expected);
        // Besides matching the expected bytes, the output must parse as JSON, which also catches
        // an expected string that was itself mistyped.
        QJsonParseError error;
        QJsonDocument::fromJson(doc, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    // One Python run for every case: each document must satisfy the published schema.
    void documentsMatchTheSchema() {
        QList<QByteArray> docs;
        for (const FeedCase& c : feedCases())
            docs.append(washFeed(c.snapshot));
        QByteArray err;
        const QStringList verdicts = validate(docs, &err);
        // An empty result means Python did not run or printed nothing; the captured stderr becomes
        // the message.
        QVERIFY2(!verdicts.isEmpty(), err.constData());
        // Comparing with a list of "ok" of the same length also fails when there are fewer
        // verdicts than documents.
        QCOMPARE(verdicts, QStringList(docs.size(), QStringLiteral("ok")));
    }

    // The schema has teeth: documents that break the format in the ways readers care about fail.
    void schemaRefusesBrokenDocuments() {
        // Case 0 is the only case with every field filled, so each change below has a real value
        // to break.
        const QJsonObject good = QJsonDocument::fromJson(washFeed(feedCases().at(0).snapshot)).object();
        const auto with = [&](const std::function<void(QJsonObject&)>& change) {
            QJsonObject o = good;
            change(o);
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        // Breaks, in order: polled_at missing (null must be present, not absent), five posts,
        // tariff as a string, a "Z" offset, an unknown link value, an empty address instead of
        // null, a month without its leading zero, report missing, and a date in dd.MM.yy form.
        const QList<QByteArray> broken = {
            with([](QJsonObject& o) { o.remove(QStringLiteral("polled_at")); }),
            with([](QJsonObject& o) {
                QJsonArray p = o[QStringLiteral("posts")].toArray();
                p.removeLast();
                o[QStringLiteral("posts")] = p;
            }),
            with([](QJsonObject& o) { o[QStringLiteral("tariff")] = QStringLiteral("5"); }),
            with([](QJsonObject& o) {
                o[QStringLiteral("polled_at")] = QStringLiteral("2026-03-07T09:04:58Z");
            }),
            with([](QJsonObject& o) { o[QStringLiteral("link")] = QStringLiteral("up"); }),
            with([](QJsonObject& o) {
                QJsonObject c = o[QStringLiteral("controller")].toObject();
                c[QStringLiteral("address")] = QString();
                o[QStringLiteral("controller")] = c;
            }),
            with([](QJsonObject& o) {
                QJsonArray months = o[QStringLiteral("months")].toArray();
                QJsonObject m = months[0].toObject();
                m[QStringLiteral("month")] = QStringLiteral("2026-3");
                months[0] = m;
                o[QStringLiteral("months")] = months;
            }),
            with([](QJsonObject& o) { o.remove(QStringLiteral("report")); }),
            with([](QJsonObject& o) {
                QJsonArray days = o[QStringLiteral("days")].toArray();
                QJsonObject d = days[0].toObject();
                d[QStringLiteral("date")] = QStringLiteral("07.03.26");
                days[0] = d;
                o[QStringLiteral("days")] = days;
            }),
        };
        QByteArray err;
        const QStringList verdicts = validate(broken, &err);
        // Checking the count first turns a failed Python run into one message with its stderr, not
        // a run of index failures.
        QVERIFY2(verdicts.size() == broken.size(), err.constData());
        // The message on failure is the broken document that passed.
        for (qsizetype i = 0; i < verdicts.size(); ++i)
            QVERIFY2(verdicts[i] != QStringLiteral("ok"), broken[i].constData());
    }

    // Two years of months at most: the newest 24 of what the month book holds.
    void monthsAtMostTwoYears() {
        FeedSnapshot s;
        s.generatedAt = moscow(7, QTime(9, 0));
        // Months go in newest first: i = 0 is 2026-12, i = 12 is 2025-12 and i = 23 is 2025-01,
        // with revenue 23 × 10 = 230. So the 24 kept must be the first 24.
        for (int i = 0; i < 30; ++i)
            s.months << FeedMonth{2026 - i / 12, 12 - i % 12, {i, 0, 0, 0, 0, 0}, i, i * 10.0};
        const QJsonArray months = QJsonDocument::fromJson(washFeed(s)).object()[u"months"].toArray();
        QCOMPARE(months.size(), kFeedMonths);
        QCOMPARE(months.first()[u"month"].toString(), QStringLiteral("2026-12"));
        QCOMPARE(months.last()[u"month"].toString(), QStringLiteral("2025-01"));
        QCOMPARE(months.last()[u"revenue"].toDouble(), 230.0);
    }

    // The day list is oldest first as the pages walk it; the feed is newest first, one entry per real
    // date, with "yy" in this century.
    void daysNewestFirstWithoutBadEntries() {
        // Besides three good dates, the list has a duplicate 07.03.20, non-digits, 31 February, an
        // unpadded day, month 13 and an empty name. None of them may add a day.
        const QStringList dayList = {"31.12.19", "06.03.20", "07.03.20", "no.te.st", "31.02.20",
                                     "7.03.20",  "07.03.20", "01.13.20", ""};
        // Sections use CRLF line ends; 31.12.19 lacks keys 2 to 5, which must read as zero, giving
        // {4,0,0,0,0,2} with total 6.
        const IniSnapshot stat =
            IniSnapshot::parse("[31.12.19]\r\n1=4\r\n6=2\r\n"
                               "[07.03.20]\r\n1=12\r\n2=0\r\n3=300\r\n4=0\r\n5=0\r\n6=65535\r\n"
                               "[no.te.st]\r\n1=99\r\n");
        const QList<FeedDay> days = feedDays(dayList, stat);
        // "no.te.st" has a section of its own but is still no date, so only three days remain.
        QCOMPARE(days.size(), 3);
        QCOMPARE(days[0].date, QDate(2020, 3, 7));
        QCOMPARE(days[0].cars, (std::array<qint64, 6>{12, 0, 300, 0, 0, 65535}));
        QCOMPARE(days[0].total, 65847);
        QCOMPARE(days[1].date, QDate(2020, 3, 6)); // no section: six zeros
        QCOMPARE(days[1].cars, (std::array<qint64, 6>{}));
        QCOMPARE(days[1].total, 0);
        // "19" is read as 2019.
        QCOMPARE(days[2].date, QDate(2019, 12, 31));
        QCOMPARE(days[2].cars, (std::array<qint64, 6>{4, 0, 0, 0, 0, 2}));
        QCOMPARE(days[2].total, 6);
    }

    // Only a plain non-negative decimal, blanks around allowed, counts; anything else reads as 0.
    // The 19-digit value fits in qint64 yet is still expected as 0.
    void storedValues_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("count");
        QTest::newRow("plain") << QStringLiteral("65535") << qint64(65535);
        QTest::newRow("blanks around") << QStringLiteral(" 7 ") << qint64(7);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("trailing text") << QStringLiteral("12abc") << qint64(0);
        QTest::newRow("fraction") << QStringLiteral("2.5") << qint64(0);
        QTest::newRow("negative") << QStringLiteral("-3") << qint64(0);
        QTest::newRow("too long to be a count") << QStringLiteral("1234567890123456789") << qint64(0);
    }
    void storedValues() {
        QFETCH(QString, value);
        QFETCH(qint64, count);
        // Key 2 is fixed at 5, so the total checks that the tested value went into the sum: " 7 "
        // gives cars[0] = 7 and total 12, "12abc" gives 0 and 5.
        const IniSnapshot stat = IniSnapshot::parse("[08.03.26]\r\n1=" + value.toUtf8() + "\r\n2=5\r\n");
        const QList<FeedDay> days = feedDays({QStringLiteral("08.03.26")}, stat);
        QCOMPARE(days.size(), 1);
        QCOMPARE(days[0].date, QDate(2026, 3, 8));
        QCOMPARE(days[0].cars[0], count);
        QCOMPARE(days[0].total, count + 5);
    }
};

QTEST_GUILESS_MAIN(TestWashFeed)
#include "test_wash_feed.moc"
