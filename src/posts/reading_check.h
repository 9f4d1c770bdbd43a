// Whether one answer of the controller can follow another: between two resets each post's cars and
// minutes only grow, and no faster than the time between the two answers allows. An answer that
// cannot follow the last accepted one changes nothing until the next answer bears it out.
#pragma once

#include "posts/controller_reply.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

// A decoded answer and the moments between which the controller read its counters: its poll went
// out at polledAt, and it was decoded at answeredAt.
struct Reading {
    ControllerReply reply;
    QDateTime polledAt;
    QDateTime answeredAt;
};

namespace reading_check {

// No car is driven onto a post, washed and driven off again in less.
inline constexpr int kShortestCarSeconds = 10;

// The shortest time between two cars at one post, in seconds: the controller's entry and exit
// timers (a car is on the post for both), read as seconds, and never less than kShortestCarSeconds.
int carSeconds(const ControllerReply& reply);

// The whole seconds that may have passed between the controller's two readings: from the earlier
// poll going out to the later answer being decoded (0 when the clock went back, or a moment is
// unknown).
qint64 elapsedSeconds(const Reading& before, const Reading& after);

// Why `after` cannot follow `before` within one counting segment, in a few words for the journal;
// empty when it can. Its reset stamp and timers must be the same (the timers may also be those the
// terminal sent in between, timersSent), no count may fall, a post's minutes may grow by at most
// the whole minutes elapsed, and its cars by at most one per carSeconds() elapsed.
QString objection(const Reading& before, const Reading& after,
                  const std::optional<std::pair<int, int>>& timersSent = std::nullopt);

} // namespace reading_check
