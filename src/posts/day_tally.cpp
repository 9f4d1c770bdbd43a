// Segments of the controller's counting, summed per day.
#include "posts/day_tally.h"

#include "base/atomic_file.h"
#include "base/mod_ini.h"
#include "base/program_folder.h"
#include "base/wash_site.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

const QString kSection = QStringLiteral("tally");

// The six reset bytes as unpadded decimals joined by dots, such as "24.3.5.0.0.15". Two answers
// with equal stamps belong to one segment, with no reset between them.
QString stampOf(const ControllerReply& r) {
    return QStringLiteral("%1.%2.%3.%4.%5.%6")
        .arg(r.year)
        .arg(r.month)
        .arg(r.day)
        .arg(r.hour)
        .arg(r.minute)
        .arg(r.second);
}

// Comma-separated, the form numbers() reads back from the file.
QString joined(const std::array<qint64, kPosts>& values) {
    QStringList parts;
    for (qint64 v : values)
        parts << QString::number(v);
    return parts.join(u',');
}

// Whole numbers from 0 to `max`, `count` of them separated by commas; nothing when the text is
// anything else. A number is at most ten digits, so no text can overflow on its way in.
std::optional<QList<qint64>> numbers(const QString& text, int count, qint64 max) {
    // Ten digits at most (9999999999) fit in qint64. kMaxClosed, 65535*1440 = 94370400, needs only
    // eight.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d{1,10})\\s*$"));
    const QStringList parts = text.split(u',');
    // An empty text splits into one empty part, which then fails the pattern, so it never yields
    // zero values.
    if (parts.size() != count)
        return std::nullopt;
    QList<qint64> values;
    for (const QString& part : parts) {
        const QRegularExpressionMatch m = number.match(part);
        if (!m.hasMatch())
            return std::nullopt;
        const qint64 v = m.captured(1).toLongLong();
        if (v > max)
            return std::nullopt;
        values << v;
    }
    return values;
}

// The reset stamp "y.m.d.h.m.s" as the reply's fields (each a byte), to print it the way the reply
// prints it and to judge the next answer against it.
std::optional<ControllerReply> replyOfStamp(const QString& stamp) {
    // Without this, "24,3.5.0.0.15" would still become six comma-separated numbers after the dots
    // are replaced, and would be accepted.
    if (stamp.contains(u','))
        return std::nullopt;
    // Each field is bounded by 255, the range of one reply byte.
    const std::optional<QList<qint64>> v = numbers(QString(stamp).replace(u'.', u','), 6, 255);
    if (!v)
        return std::nullopt;
    ControllerReply r;
    r.year = int(v->at(0));
    r.month = int(v->at(1));
    r.day = int(v->at(2));
    r.hour = int(v->at(3));
    r.minute = int(v->at(4));
    r.second = int(v->at(5));
    return r;
}

} // namespace

DayTally::DayTally(QString programFolder)
    : m_path(programFolder.isNull() ? QString() : inFolder(programFolder, QStringLiteral("day_tally.ini"))) {}

