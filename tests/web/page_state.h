// The window states the page tests build from: before the first poll and after a decoded poll, with
// the fixed clock and server the fixtures under tests/data/web were written for.
#pragma once

#include "window_model.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace page_state {

inline const QString server = QStringLiteral("wash.example.ru");
inline const QString site = QStringLiteral("demo-01");
inline const QString objectName = QStringLiteral("Россия, Автомойка");
inline const QDateTime fixedNow(QDate(2020, 3, 7), QTime(9, 5, 0));

enum class Poll { Before, After };

// The start values: "0" cars, no minutes, no totals, no controller; the day list is empty because
// no period report has been written yet in the fixtures' folder.
inline void fill(WindowModel& m, Poll poll) {
    m.setServerName(server);
    m.setText(Ctl::text2(), site);
    m.setText(Ctl::txtNameAdres(), objectName);
    if (poll == Poll::Before) {
        m.setPanel(4, texts::disconnected);
        for (int p = 0; p < 6; ++p) {
            m.setText(Ctl::posts(p), QStringLiteral("0"));
            m.setText(Ctl::ttDd(13 + p), QString());
        }
        m.setPageTotals(QString(), QString());
        m.setItems(Ctl::list2(), {});
        return;
    }
    m.setPanel(4, texts::connected);
    m.setText(Ctl::dannies(0), QStringLiteral("A0"));
    const QStringList cars = {"12", "0", "7", "65535", "3", "1"};
    const QStringList minutes = {"95", "0", "40", "120", "15", "6"};
    for (int p = 0; p < 6; ++p) {
        m.setText(Ctl::posts(p), cars[p]);
        m.setText(Ctl::ttDd(13 + p), minutes[p]);
    }
    m.setPageTotals(QStringLiteral("65558"), QStringLiteral("276"));
    // 31.12.19 has no section in the fixture stat.ini, 05.03.20 holds values that are not plain numbers.
    m.setItems(Ctl::list2(), {"31.12.19", "05.03.20", "06.03.20", "07.03.20"});
}

} // namespace page_state
