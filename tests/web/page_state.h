// The states the page tests build from: before the first poll and after a decoded poll, with the
// fixed clock and server the fixtures under tests/data/web were written for.
#pragma once

#include "web/pages.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace page_state {

inline const QString server = QStringLiteral("wash.example.ru");
inline const QString site = QStringLiteral("demo-01");
inline const QString objectName = QStringLiteral("Россия, Автомойка");
inline const QDateTime fixedNow(QDate(2020, 3, 7), QTime(9, 5, 0));

enum class Poll { Before, After };

// Before: "0" cars, no minutes, no totals, no controller, and an empty day list because no period
// report has been written yet in the fixtures' folder.
inline PageData data(Poll poll) {
    PageData d;
    d.serverName = server;
    d.site = site;
    d.objectName = objectName;
    if (poll == Poll::Before) {
        d.converterState = QStringLiteral("Конвертер отключен");
        for (int p = 0; p < 6; ++p)
            d.cars[p] = QStringLiteral("0");
        return d;
    }
    d.converterState = QStringLiteral("Конвертер подключен");
    d.address = QStringLiteral("A0");
    d.cars = {"12", "0", "7", "65535", "3", "1"};
    d.minutes = {"95", "0", "40", "120", "15", "6"};
    d.totalCars = QStringLiteral("65558");
    d.totalMinutes = QStringLiteral("276");
    // 31.12.19 has no section in the fixture stat.ini, 05.03.20 holds values that are not plain numbers.
    d.days = {"31.12.19", "05.03.20", "06.03.20", "07.03.20"};
    return d;
}

} // namespace page_state
