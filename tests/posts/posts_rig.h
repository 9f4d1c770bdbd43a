// The commands and the schedule as the application wires them, with a real pseudo-terminal as the
// controller's line and a temporary program folder.
#pragma once

#include "daily_schedule.h"
#include "frame_link.h"
#include "period_report.h"
#include "post_commands.h"
#include "pty_pair.h"
#include "settings.h"
#include "statistics.h"
#include "timers.h"
#include "window_model.h"
#include <QIODevice> // frame_link.h keeps a QPointer<QIODevice>, which needs the whole type

#include <QTemporaryDir>
#include <functional>

struct PostsRig {
    QTemporaryDir dir;
    WindowModel model;
    Timers timers;
    Settings settings{dir.path()};
    FrameLink frames{model, timers};
    QDateTime now{QDate(2020, 3, 7), QTime(12, 0, 0)};
    PeriodReport report{model, dir.path(), [this] { return now; }};
    Statistics stats{model, dir.path()};
    DailySchedule schedule{model, frames};
    PostCommands commands{model, timers, settings, frames, report, stats, schedule};
    PtyPair pty;

    PostsRig() {
        schedule.setCommands(&commands);
        schedule.setDay(now);
        frames.setDevice(&pty.port());
        QObject::connect(&timers[Timers::TmrRxLED], &QTimer::timeout, &frames, &FrameLink::rxTimerTick);
        QObject::connect(&timers[Timers::Timer2], &QTimer::timeout, &commands, &PostCommands::decodeRun);
        QObject::connect(&model, &WindowModel::comboClick, &commands, &PostCommands::onComboClick);
        model.setPanel(4, texts::connected);
    }

    // The bytes an action puts on the line: a marker written behind it through the same port shows
    // where the action's bytes end, so no waiting for silence is needed.
    QByteArray sentBy(const std::function<void()>& action) {
        static const QByteArray marker("\xEE\xEF\xEE\xEF", 4);
        action();
        pty.port().write(marker);
        QByteArray line;
        QDeadlineTimer deadline(5000);
        while (!line.endsWith(marker) && !deadline.hasExpired())
            line += pty.read(1, 50);
        return line.endsWith(marker) ? line.chopped(marker.size()) : QByteArray("marker lost: ") + line;
    }

    void tick(const QDateTime& at) {
        now = at;
        schedule.tick(at);
    }
};

// The hex text form of bytes, for readable comparisons.
inline QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
