// What each control shows of the terminal's state, and what each input does.
#include "window/presenter.h"

#include "base/numbers.h"
#include "base/wash_site.h"
#include "base/wash_texts.h"
#include "posts/command_frames.h"
#include "web/pages.h"
#include "window/status_texts.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>

namespace {

// Bytes as upper-case hex pairs separated by blanks, e.g. bytes 0x0a and 0xff give "0A FF"; an
// empty array gives an empty string.
QString hexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Every whole number from `from` to `to` inclusive, as text, e.g. numbers(1, 3) gives "1", "2",
// "3"; `from` above `to` gives an empty list.
QStringList numbers(int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QString::number(i);
    return list;
}

} // namespace

Presenter::Presenter(Terminal& terminal, WindowModel& model, QObject* parent)
    : QObject(parent), m_terminal(terminal), m_state(terminal.state()), m_model(model) {
    Core& core = terminal.core();
    // The list runs from 0, so a timer's item index equals its value; showTimer relies on this
    // when it sets the list position straight from the value.
    m_model.setItems(Ctl::combo(2), numbers(0, Terminal::kMaxListedTimer));
    m_model.setItems(Ctl::combo(3), numbers(0, Terminal::kMaxListedTimer));
    // The period list starts at 1 minute, so the item for n minutes sits at index n - 1, as the
    // Period case of show() expects.
    m_model.setItems(Ctl::combo(4), numbers(1, Terminal::kMaxListedPeriod));
    m_model.setText(Ctl::ttDd(19), kClockSyncText);
    m_model.setEnabled(Ctl::text2(), false);
    m_model.setEnabled(Ctl::ttDd(23), false);

    connect(&m_state, &WashState::changed, this, &Presenter::show);
    connect(&core.schedule, &DailySchedule::ticked, this, &Presenter::showClock);
    connect(&core.report, &PeriodReport::written, this,
            [this](const QString& text) { m_model.setText(Ctl::text3(), text); });
    connect(&core.stats, &Statistics::dayListChanged, this,
            [this](const QStringList& days) { m_model.setItems(Ctl::list2(), days); });
    // Site is left out of showAll. It is first shown here, once isStarted() is true, so show(Site)
    // also fills and reveals lblName.
    connect(&terminal, &Terminal::started, this, [this] {
        m_model.setText(Ctl::comName(), m_terminal.core().link.savedPort());
        show(WashState::Aspect::Site);
    });
    // Every other aspect is shown once now, so the controls match the state before any change
    // signal arrives.
    showAll();
}

void Presenter::showAll() {
    // Site waits for start, and Pending and PageTotals show nothing, so all three are left out.
    const auto aspects = {
        WashState::Aspect::Link,       WashState::Aspect::Controller, WashState::Aspect::Counters,
        WashState::Aspect::Tariff,     WashState::Aspect::Timers,     WashState::Aspect::Period,
        WashState::Aspect::ObjectName, WashState::Aspect::Packets,    WashState::Aspect::Countdown,
        WashState::Aspect::Status,     WashState::Aspect::Traffic,    WashState::Aspect::Ports};
    for (WashState::Aspect a : aspects)
        show(a);
}

// Say kMaxListedTimer is at least 45: a value of 45 selects item 45 and shows "45". A value above
// kMaxListedTimer changes only the text and leaves the list position where it was.
void Presenter::showTimer(Ctl c, std::optional<int> value) {
    // No timer in force: the text stays as it is, a refused one as the operator typed it.
    if (m_typing == c || !value)
        return;
    // The list position follows the value where the list has it; the text is what is in force.
    if (*value <= Terminal::kMaxListedTimer)
        m_model.setListIndex(c, *value);
    m_model.setText(c, QString::number(*value));
}

void Presenter::showStatusLine() {
    const StatusNote note = m_state.status();
    // While nothing is going on, the line says what lasts: a controller that does not answer, then
    // a site identifier that keeps the pages from going up, then uploads that all fail.
    if (note.isUpload(UploadStatus::Kind::Waiting)) {
        // The checks run only while the upload note is Waiting. Any other note is shown as it is,
        // below.
        if (m_state.controllerSilent()) {
            m_model.setPanel(1, texts::controllerSilent.arg(m_state.portChoice()));
            return;
        }
        // An empty site is reported only after start.
        if (m_state.site().isEmpty() && m_terminal.isStarted()) {
            m_model.setPanel(1, m_state.siteRefused() ? texts::badSite : texts::noSite);
            return;
        }
        if (!m_state.uploadFailure().isEmpty()) {
            m_model.setPanel(1, texts::uploadsFailing.arg(m_state.uploadFailure()));
            return;
        }
    }
    m_model.setPanel(1, texts::statusText(note));
}

