// Poll, decode run and set-up commands.
#include "post_commands.h"

#include "command_frames.h"
#include "daily_schedule.h"
#include "frame_link.h"
#include "numbers.h"
#include "period_report.h"
#include "post_counters.h"
#include "settings.h"
#include "sleep.h"
#include "statistics.h"
#include "timers.h"
#include <QIODevice> // frame_link.h keeps a QPointer<QIODevice>, which needs the whole type

PostCommands::PostCommands(WindowModel& model, Timers& timers, Settings& settings, FrameLink& frames,
                           PeriodReport& report, Statistics& stats, DailySchedule& schedule, QObject* parent)
    : QObject(parent), m_model(model), m_timers(timers), m_settings(settings), m_frames(frames),
      m_report(report), m_stats(stats), m_schedule(schedule), m_wait(&Sleep) {}

// Text1 is cleared before sending, so the reply to this frame is not read alongside an older one.
void PostCommands::send(Pending pending, const QString& frame) {
    m_model.setPending(pending);
    m_model.setText(Ctl::text1(), QString());
    m_model.setText(Ctl::txtInput(), frame);
    m_frames.Get_COM();
}

void PostCommands::poll() {
    // Without a link nothing changes: no pending command, and the poll count stays as it is.
    if (!m_model.linkUp())
        return;
    // Command1..3 stay disabled while the poll is sent, so no other command is started at the same
    // time.
    for (int n = 1; n <= 3; ++n)
        m_model.setEnabled(Ctl::command(n), false);
    m_model.setPending(Pending::Poll);
    m_model.setText(Ctl::text1(), QString());
    m_model.setText(Ctl::txtInput(), frames::poll);
    // The leading number of the caption labS(22), plus one, written back: one count per poll
    // actually sent.
    m_model.setText(Ctl::labS(22), formatNumber(leadingNumber(m_model.text(Ctl::labS(22))) + 1));
    m_frames.Get_COM();
    for (int n = 1; n <= 3; ++n)
        m_model.setEnabled(Ctl::command(n), true);
}

void PostCommands::decodeRun() {
    // Timer2 keeps ticking while a run waits in its Sleep; those ticks belong to the run in progress.
    if (m_decoding)
        return;
    const QString reply = m_model.text(Ctl::text1());
    // Text1 without a reply start: the controller is polled again and this run ends.
    if (!PostCounters::hasReplyStart(reply)) {
        poll();
        finishDecodeRun();
        return;
    }
    // A reply to the clock, reset or timers command is not decoded as counters.
    if (m_model.pending() != Pending::Poll) {
        finishDecodeRun();
        return;
    }
    const std::optional<PostCounters> counters = PostCounters::decode(reply);
    if (!counters) {
        finishDecodeRun();
        return;
    }
    showPostCounters(m_model, *counters);
    writeReportAndStats();

    // Set around the wait, so that Timer2 ticks arriving during it return at once instead of
    // decoding the same reply twice.
    m_decoding = true;
    m_wait(1);
    m_decoding = false;
    m_model.setPanel(1, texts::preparing);
    // Summed anew after the wait: a nightly reset may have cleared the captions meanwhile.
    const Totals totals = currentTotals(m_model);
    m_model.setPageTotals(formatNumber(totals.cars), formatNumber(totals.minutes));
    finishDecodeRun();
}

// Every path of decodeRun ends here: Command4 is disabled, nothing is pending and Timer2 stops
// until it is restarted.
void PostCommands::finishDecodeRun() {
    m_model.setEnabled(Ctl::command(4), false);
    m_model.setPending(Pending::None);
    m_timers.stop(Timers::Timer2);
}

void PostCommands::clockSync() {
    if (!m_model.linkUp())
        return;
    m_model.setPending(Pending::Clock);
    m_model.setText(Ctl::text1(), QString());
    // Emitted before the frame goes out, so the upload cycle counts from the sync.
    Q_EMIT uploadSecondsReset();
    m_model.setText(Ctl::txtInput(), frames::setClock(m_model.text(Ctl::ttDd(2)), m_model.text(Ctl::ttDd(3)),
                                                      m_model.text(Ctl::ttDd(4)), m_model.text(Ctl::ttDd(5)),
                                                      m_model.text(Ctl::ttDd(6))));
    m_frames.Get_COM();
}

void PostCommands::resetCounters() {
    if (!m_model.linkUp())
        return;
    // The six post captions show 0 before the reset frame is sent.
    for (int p = 0; p < 6; ++p)
        m_model.setText(Ctl::posts(p), QStringLiteral("0"));
    send(Pending::Reset, frames::resetCounters);
}

void PostCommands::saveTimers() {
    if (!m_model.linkUp())
        return;
    const std::optional<QString> frame =
        frames::storeTimers(m_model.text(Ctl::combo(2)), m_model.text(Ctl::combo(3)));
    // A refused timer sends nothing and leaves the pending command as it was; panel 1 says why.
    if (!frame) {
        m_model.setPanel(1, kBadTimers);
        return;
    }
    send(Pending::Timers, *frame);
}

void PostCommands::onComboClick(Ctl c) {
    if (c.kind != Ctl::Combo)
        return;
    // The selected list index, as text, is what is stored.
    const QString position = QString::number(m_model.listIndex(c));
    // Every decoded poll raises the timers' Click with an unchanged position: the store is written
    // only when the position really changed, which spares a disk sync per poll.
    auto store = [&](Setting s) {
        if (m_settings.read(s, QString()) != position)
            m_settings.write(s, position);
    };
    switch (c.index) {
    // Changing a timer selector enables Command4, the timers save; Combo4 is only stored.
    case 2:
        store(Setting::Combo2);
        m_model.setEnabled(Ctl::command(4), true);
        break;
    case 3:
        store(Setting::Combo3);
        m_model.setEnabled(Ctl::command(4), true);
        break;
    case 4:
        store(Setting::Combo4);
        break;
    default:
        break;
    }
}

// The report is written before the statistics are updated, both for the names the schedule gives.
void PostCommands::writeReportAndStats() {
    m_report.write(m_schedule.reportFileName());
    m_stats.Update_Stat(m_schedule.statSection());
}
