// Daily schedule ticks.
#include "daily_schedule.h"

#include "command_frames.h"
#include "frame_link.h"
#include "post_commands.h"
#include <QIODevice> // frame_link.h keeps a QPointer<QIODevice>, which needs the whole type

#include <QStringList>

DailySchedule::DailySchedule(WindowModel& model, FrameLink& frames) : m_model(model), m_frames(frames) {}

void DailySchedule::setDay(const QDateTime& now) {
    m_statSection = now.toString(QStringLiteral("dd.MM.yy"));
    m_reportFileName = m_statSection + QStringLiteral(".txt");
}

bool DailySchedule::due(const QTime& at, const QDateTime& now) const {
    // The latest occurrence of that second at or before now.
    const QDate day = now.time() >= at ? now.date() : now.date().addDays(-1);
    const QDateTime occurrence(day, at);
    const qint64 late = occurrence.secsTo(now);
    if (late < 0 || late > kLateLimitSeconds)
        return false;
    // The first tick of a run acts on the exact second only: a program started late does not reset
    // the controller for a night it did not see.
    if (!m_previousTick.isValid())
        return late == 0;
    // After a clock set back the previous tick lies after the occurrence: the action waits until its
    // second comes round again.
    return m_previousTick < occurrence;
}

void DailySchedule::tick(const QDateTime& now) {
    m_model.setPanel(2, now.toString(QStringLiteral("dd.MM.yyyy")));
    m_model.setPanel(3, now.toString(QStringLiteral("HH:mm:ss")));
    setDay(now);
    const QString date = now.toString(QStringLiteral("yy.MM.dd"));
    const QString time = now.toString(QStringLiteral("HH:mm:ss"));
    m_model.setText(Ctl::ttDd(0), date);
    m_model.setText(Ctl::ttDd(1), time);
    const QStringList dateParts = date.split(u'.');
    const QStringList timeParts = time.split(u':');
    for (int i = 0; i < 3; ++i)
        m_model.setText(Ctl::ttDd(2 + i), dateParts.value(i));
    for (int i = 0; i < 2; ++i)
        m_model.setText(Ctl::ttDd(5 + i), timeParts.value(i));

    const bool sync = due(kClockSyncAt, now);
    const bool reset = due(kResetAt, now);
    bool poll = due(kPollAt, now);
    // A put-off poll goes once its gap has passed (or the clock was set back behind it).
    if (m_pollOwedFrom.isValid() && (now >= m_pollOwedFrom || now < m_pollOwedFrom.addSecs(-kPollGapSeconds)))
        poll = true;
    // Recorded before the actions run, since a send may let further ticks in.
    m_previousTick = now;
    if (sync && m_commands)
        m_commands->clockSync();
    if (reset)
        nightlyReset();
    if (poll && (reset || sync)) {
        m_pollOwedFrom = now.addSecs(kPollGapSeconds);
    } else if (poll) {
        m_pollOwedFrom = QDateTime();
        nightlyPoll();
    }
}

void DailySchedule::nightlyReset() {
    // Unlike the operator's reset this does not ask for the converter: Get_COM deals with a link
    // that is down.
    for (int p = 0; p < 6; ++p)
        m_model.setText(Ctl::posts(p), QStringLiteral("0"));
    m_model.setPending(Pending::Reset);
    m_model.setText(Ctl::text1(), QString());
    m_model.setText(Ctl::labS(23), QStringLiteral("0"));
    m_model.setText(Ctl::txtInput(), frames::resetCounters);
    m_frames.Get_COM();
}

void DailySchedule::nightlyPoll() {
    m_model.setPending(Pending::Poll);
    m_model.setText(Ctl::text1(), QString());
    m_model.setText(Ctl::txtInput(), frames::poll);
    m_frames.Get_COM();
}