// Each aspect rewrites only the controls that depend on it. The Link, Controller, Site and Status
// cases end with showStatusLine, because the status line's priorities read their state.
void Presenter::show(WashState::Aspect aspect) {
    using A = WashState::Aspect;
    switch (aspect) {
    case A::Link: {
        const bool up = m_state.linkUp();
        m_model.setText(Ctl::butSam(2), up ? texts::disconnectCaption : texts::connectCaption);
        m_model.setEnabled(Ctl::combo(5), !up);
        m_model.setEnabled(Ctl::butSam(1), !up);
        m_model.setPanel(4, up ? texts::connected : texts::disconnected);
        showStatusLine();
        break;
    }
    case A::Controller: {
        m_model.setText(Ctl::dannies(0), m_state.address());
        // reply() is read only when the reset stamp is known. Otherwise the date, the time and the
        // caption of labS(7) are cleared.
        const bool stamp = m_state.resetStampKnown();
        const QString date = stamp ? m_state.reply()->resetDate() : QString();
        const QString time = stamp ? m_state.reply()->resetTime() : QString();
        m_model.setText(Ctl::dannies(1), date);
        m_model.setText(Ctl::dannies(2), time);
        m_model.setText(Ctl::labS(7), stamp ? QStringLiteral("КОЛИЧЕСТВО АВТОМОБИЛЕЙ С ") + date +
                                                  QStringLiteral("  ") + time
                                            : QString());
        showStatusLine();
        break;
    }
    case A::Counters: {
        // Unknown counters show 0 cars and empty minute fields on every post. The totals in
        // labS(20), labS(21) and ttDd(20) are written only when the counters are known, so
        // otherwise they keep their last text.
        const bool known = m_state.countersKnown();
        for (int p = 0; p < kPosts; ++p) {
            const int cars = known ? m_state.cars()[p] : 0;
            const QString minutes = known ? QString::number(m_state.minutes()[p]) : QString();
            m_model.setText(Ctl::posts(p), QString::number(cars));
            m_model.setText(Ctl::ttDd(13 + p), minutes);
            m_model.setText(Ctl::labS(14 + p),
                            wash_texts::postMinutes + (known ? minutes : QStringLiteral("0")));
        }
        if (known) {
            const QString minutes = QString::number(m_state.totalMinutes());
            m_model.setText(Ctl::labS(20), wash_texts::totalCars + QStringLiteral("  ") +
                                               QString::number(m_state.totalCars()));
            m_model.setText(Ctl::labS(21), wash_texts::totalMinutes + QStringLiteral("  ") + minutes);
            m_model.setText(Ctl::ttDd(20), minutes);
        }
        const auto hours = m_state.hoursAndMinutes();
        // ttDd(21) takes only the minute part; labS(24) takes both hours and minutes. Both are
        // cleared when there is no value.
        m_model.setText(Ctl::ttDd(21), hours ? QString::number(hours->second) : QString());
        m_model.setText(Ctl::labS(24),
                        hours ? wash_texts::hoursAndMinutes(hours->first, hours->second) : QString());
        const std::optional<double> cost = m_state.cost();
        m_model.setText(Ctl::ttDd(23), cost ? formatNumber(*cost) : QString());
        break;
    }
    case A::Tariff:
        // While the operator types the tariff, the text is left alone, but its refused marking is
        // still updated.
        if (m_typing != Ctl::ttDd(24))
            m_model.setText(Ctl::ttDd(24), m_state.tariffText());
        // A text that is no tariff is refused visibly; an empty field is simply no tariff.
        m_model.setMarked(Ctl::ttDd(24), m_state.tariffRefused());
        break;
    case A::Timers: {
        showTimer(Ctl::combo(2), m_state.entryTimer());
        showTimer(Ctl::combo(3), m_state.exitTimer());
        // While a pick waits to be saved, the controller's own value is there to compare.
        const auto hint = [this](WashState::Timer t, std::optional<int> own) {
            // The controller's value is hinted only while a pick waits to be saved and the
            // controller's value is known; otherwise the hint is cleared.
            return m_state.timerPicked(t) && own ? texts::controllerTimer.arg(*own) : QString();
        };
        m_model.setHint(Ctl::combo(2), hint(WashState::Timer::Entry, m_state.controllerEntryTimer()));
        m_model.setHint(Ctl::combo(3), hint(WashState::Timer::Exit, m_state.controllerExitTimer()));
        // The save-timers command is enabled only while a timer differs.
        m_model.setEnabled(Ctl::command(4), m_state.timersChanged());
        break;
    }
    case A::Period: {
        if (m_typing == Ctl::combo(4))
            break;
        const int seconds = m_state.periodSeconds();
        // Whole minutes select their item: 300 s gives 5 minutes, index 4 and text "5". Otherwise
        // the text is rounded to two decimals, e.g. 100 s gives 1.67, and the list position stays
        // as it was.
        if (seconds % 60 == 0) {
            const int minutes = seconds / 60;
            if (minutes <= Terminal::kMaxListedPeriod)
                m_model.setListIndex(Ctl::combo(4), minutes - 1);
            m_model.setText(Ctl::combo(4), QString::number(minutes));
        } else {
            m_model.setText(Ctl::combo(4), formatNumber(std::round(seconds / 60.0 * 100) / 100));
        }
        break;
    }
    case A::Site: {
        m_model.setText(Ctl::text2(), m_state.site());
        m_model.setText(Ctl::label2(), QStringLiteral("http://") + m_state.serverName() + wash_site::kRoot +
                                           QStringLiteral("/dezidazo.apk"));
        if (m_terminal.isStarted()) {
            m_model.setText(Ctl::lblName(),
                            m_state.serverName() + wash_site::file(m_state.site(), pages::mainFile));
            m_model.setVisible(Ctl::lblName(), true);
        }
        showStatusLine();
        break;
    }
    case A::ObjectName:
        if (m_typing != Ctl::txtNameAdres())
            m_model.setText(Ctl::txtNameAdres(), m_state.objectName());
        break;
    // These aspects change no control here.
    case A::Pending:
        break;
    case A::Packets:
        m_model.setText(Ctl::labS(22), QString::number(m_state.packets()));
        break;
    case A::Countdown:
        m_model.setText(Ctl::labS(23), QString::number(m_state.countdown()));
        break;
    case A::Status:
        showStatusLine();
        break;
    case A::Traffic: {
        m_model.setText(Ctl::txtInput(), hexText(m_state.lastFrame()));
        const QByteArray answer = m_state.lastAnswer();
        // Only the last kShownAnswerBytes bytes of the answer are shown, or the whole answer when
        // it is shorter.
        m_model.setText(Ctl::text1(), hexText(answer.right(kShownAnswerBytes)));
        break;
    }
    case A::PageTotals:
        break;
    case A::Ports: {
        // Every port by its number; one closed to this user is marked.
        const QStringList forbidden = m_state.forbiddenPorts();
        // Available and forbidden ports are sorted together by the number after the first three
        // characters, so "COM2" comes before "COM10". The stable sort keeps names with equal
        // numbers in their given order.
        m_portNames = m_state.ports() + forbidden;
        std::stable_sort(m_portNames.begin(), m_portNames.end(), [](const QString& a, const QString& b) {
            return a.mid(3).toInt() < b.mid(3).toInt();
        });
        QStringList items;
        for (const QString& name : std::as_const(m_portNames))
            items << (forbidden.contains(name) ? texts::forbiddenPortItem.arg(name) : name);
        // The items are replaced only when they differ, so a repeated Ports change leaves an
        // unchanged list as it is.
        if (m_model.items(Ctl::combo(5)) != items)
            m_model.setItems(Ctl::combo(5), items);
        const QString choice = m_state.portChoice();
        // m_portNames and the items share one order, so this index is also the list position, and
        // chosen() maps a picked index back through m_portNames.
        const int index = int(m_portNames.indexOf(choice));
        if (index >= 0)
            m_model.setListIndex(Ctl::combo(5), index);
        // The choice is shown as text even when it is not in the list.
        m_model.setText(Ctl::combo(5), choice);
        break;
    }
    }
}

