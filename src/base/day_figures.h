// One controller day's figures: each post's cars and minutes (the sums over the day's counting
// segments, which can pass 65535) and the tariff in force for its records.
#pragma once

#include "base/wash_site.h"

#include <QDate>
#include <array>
#include <numeric>
#include <optional>

struct DayFigures {
    QDate day;
    std::array<qint64, kPosts> cars{};
    std::array<qint64, kPosts> minutes{};
    std::optional<double> tariff; // none: no tariff in force

    qint64 totalCars() const { return std::accumulate(cars.begin(), cars.end(), qint64(0)); }
    qint64 totalMinutes() const { return std::accumulate(minutes.begin(), minutes.end(), qint64(0)); }
};