std::optional<DayTally::State> DayTally::parse(const QByteArray& bytes, QString* refused) {
    const IniSnapshot ini = IniSnapshot::parse(bytes);
    State s;
    // This default tells an absent key apart from a key written with an empty value; older files
    // may lack some keys.
    const auto missing = QStringLiteral("\x01");
    const auto get = [&](const char* key) { return ini.value(kSection, QLatin1String(key), missing); };
    // The value is cut to 40 characters plus "..." for the problem message. refused must be
    // non-null by the time a value is refused.
    const auto refuse = [&](const char* key, const QString& value) {
        *refused =
            QLatin1String(key) + u'=' + (value.size() > 40 ? value.left(40) + QStringLiteral("...") : value);
        return std::nullopt;
    };
    const QString day = get("day");
    // With no day, every other key is ignored and the tally starts empty.
    if (day == missing || day.isEmpty())
        return s; // no day counted yet
    s.day = QDate::fromString(day, Qt::ISODate);
    if (!s.day.isValid())
        return refuse("day", day);
    // The counts: a key written by an older version may be missing (it counts nothing).
    const auto counts = [&](const char* key, std::array<qint64, kPosts>& into, qint64 max) {
        // An absent key leaves the array at zero. A present one must hold exactly kPosts numbers
        // within max, and an empty one is refused.
        const QString text = get(key);
        if (text == missing)
            return true;
        const std::optional<QList<qint64>> v = numbers(text, kPosts, max);
        if (!v)
            return false;
        std::copy(v->begin(), v->end(), into.begin());
        return true;
    };
    const std::pair<const char*, std::pair<std::array<qint64, kPosts>*, qint64>> arrays[] = {
        {"cars", {&s.segment.cars, kMaxCount}},
        {"minutes", {&s.segment.minutes, kMaxCount}},
        {"base_cars", {&s.segment.baseCars, kMaxCount}},
        {"base_minutes", {&s.segment.baseMinutes, kMaxCount}},
        {"closed_cars", {&s.closedCars, kMaxClosed}},
        {"closed_minutes", {&s.closedMinutes, kMaxClosed}},
    };
    // Keys are checked in this order, and the first bad one is the one reported.
    for (const auto& [key, into] : arrays)
        if (!counts(key, *into.first, into.second))
            return refuse(key, get(key));
    const QString stamp = get("stamp");
    s.segment.stamp = stamp == missing ? QString() : stamp;
    // An empty stamp is allowed (no answer taken yet). A non-empty one must read as six bytes.
    if (!s.segment.stamp.isEmpty() && !replyOfStamp(s.segment.stamp))
        return refuse("stamp", stamp);
    const QString first = get("first_stamp");
    if (first == missing) {
        // A tally kept before the first stamp was: the segment counts from its own reset unless an
        // earlier one closed in the day.
        const auto any = [](const std::array<qint64, kPosts>& a) {
            return std::any_of(a.begin(), a.end(), [](qint64 v) { return v > 0; });
        };
        // If segments closed earlier in the day, the first reset is unknown, so the day counts
        // from its start (empty). Otherwise the current segment's stamp is the day's first.
        s.firstStamp = any(s.closedCars) || any(s.closedMinutes) ? QString() : s.segment.stamp;
    } else {
        if (!first.isEmpty() && !replyOfStamp(first))
            return refuse("first_stamp", first);
        s.firstStamp = first;
    }
    // The moment and the timers of the last answer: without them the next answer has nothing whole to
    // be judged against and is confirmed by the one after it.
    const QString polledAt = get("polled_at");
    // save() writes an invalid moment as an empty string, so an empty value means unknown, not
    // malformed.
    if (polledAt != missing && !polledAt.isEmpty()) {
        s.segment.polledAt = QDateTime::fromString(polledAt, Qt::ISODateWithMs);
        if (!s.segment.polledAt.isValid())
            return refuse("polled_at", polledAt);
    }
    const QString timers = get("timers");
    if (timers != missing && !timers.isEmpty()) {
        const std::optional<QList<qint64>> t = numbers(timers, 2, 255);
        if (!t)
            return refuse("timers", timers);
        s.segment.timers = std::pair{int(t->at(0)), int(t->at(1))};
    }
    return s;
}

// The file is read at most once. m_loaded is set before reading, so a refused file is not read
// again on the next call. An empty path (null folder) keeps the tally in memory.
void DayTally::load() const {
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_path.isEmpty())
        return;
    QByteArray bytes;
    readWholeFile(m_path, bytes);
    // loadText replaces m_state, which the const callers of load() need filled; m_state and
    // m_loaded are mutable for this lazy read.
    const_cast<DayTally*>(this)->loadText(bytes);
}

bool DayTally::loadText(const QByteArray& bytes) {
    m_loaded = true;
    QString refused;
    const std::optional<State> s = parse(bytes, &refused);
    // A refused file discards every value, not just the bad key, and the next answer starts a
    // fresh day.
    m_state = s.value_or(State());
    if (!s && m_problem)
        m_problem(QStringLiteral("Файл day_tally.ini повреждён (") + refused +
                  QStringLiteral("): его счёт не использован"));
    return s.has_value();
}

bool DayTally::save() const {
    // A memory-only tally reports every save as failed.
    if (m_path.isEmpty())
        return false;
    const Segment& seg = m_state.segment;
    // Every key is written each time, including empty stamps, so a later read never mixes old and
    // new values.
    return PutIniValues(m_path, kSection,
                        {{QStringLiteral("day"), m_state.day.toString(Qt::ISODate)},
                         {QStringLiteral("stamp"), seg.stamp},
                         {QStringLiteral("first_stamp"), m_state.firstStamp},
                         {QStringLiteral("cars"), joined(seg.cars)},
                         {QStringLiteral("minutes"), joined(seg.minutes)},
                         {QStringLiteral("base_cars"), joined(seg.baseCars)},
                         {QStringLiteral("base_minutes"), joined(seg.baseMinutes)},
                         {QStringLiteral("closed_cars"), joined(m_state.closedCars)},
                         {QStringLiteral("closed_minutes"), joined(m_state.closedMinutes)},
                         {QStringLiteral("polled_at"), seg.polledAt.toString(Qt::ISODateWithMs)},
                         {QStringLiteral("timers"), seg.timers ? QString::number(seg.timers->first) + u',' +
                                                                     QString::number(seg.timers->second)
                                                               : QString()}});
}