void Presenter::showClock(const QDateTime& now) {
    // The status panels show a four-digit year. ttDd(0) and ttDd(1) show a two-digit year, ttDd(2)
    // to ttDd(4) its year, month and day parts, and ttDd(5) and ttDd(6) the hours and minutes;
    // seconds are not split.
    m_model.setPanel(2, now.toString(QStringLiteral("dd.MM.yyyy")));
    m_model.setPanel(3, now.toString(QStringLiteral("HH:mm:ss")));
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
}

void Presenter::commandClicked(int n) {
    // Commands 1 to 5 each call one terminal action; any other number does nothing.
    switch (n) {
    case 1:
        m_terminal.syncClockNow();
        break;
    case 2:
        m_terminal.pollNow();
        break;
    case 3:
        if (!m_state.linkUp()) {
            m_terminal.resetCountersNow(); // says why nothing happens
        } else if (m_confirmReset) {
            // With the link up and a confirmer set, the reset runs only after the operator answers
            // yes. Without a confirmer it runs at once.
            m_confirmReset([this](bool yes) {
                if (yes)
                    m_terminal.resetCountersNow();
            });
        } else {
            m_terminal.resetCountersNow();
        }
        break;
    case 4:
        m_terminal.saveTimersNow();
        break;
    case 5:
        m_terminal.writeReportNow();
        break;
    default:
        break;
    }
}

