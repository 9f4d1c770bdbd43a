// wash.json written by hand rather than through QJsonObject, which would sort the keys: readers who
// open the file see them in the order the README documents.
#include "web/wash_feed.h"

#include "base/host_name.h"
#include "base/record_text.h"
#include "base/wash_site.h"
#include "web/escape.h"
#include "web/history.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

class Json {
public:
    explicit Json(qsizetype expected) { m_out.reserve(expected); }

    Json& raw(QByteArrayView text) {
        m_out += text;
        return *this;
    }
    Json& key(QByteArrayView name) {
        if (!m_out.endsWith('{'))
            m_out += ',';
        m_out += '"';
        m_out += name;
        m_out += "\":";
        return *this;
    }
    // Numbers and dates go straight into the buffer: a ten-year history has some 25,000 of them.
    Json& number(qint64 n) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        m_out.append(buf, r.ptr - buf);
        return *this;
    }
    Json& date(QDate d) {
        int y = 0, m = 0, day = 0;
        d.getDate(&y, &m, &day);
        const char text[] = {'"',
                             char('0' + y / 1000 % 10),
                             char('0' + y / 100 % 10),
                             char('0' + y / 10 % 10),
                             char('0' + y % 10),
                             '-',
                             char('0' + m / 10),
                             char('0' + m % 10),
                             '-',
                             char('0' + day / 10),
                             char('0' + day % 10),
                             '"'};
        m_out.append(text, sizeof text);
        return *this;
    }
    Json& number(const std::optional<double>& v) {
        const QByteArray text = v ? plainDecimal(*v) : QByteArray();
        m_out += text.isEmpty() ? QByteArrayView("null") : QByteArrayView(text);
        return *this;
    }
    Json& string(QStringView text) {
        m_out += escape::jsonString(text);
        return *this;
    }
    Json& time(const std::optional<QDateTime>& t) {
        if (t && t->isValid())
            return string(isoTimeWithOffset(*t));
        return raw("null");
    }
    QByteArray bytes() const { return m_out; }

private:
    QByteArray m_out;
};

QByteArrayView linkName(FeedSnapshot::Link link) {
    switch (link) {
    case FeedSnapshot::Link::Connected:
        return "connected";
    case FeedSnapshot::Link::Lost:
        return "lost";
    case FeedSnapshot::Link::Disconnected:
        break;
    }
    return "disconnected";
}

// A stored count: a whole number of digits with blanks around it; anything else counts 0. Eighteen
// digits at most, so six of them never overflow the day's sum.
qint64 storedCount(const QString& text) {
    const QStringView t = QStringView(text).trimmed();
    if (t.isEmpty() || t.size() > 18)
        return 0;
    qint64 n = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

// "dd.mm.yy" with two digits each and a real calendar date, or an invalid date.
QDate dayListDate(const QString& entry) {
    if (entry.size() != 8 || entry[2] != u'.' || entry[5] != u'.')
        return QDate();
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QChar hi = entry[i * 3];
        const QChar lo = entry[i * 3 + 1];
        if (hi < u'0' || hi > u'9' || lo < u'0' || lo > u'9')
            return QDate();
        parts[i] = (hi.unicode() - u'0') * 10 + (lo.unicode() - u'0');
    }
    return QDate(2000 + parts[2], parts[1], parts[0]); // invalid for 31.02 and the like
}

} // namespace

