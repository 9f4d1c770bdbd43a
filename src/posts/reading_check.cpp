// The envelope one answer of the controller must keep to follow another.
#include "posts/reading_check.h"

#include <algorithm>

namespace reading_check {

namespace {

bool sameStamp(const ControllerReply& a, const ControllerReply& b) {
    // A difference in any of the six stamp fields means the controller was reset between the
    // readings, so its counts cannot be compared.
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

QString stampText(const ControllerReply& r) {
    return r.resetDate() + u' ' + r.resetTime();
}

QString timersText(int entry, int exit) {
    return QString::number(entry) + u',' + QString::number(exit);
}

} // namespace

int carSeconds(const ControllerReply& reply) {
    // Timers 3 and 4 sum to 7 and are raised to 10; timers 20 and 15 give 35.
    return std::max(kShortestCarSeconds, reply.entryTimer + reply.exitTimer);
}

qint64 elapsedSeconds(const Reading& before, const Reading& after) {
    // An unknown moment gives 0 seconds, and then no count may grow at all.
    if (!before.polledAt.isValid() || !after.answeredAt.isValid())
        return 0;
    // The span runs from the earlier poll to the later answer, the widest one possible. Dividing
    // by 1000 drops the part-second, and a negative span counts as 0.
    return std::max<qint64>(0, before.polledAt.msecsTo(after.answeredAt) / 1000);
}

QString objection(const Reading& before, const Reading& after,
                  const std::optional<std::pair<int, int>>& timersSent) {
    const ControllerReply& a = before.reply;
    const ControllerReply& b = after.reply;
    if (!sameStamp(a, b))
        return QStringLiteral("reset stamp ") + stampText(a) + QStringLiteral(" -> ") + stampText(b);
    const bool timersKept = b.entryTimer == a.entryTimer && b.exitTimer == a.exitTimer;
    // The new timers pass if they are unchanged or if they equal the pair that was sent.
    const bool timersAsSent =
        timersSent && b.entryTimer == timersSent->first && b.exitTimer == timersSent->second;
    if (!timersKept && !timersAsSent)
        return QStringLiteral("timers ") + timersText(a.entryTimer, a.exitTimer) + QStringLiteral(" -> ") +
               timersText(b.entryTimer, b.exitTimer);
    const qint64 elapsed = elapsedSeconds(before, after);
    // Whole minutes and whole car times only: a count that ticked once more than that (just after the
    // earlier reading and just before the later one) costs one more poll to confirm, nothing else.
    const qint64 minutesAllowed = elapsed / 60;
    // The shorter car time of the two replies gives the larger allowance. With 125 s elapsed and
    // car times of 35 and 10, 12 cars and 2 minutes are allowed.
    const qint64 carsAllowed = elapsed / std::min(carSeconds(a), carSeconds(b));
    const auto change = [&](const char* what, int post, int from, int to, qint64 allowed) -> QString {
        const QString head =
            QStringLiteral("post %1 %2 %3 -> %4").arg(post).arg(QLatin1String(what)).arg(from).arg(to);
        // A count that falls is refused without the elapsed time; growth beyond the allowance gets
        // the elapsed seconds added to the text.
        if (to < from)
            return head;
        if (to - from > allowed)
            return head + QStringLiteral(" in %1 s").arg(elapsed);
        return QString();
    };
    // Posts are checked in order, cars before minutes, and the first objection found is the one
    // returned.
    for (int p = 0; p < ControllerReply::kPosts; ++p) {
        if (QString why = change("cars", p + 1, a.cars[p], b.cars[p], carsAllowed); !why.isEmpty())
            return why;
        if (QString why = change("minutes", p + 1, a.minutes[p], b.minutes[p], minutesAllowed);
            !why.isEmpty())
            return why;
    }
    return QString();
}

} // namespace reading_check