DayFigures DayTally::take(const ControllerReply& reply, const QDate& day, const QDateTime& polledAt,
                          bool* saved) {
    load();
    State& s = m_state;
    Segment& seg = s.segment;
    const QString stamp = stampOf(reply);
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};
    for (int p = 0; p < kPosts; ++p) {
        // The reply's 16-bit counts are already within 0..65535; the clamp keeps the stored values
        // within what parse accepts.
        cars[p] = std::clamp<qint64>(reply.cars[p], 0, kMaxCount);
        minutes[p] = std::clamp<qint64>(reply.minutes[p], 0, kMaxCount);
    }
    // The same stamp means the controller was not reset since the last answer taken.
    const bool sameSegment = s.day.isValid() && stamp == seg.stamp;
    if (day != s.day) {
        // A new day: nothing closed yet. A segment that runs on without a reset counts from where
        // the old day left it.
        s.closedCars.fill(0);
        s.closedMinutes.fill(0);
        // Example: on day D the segment stood at 100 cars. On D+1 the same stamp reads 130, so the
        // base becomes 100 and the day shows 30. A day going backwards (the clock set back) starts
        // from zero instead.
        if (sameSegment && day > s.day) {
            seg.baseCars = seg.cars;
            seg.baseMinutes = seg.minutes;
            // Empty means the day's figures count from its start, not from a reset.
            s.firstStamp.clear();
        } else {
            seg.baseCars.fill(0);
            seg.baseMinutes.fill(0);
            // A new reset, or no earlier day: the segment counts whole for this day, from its own
            // reset.
            s.firstStamp = stamp;
        }
        s.day = day;
    } else if (!sameSegment) {
        // The controller was reset since: what the old segment counted stays with the day.
        for (int p = 0; p < kPosts; ++p) {
            // Example: the old segment read 80 with base 20, so 60 is closed. The floor at 0
            // covers counts that stand below their base.
            s.closedCars[p] += std::max<qint64>(0, seg.cars[p] - seg.baseCars[p]);
            s.closedMinutes[p] += std::max<qint64>(0, seg.minutes[p] - seg.baseMinutes[p]);
        }
        seg.baseCars.fill(0);
        seg.baseMinutes.fill(0);
    }
    // Only a day of more resets than minutes could pass this; the bound keeps the file readable.
    for (int p = 0; p < kPosts; ++p) {
        // Each sum is capped at kMaxClosed, so parse accepts it on the next load.
        s.closedCars[p] = std::min(s.closedCars[p], kMaxClosed);
        s.closedMinutes[p] = std::min(s.closedMinutes[p], kMaxClosed);
    }
    // The answer becomes the segment only after the old segment was closed against its previous
    // values.
    seg.stamp = stamp;
    seg.cars = cars;
    seg.minutes = minutes;
    seg.polledAt = polledAt;
    seg.timers = std::pair{reply.entryTimer, reply.exitTimer};
    // A failed save changes nothing in memory: the figures returned are the same either way.
    const bool ok = save();
    if (saved)
        *saved = ok;
    return current();
}

std::optional<DayTally::Counts> DayTally::lastCounts(const QDate& day) const {
    load();
    // Only the answer counted on that very day is returned; an earlier day's counts give nothing.
    if (!m_state.day.isValid() || m_state.day != day)
        return std::nullopt;
    Counts c;
    for (int p = 0; p < kPosts; ++p) {
        c.cars[p] = int(m_state.segment.cars[p]);
        c.minutes[p] = int(m_state.segment.minutes[p]);
    }
    return c;
}

std::optional<Reading> DayTally::lastReading() const {
    load();
    const Segment& seg = m_state.segment;
    std::optional<ControllerReply> r = replyOfStamp(seg.stamp);
    // Each of the stamp, the day, the moment and the timers must be known; otherwise there is no
    // whole answer to judge against.
    if (!m_state.day.isValid() || !r || !seg.polledAt.isValid() || !seg.timers)
        return std::nullopt;
    r->entryTimer = seg.timers->first;
    r->exitTimer = seg.timers->second;
    for (int p = 0; p < kPosts; ++p) {
        r->cars[p] = int(seg.cars[p]);
        r->minutes[p] = int(seg.minutes[p]);
    }
    return Reading{*r, seg.polledAt, seg.polledAt};
}

std::optional<std::pair<QString, QString>> DayTally::countedFrom() const {
    load();
    // An empty firstStamp splits into one part instead of six, so nothing is returned: the figures
    // count from the day's start.
    const std::optional<ControllerReply> r = replyOfStamp(m_state.firstStamp);
    if (!r)
        return std::nullopt;
    return std::pair{r->resetDate(), r->resetTime()};
}

DayFigures DayTally::current() const {
    load();
    DayFigures c;
    c.day = m_state.day;
    if (!m_state.day.isValid())
        return c;
    const Segment& seg = m_state.segment;
    for (int p = 0; p < kPosts; ++p) {
        // Closed segments plus what the current segment counted beyond its base. Example: closed
        // 60, cars 15, base 0 gives 75.
        c.cars[p] = m_state.closedCars[p] + std::max<qint64>(0, seg.cars[p] - seg.baseCars[p]);
        c.minutes[p] = m_state.closedMinutes[p] + std::max<qint64>(0, seg.minutes[p] - seg.baseMinutes[p]);
    }
    return c;
}