QByteArray washFeed(const FeedSnapshot& s) {
    Json j(1024 + s.days.size() * 80);
    j.raw("{").key("version").number(1);
    j.key("site").string(s.site);
    // A server name that is no host name is published as none, as the pages leave it out.
    const QString server = s.server.trimmed();
    j.key("server").string(isValidServerName(server) ? server : QString());
    j.key("object").string(s.object);
    j.key("generated_at").string(isoTimeWithOffset(s.generatedAt));
    j.key("link").raw("\"").raw(linkName(s.link)).raw("\"");
    j.key("polled_at").time(s.polledAt);
    j.key("controller").raw("{").key("address");
    if (s.address.isEmpty())
        j.raw("null");
    else
        j.string(s.address);
    j.key("reset_at").time(s.resetAt);
    j.key("timer_in").number(s.timerIn);
    j.key("timer_out").number(s.timerOut).raw("}");
    j.key("posts").raw("[");
    for (std::size_t p = 0; p < s.posts.size(); ++p) {
        if (p > 0)
            j.raw(",");
        j.raw("{").key("post").number(qint64(p + 1));
        j.key("cars").number(s.posts[p].cars);
        j.key("minutes").number(s.posts[p].minutes).raw("}");
    }
    j.raw("]");
    j.key("total").raw("{").key("cars").number(s.totalCars);
    j.key("minutes").number(s.totalMinutes).raw("}");
    j.key("tariff").number(s.tariff);
    j.key("cost").number(s.cost);
    j.key("days").raw("[");
    bool first = true;
    for (const FeedDay& d : s.days) {
        if (!d.date.isValid() || d.date.year() < 1 || d.date.year() > 9999)
            continue;
        if (!first)
            j.raw(",");
        first = false;
        j.raw("{").key("date").date(d.date);
        j.key("cars").raw("[");
        for (std::size_t k = 0; k < d.cars.size(); ++k) {
            if (k > 0)
                j.raw(",");
            j.number(d.cars[k]);
        }
        j.raw("]").key("total").number(d.total).raw("}");
    }
    j.raw("]");
    j.key("months").raw("[");
    const qsizetype months = std::min<qsizetype>(s.months.size(), kFeedMonths);
    for (qsizetype i = 0; i < months; ++i) {
        const FeedMonth& m = s.months[i];
        if (i > 0)
            j.raw(",");
        j.raw("{").key("month").string(QStringLiteral("%1-%2")
                                           .arg(m.year, 4, 10, QLatin1Char('0'))
                                           .arg(m.month, 2, 10, QLatin1Char('0')));
        j.key("cars").raw("[");
        for (std::size_t k = 0; k < m.cars.size(); ++k) {
            if (k > 0)
                j.raw(",");
            j.number(m.cars[k]);
        }
        j.raw("]").key("total").number(m.total);
        j.key("revenue").number(m.revenue).raw("}");
    }
    j.raw("]");
    j.key("report");
    if (s.report.isEmpty())
        j.raw("null");
    else
        j.string(s.report);
    j.raw("}");
    return j.bytes();
}

QList<FeedDay> feedDays(const QStringList& dayList, const IniSnapshot& stat, int count) {
    QList<FeedDay> days;
    days.reserve(dayList.size());
    for (const QString& entry : dayList) {
        FeedDay d;
        d.date = dayListDate(entry);
        if (!d.date.isValid() || d.date.year() < 1 || d.date.year() > 9999)
            continue;
        days.append(d);
    }
    // The day list comes from file names and is oldest first already; sorting (newest first) and
    // dropping repeated dates keeps the feed right even when it is not.
    std::stable_sort(days.begin(), days.end(),
                     [](const FeedDay& a, const FeedDay& b) { return a.date > b.date; });
    days.erase(std::unique(days.begin(), days.end(),
                           [](const FeedDay& a, const FeedDay& b) { return a.date == b.date; }),
               days.end());
    if (days.size() > count)
        days.resize(std::max(0, count));
    // Only the days kept are read from stat.ini, by their entry's spelling ("dd.mm.yy").
    for (FeedDay& d : days) {
        const std::array<QString, kPosts> stored =
            history::storedCounts(stat, d.date.toString(QStringLiteral("dd.MM.yy")));
        for (std::size_t k = 0; k < stored.size(); ++k) {
            d.cars[k] = storedCount(stored[k]);
            d.total += d.cars[k];
        }
    }
    return days;
}