void Presenter::connectClicked() {
    m_terminal.connectOrDisconnect();
}

void Presenter::rescanClicked() {
    m_terminal.rescanPorts();
}

void Presenter::publishClicked() {
    m_terminal.publishNow();
}

void Presenter::edited(Ctl c, const QString& text) {
    take(c, text, Commit::No);
}

void Presenter::committed(Ctl c, const QString& text) {
    // By now take's guard has cleared m_typing, so the show calls below rewrite the committed
    // control with what is in force.
    take(c, text, Commit::Yes);
    using A = WashState::Aspect;
    if (c == Ctl::combo(2) || c == Ctl::combo(3)) {
        show(A::Timers);
    } else if (c == Ctl::combo(4)) {
        show(A::Period);
    } else if (c == Ctl::combo(5)) {
        show(A::Ports);
    } else if (c == Ctl::ttDd(24)) {
        show(A::Tariff);
        // A refused tariff is also named on the status line, but only at commit and not while
        // typing.
        if (m_state.tariffRefused())
            m_state.setStatus(StatusNote::Kind::TariffRefused);
    } else if (c == Ctl::txtNameAdres()) {
        show(A::ObjectName);
    }
}

void Presenter::cancelled(Ctl c) {
    // Only the two timer lists drop a pending pick; cancelling any other control changes nothing.
    if (c == Ctl::combo(2))
        m_terminal.dropTimerPick(WashState::Timer::Entry);
    else if (c == Ctl::combo(3))
        m_terminal.dropTimerPick(WashState::Timer::Exit);
}

// Typed text is in force as it is typed; it is stored only once committed (Enter or leaving the
// control), so a value refused on the way ("300" typed through "30") never reaches the store.
void Presenter::take(Ctl c, const QString& text, Commit commit) {
    m_model.setText(c, text); // what the control shows already
    // While the terminal handles the text, any show() that runs leaves this control's text alone.
    // The guard clears m_typing on every path out of take.
    m_typing = c;
    const auto done = qScopeGuard([this] { m_typing.reset(); });
    const bool store = commit == Commit::Yes;
    if (c == Ctl::combo(2)) {
        m_terminal.chooseEntryTimer(frames::timerValue(text), store);
    } else if (c == Ctl::combo(3)) {
        m_terminal.chooseExitTimer(frames::timerValue(text), store);
    } else if (c == Ctl::combo(4)) {
        bool ok = false;
        // A comma is accepted as the decimal sign, so "1,5" gives 1.5 minutes. Text that is no
        // number is ignored and the period stays as it was.
        const double minutes = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
        if (ok)
            m_terminal.choosePeriod(minutes, store);
    } else if (c == Ctl::combo(5)) {
        m_terminal.choosePort(text);
    } else if (c == Ctl::ttDd(24)) {
        m_terminal.typeTariff(text);
    } else if (c == Ctl::txtNameAdres()) {
        m_terminal.typeObjectName(text);
    }
}

void Presenter::chosen(Ctl c, int index) {
    // An index outside the list gives an empty item.
    const QString item = m_model.items(c).value(index);
    if (c == Ctl::combo(2)) {
        m_terminal.chooseEntryTimer(frames::timerValue(item));
    } else if (c == Ctl::combo(3)) {
        m_terminal.chooseExitTimer(frames::timerValue(item));
    } else if (c == Ctl::combo(4)) {
        // Period items are whole minutes, so toInt reads them exactly.
        m_terminal.choosePeriod(item.toInt());
    } else if (c == Ctl::combo(5)) {
        // The port comes from m_portNames, because a forbidden item's text carries its marking and
        // is not a bare port name.
        m_terminal.choosePort(m_portNames.value(index));
    }
}
