// Segments of the controller's counting, summed per day.
#include "posts/day_tally.h"

#include "base/mod_ini.h"
#include "base/program_folder.h"

#include <QStringList>
#include <algorithm>

namespace {

const QString kSection = QStringLiteral("tally");

QString stampOf(const ControllerReply& r) {
    return QStringLiteral("%1.%2.%3.%4.%5.%6")
        .arg(r.year)
        .arg(r.month)
        .arg(r.day)
        .arg(r.hour)
        .arg(r.minute)
        .arg(r.second);
}

QString joined(const std::array<qint64, 6>& values) {
    QStringList parts;
    for (qint64 v : values)
        parts << QString::number(v);
    return parts.join(u',');
}

// The reset stamp "y.m.d.h.m.s" as the reply's fields, to print it the way the reply prints it.
std::optional<ControllerReply> replyOfStamp(const QString& stamp) {
    const QStringList parts = stamp.split(u'.');
    if (parts.size() != 6)
        return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    ControllerReply r;
    r.year = v[0];
    r.month = v[1];
    r.day = v[2];
    r.hour = v[3];
    r.minute = v[4];
    r.second = v[5];
    return r;
}

std::array<qint64, 6> split(const QString& text) {
    std::array<qint64, 6> values{};
    const QStringList parts = text.split(u',');
    for (int i = 0; i < 6 && i < parts.size(); ++i)
        values[i] = qMax<qint64>(0, parts[i].trimmed().toLongLong());
    return values;
}

} // namespace

DayTally::DayTally(QString programFolder)
    : m_path(inFolder(programFolder, QStringLiteral("day_tally.ini"))) {}

void DayTally::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    const IniSnapshot ini = IniSnapshot::load(m_path);
    const auto get = [&](const char* key) { return ini.value(kSection, QLatin1String(key), QString()); };
    m_day = QDate::fromString(get("day"), Qt::ISODate);
    m_segment.stamp = get("stamp");
    m_segment.cars = split(get("cars"));
    m_segment.minutes = split(get("minutes"));
    m_segment.baseCars = split(get("base_cars"));
    m_segment.baseMinutes = split(get("base_minutes"));
    m_closedCars = split(get("closed_cars"));
    m_closedMinutes = split(get("closed_minutes"));
    // A tally kept before the first stamp was: the segment counts from its own reset unless an
    // earlier one closed in the day.
    m_firstStamp = ini.value(kSection, QStringLiteral("first_stamp"), QStringLiteral("?"));
    if (m_firstStamp == u'?') {
        const bool closed =
            std::any_of(m_closedCars.begin(), m_closedCars.end(), [](qint64 c) { return c > 0; }) ||
            std::any_of(m_closedMinutes.begin(), m_closedMinutes.end(), [](qint64 m) { return m > 0; });
        m_firstStamp = closed ? QString() : m_segment.stamp;
    }
}

bool DayTally::save() const {
    return PutIniValues(m_path, kSection,
                        {{QStringLiteral("day"), m_day.toString(Qt::ISODate)},
                         {QStringLiteral("stamp"), m_segment.stamp},
                         {QStringLiteral("first_stamp"), m_firstStamp},
                         {QStringLiteral("cars"), joined(m_segment.cars)},
                         {QStringLiteral("minutes"), joined(m_segment.minutes)},
                         {QStringLiteral("base_cars"), joined(m_segment.baseCars)},
                         {QStringLiteral("base_minutes"), joined(m_segment.baseMinutes)},
                         {QStringLiteral("closed_cars"), joined(m_closedCars)},
                         {QStringLiteral("closed_minutes"), joined(m_closedMinutes)}});
}

DayFigures DayTally::take(const ControllerReply& reply, const QDate& day, bool* saved) {
    load();
    const QString stamp = stampOf(reply);
    std::array<qint64, 6> cars{};
    std::array<qint64, 6> minutes{};
    for (int p = 0; p < 6; ++p) {
        cars[p] = reply.cars[p];
        minutes[p] = reply.minutes[p];
    }
    const bool sameSegment = m_day.isValid() && stamp == m_segment.stamp;
    if (day != m_day) {
        // A new day: nothing closed yet. A segment that runs on without a reset counts from where
        // the old day left it.
        m_closedCars.fill(0);
        m_closedMinutes.fill(0);
        if (sameSegment && day > m_day) {
            m_segment.baseCars = m_segment.cars;
            m_segment.baseMinutes = m_segment.minutes;
            m_firstStamp.clear();
        } else {
            m_segment.baseCars.fill(0);
            m_segment.baseMinutes.fill(0);
            m_firstStamp = stamp;
        }
        m_day = day;
    } else if (!sameSegment) {
        // The controller was reset since: what the old segment counted stays with the day.
        for (int p = 0; p < 6; ++p) {
            m_closedCars[p] += qMax<qint64>(0, m_segment.cars[p] - m_segment.baseCars[p]);
            m_closedMinutes[p] += qMax<qint64>(0, m_segment.minutes[p] - m_segment.baseMinutes[p]);
        }
        m_segment.baseCars.fill(0);
        m_segment.baseMinutes.fill(0);
    }
    m_segment.stamp = stamp;
    m_segment.cars = cars;
    m_segment.minutes = minutes;
    const bool ok = save();
    if (saved)
        *saved = ok;
    return current();
}

std::optional<DayTally::Counts> DayTally::lastCounts(const QDate& day) const {
    const_cast<DayTally*>(this)->load();
    if (!m_day.isValid() || m_day != day)
        return std::nullopt;
    Counts c;
    for (int p = 0; p < 6; ++p) {
        c.cars[p] = int(std::clamp<qint64>(m_segment.cars[p], 0, 65535));
        c.minutes[p] = int(std::clamp<qint64>(m_segment.minutes[p], 0, 65535));
    }
    return c;
}

std::optional<std::pair<QString, QString>> DayTally::countedFrom() const {
    const_cast<DayTally*>(this)->load();
    const std::optional<ControllerReply> r = replyOfStamp(m_firstStamp);
    if (!r)
        return std::nullopt;
    return std::pair{r->resetDate(), r->resetTime()};
}

DayFigures DayTally::current() const {
    const_cast<DayTally*>(this)->load();
    DayFigures c;
    c.day = m_day;
    if (!m_day.isValid())
        return c;
    for (int p = 0; p < 6; ++p) {
        c.cars[p] = m_closedCars[p] + qMax<qint64>(0, m_segment.cars[p] - m_segment.baseCars[p]);
        c.minutes[p] = m_closedMinutes[p] + qMax<qint64>(0, m_segment.minutes[p] - m_segment.baseMinutes[p]);
    }
    return c;
}
