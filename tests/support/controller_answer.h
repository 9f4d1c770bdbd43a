// A controller's answer as the tests make it up: reset at a moment, timers 10 and 20, the counts given.
#pragma once

#include "posts/controller_reply.h"

#include <QDateTime>
#include <array>

inline ControllerReply controllerAnswer(const QDateTime& stamp, const std::array<int, kPosts>& cars,
                                        const std::array<int, kPosts>& minutes) {
    ControllerReply r;
    r.year = stamp.date().year() % 100;
    r.month = stamp.date().month();
    r.day = stamp.date().day();
    r.hour = stamp.time().hour();
    r.minute = stamp.time().minute();
    r.second = stamp.time().second();
    r.entryTimer = 10;
    r.exitTimer = 20;
    r.cars = cars;
    r.minutes = minutes;
    return r;
}
