// The counting, from the controller's answers to the day's records, with the controller played on a
// pseudo-terminal and the terminal's clock in the test's hands. Two tables:
// - the books: what an owner meets (resets during the day, restarts, nights answered on time, late,
//   not at all, skipped or without a link, a controller that lost its counts), each row's figures
//   worked out here from the controller's counts: every car and minute belongs to the day of the
//   first accepted answer that shows it, and what no answer showed before a reset is lost;
// - corrupted answers: a good answer with one byte spoilt (a flipped bit, a random byte) at every
//   position, at an ordinary poll and at the night's closing poll: nothing spoilt is ever taken, and
//   the true answer that follows is taken whole.
// The rows wait on the line and its 100 ms of quiet time, not on the processor, so each table runs
// its rows side by side (each in a program folder of its own) when its first row comes up; every row
// then checks its own outcome.
#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "base/mod_ini.h"
#include "support/file_bytes.h"
#include "support/pty_controller.h"
#include "support/pty_pair.h"
#include "support/test_placement.h"
#include "terminal/terminal.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <numeric>

namespace {

using Counts = std::array<int, 6>;

QDateTime on(int day, int h, int m, int s = 0, int ms = 0) {
    return QDateTime(QDate(2020, 3, day), QTime(h, m, s, ms));
}

// The controller's day of a poll: its counters run from one nightly reset to the next. The reset is
// due at 00:00:15 and may go out up to a minute late; until it has gone out (or that minute is over)
// a poll still belongs to the day that ended. `resetAt`: when the terminal last sent the night's reset.
QDate dayOfPoll(const QDateTime& polled, const QDateTime& resetAt = QDateTime()) {
    const QDate date = polled.date();
    if (polled.time() < QTime(0, 0, 15))
        return date.addDays(-1);
    if (polled.time() < QTime(0, 1, 16) &&
        !(resetAt.isValid() && resetAt.date() == date && resetAt <= polled))
        return date.addDays(-1);
    return date;
}

// A temporary folder in memory where the system has one: a hundred terminals writing their records
// side by side would otherwise wait on the disk's syncs (each file is replaced by a synced rename).
QString scratchFolder() {
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    return base + QStringLiteral("/test_counting-XXXXXX");
}

// One terminal in a program folder of its own, with its controller on a pty behind COM1.
class Wash {
public:
    QTemporaryDir dir{scratchFolder()};
    QDateTime now;
    PtyController controller;
    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<QSignalSpy> accepted; // replyDecoded of the running terminal, over all its runs
    QList<ControllerReply> acceptedReplies;
    QStringList disagreements; // what the records' checks between the steps found
    TestPlacement place;

    Wash()
        : controller(dir.filePath(QStringLiteral("tty-") + QFileInfo(dir.path()).fileName()),
                     [this] { return now; }) {
        const QString config = file(QStringLiteral("config.ini"));
        for (int n = 1; n <= 20; ++n)
            PutIniValue(config, QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n),
                        file(QStringLiteral("absent%1").arg(n)));
        PutIniValue(config, QStringLiteral("PORTS"), QStringLiteral("COM1"),
                    dir.filePath(QStringLiteral("tty-") + QFileInfo(dir.path()).fileName()));
        PutIniValue(config, QStringLiteral("com_name"), QStringLiteral("Name"), QStringLiteral("COM1"));
        controller.state.entryTimer = 10;
        controller.state.exitTimer = 20;
        controller.plug();
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    Core& core() { return terminal->core(); }
    bool running() const { return terminal && terminal->isStarted(); }
    bool idle() { return running() && !core().commands.busy(); }

    void start() {
        terminal = std::make_unique<Terminal>(dir.path(), [this] { return now; });
        // The test ticks the clock itself.
        terminal->core().schedule.stop();
        QObject::connect(&terminal->core().commands, &ControllerCommands::replyDecoded,
                         [this](const ControllerReply& r) { acceptedReplies << r; });
        terminal->load(place);
    }
    void stop() {
        terminal->queryUnload(place);
        terminal.reset();
    }
    void tick(const QDateTime& t) {
        now = t;
        core().schedule.tick(t);
    }
    QString journal() const {
        return QString::fromUtf8(fileBytes(file(QStringLiteral("LOG/events-2020-03.csv"))));
    }
};

// A good answer with one byte spoilt.
QByteArray spoilt(QByteArray answer, int position, quint8 mask) {
    answer[position - 1] = char(quint8(answer[position - 1]) ^ mask);
    return answer;
}

struct Figures {
    Counts cars{};
    Counts minutes{};
};

// Six numbers as the records write them, ";" between.
QString joined(const Counts& values, const QString& separator) {
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(separator);
}

// The cars of a day's row of wash2s.html as the terminal builds it now; nothing without a row.
std::optional<Counts> statisticsPageRow(Core& core, const QString& dayName) {
    const QString page = cp1251::decode(core.pages.statisticsPage(core.publication.pageData()));
    const qsizetype at = page.indexOf(u'>' + dayName + QStringLiteral("</font></td>"));
    if (at < 0)
        return std::nullopt;
    static const QRegularExpression cell(QStringLiteral(">(\\d+)</font></td>"));
    Counts cars{};
    QRegularExpressionMatchIterator it = cell.globalMatch(page, at + 1);
    for (int p = 0; p < 6; ++p) {
        if (!it.hasNext())
            return std::nullopt;
        cars[p] = it.next().captured(1).toInt();
    }
    return cars;
}

// Whether every record of `day` holds the figures the controller's counts give it (zeros for a day
// nothing was counted on yet); while the terminal runs, also its wash2s.html row, the report's
// converter line against the window's, and, on a day of one counting segment (`shown`), the window's
// counts and wash.html's. What disagrees, one line each.
QStringList disagreements(Wash& w, const QDate& day, const Figures& f, bool counted,
                          const std::optional<Figures>& shown) {
    QStringList out;
    const QString dayName = day.toString(QStringLiteral("dd.MM.yy"));
    const QString at = dayName + QStringLiteral(" at ") + w.now.toString(Qt::ISODate) + QStringLiteral(": ");
    const QString reportPath = w.file(QStringLiteral("LOG/") + dayName + QStringLiteral(".txt"));
    const QString report = cp1251::decode(fileBytes(reportPath));
    if (counted || QFileInfo::exists(reportPath)) {
        for (int p = 0; p < 6; ++p) {
            const QString post = QStringLiteral("Пост %1\r\nКоличество авто: %2\r\nВсего минут: %3\r\n")
                                     .arg(p + 1)
                                     .arg(f.cars[p])
                                     .arg(counted ? QString::number(f.minutes[p]) : QString());
            if (!report.contains(post))
                out << at + QStringLiteral("the report lacks\n") + post + QStringLiteral("in\n") + report;
        }
        const QString converter = report.split(QStringLiteral("\r\n")).value(4);
        const QString window =
            w.terminal ? converterStateText(w.core().state.link()) : QStringLiteral("Конвертер отключен");
        if (converter != window)
            out << at + QStringLiteral("the report says \"%1\", the window \"%2\"").arg(converter, window);
    }
    Counts stat{};
    for (int p = 0; p < 6; ++p)
        stat[p] = GetIniValue(w.file(QStringLiteral("stat.ini")), dayName, QString::number(p + 1),
                              QStringLiteral("0"))
                      .toInt();
    if (stat != f.cars)
        out << at + QStringLiteral("stat.ini holds %1, not %2")
                        .arg(joined(stat, QStringLiteral(",")), joined(f.cars, QStringLiteral(",")));
    const QByteArray book = fileBytes(w.file(QStringLiteral("LOG/days.csv")));
    const QByteArray date = "\r\n" + day.toString(Qt::ISODate).toLatin1() + ';';
    const QByteArray row =
        date + (joined(f.cars, QStringLiteral(";")) + u';' + joined(f.minutes, QStringLiteral(";")) + u';')
                   .toLatin1();
    if (counted ? !book.contains(row) : book.contains(date))
        out << at + QStringLiteral("days.csv has not the row %1 in\n%2")
                        .arg(QString::fromLatin1(row.mid(2)), QString::fromUtf8(book));
    if (!w.terminal)
        return out;
    Core& core = w.core();
    const std::optional<Counts> page = statisticsPageRow(core, dayName);
    if ((page || counted) && page.value_or(Counts{-1}) != f.cars)
        out << at + QStringLiteral("wash2s.html shows %1, not %2")
                        .arg(page ? joined(*page, QStringLiteral(",")) : QStringLiteral("no row"),
                             joined(f.cars, QStringLiteral(",")));
    if (shown) {
        const PageData data = core.publication.pageData();
        Counts pageCars{};
        Counts pageMinutes{};
        for (int p = 0; p < 6; ++p) {
            pageCars[p] = data.cars[p].toInt();
            pageMinutes[p] = data.minutes[p].toInt();
        }
        if (core.state.cars() != f.cars || core.state.minutes() != f.minutes || pageCars != f.cars ||
            pageMinutes != f.minutes)
            out << at + QStringLiteral(
                            "a day of one segment: the window shows %1 / %2, wash.html %3 / %4, the "
                            "records %5 / %6")
                            .arg(joined(core.state.cars(), QStringLiteral(",")),
                                 joined(core.state.minutes(), QStringLiteral(",")),
                                 joined(pageCars, QStringLiteral(",")),
                                 joined(pageMinutes, QStringLiteral(",")),
                                 joined(f.cars, QStringLiteral(",")), joined(f.minutes, QStringLiteral(",")));
        if (shown->cars != f.cars)
            out << at + QStringLiteral("the controller shows %1")
                            .arg(joined(shown->cars, QStringLiteral(",")));
    }
    return out;
}

// What happens, in order, and what the books must hold afterwards. Each step is something done to
// the terminal or the controller, and a condition for the next step to go on; the expected figures
// follow from the controller's counts as the steps are written down.
class Script {
public:
    struct Step {
        QString what;
        std::function<void(Wash&)> act;
        std::function<bool(Wash&)> settled;
    };
    enum class Night { OnTime, LatePhase, LateMinute, Unanswered, Unconfirmed, Skipped, NoLink };

    QList<Step> steps;
    // The expected.
    QMap<QDate, Figures> days;
    // Each day's growth by the hour of the answer that showed it (the day's last hour for an answer
    // after midnight that still belongs to the day before).
    QMap<std::pair<QDate, int>, Figures> hours;
    Counts shownCars{};
    int nights = 0;
    int closedOnEarlier = 0; // nights whose day closed without the closing poll's answer
    int rejected = 0;        // answers the journal must name as rejected
    // Each with what its journal line must say of it (a regular expression after the bytes).
    QList<std::pair<QByteArray, QString>> rejectedAnswers;
    QStringList errorLogMentions;

    Script() { m_truth.stamp = on(7, 0, 0, 15); }

    Script& at(const QDateTime& t) {
        m_now = t;
        add(QStringLiteral("clock ") + t.toString(Qt::ISODateWithMs), [t](Wash& w) { w.now = t; });
        return *this;
    }
    // The controller's counts at the start (before any step runs).
    Script& counts(const Counts& cars, const Counts& minutes, const QDateTime& stamp) {
        m_truth.cars = cars;
        m_truth.minutes = minutes;
        m_truth.stamp = stamp;
        add(QStringLiteral("counts"), [cars, minutes, stamp](Wash& w) {
            for (int p = 0; p < 6; ++p) {
                w.controller.state.cars[p] = quint16(cars[p]);
                w.controller.state.minutes[p] = quint16(minutes[p]);
            }
            w.controller.state.resetAt = stamp;
        });
        return *this;
    }
    Script& arrive(int post, int cars, int minutes) {
        m_truth.cars[post - 1] += cars;
        m_truth.minutes[post - 1] += minutes;
        add(QStringLiteral("arrive %1").arg(post), [post, cars, minutes](Wash& w) {
            w.controller.state.cars[post - 1] += quint16(cars);
            w.controller.state.minutes[post - 1] += quint16(minutes);
        });
        return *this;
    }
    // Program start; with the converter present it connects and polls.
    Script& start() {
        m_running = true;
        add(
            QStringLiteral("start"), [](Wash& w) { w.start(); },
            [plugged = m_plugged](Wash& w) { return w.idle() && (!plugged || w.core().state.linkUp()); });
        if (m_plugged) {
            answered(m_now);
        } else {
            // No answer yet: the day's last known counts stand, or nothing on a day not counted yet.
            shownCars = m_lastCreditDay == dayOfPoll(m_now, m_nightResetAt) ? m_seen.cars : Counts{};
        }
        return *this;
    }
    // The program ends without its close (killed, the power gone): nothing of the close is written.
    Script& crash() {
        m_running = false;
        add(QStringLiteral("crash"), [](Wash& w) { w.terminal.reset(); });
        return *this;
    }
    Script& stop() {
        m_running = false;
        add(QStringLiteral("stop"), [](Wash& w) { w.stop(); });
        return *this;
    }
    Script& poll() {
        add(QStringLiteral("poll"), [](Wash& w) { w.terminal->pollNow(); });
        answered(m_now);
        return *this;
    }
    Script& unplug() {
        m_plugged = false;
        add(
            QStringLiteral("unplug"), [](Wash& w) { w.controller.unplug(); },
            [](Wash& w) { return !w.running() || w.core().state.link() == LinkState::Lost; });
        return *this;
    }
    // The converter back: a running terminal finds its port again and polls.
    Script& plug() {
        m_plugged = true;
        add(
            QStringLiteral("plug"), [](Wash& w) { QVERIFY(w.controller.plug()); },
            [](Wash& w) { return !w.running() || (w.core().state.linkUp() && w.idle()); });
        if (m_running)
            answered(m_now);
        return *this;
    }
    // day_tally.ini spoilt while the program is stopped (a value that would overflow the day's sums):
    // it is reported and not used, so the day's figures start afresh from the controller's counts.
    Script& spoilTally() {
        m_seen = Truth{};
        days.remove(dayOfPoll(m_now, m_nightResetAt));
        errorLogMentions << QStringLiteral("day_tally.ini")
                         << QStringLiteral("closed_cars=9223372036854775807");
        add(QStringLiteral("spoil day_tally.ini"), [](Wash& w) {
            PutIniValue(w.file(QStringLiteral("day_tally.ini")), QStringLiteral("tally"),
                        QStringLiteral("closed_cars"), QStringLiteral("9223372036854775807,0,0,0,0,0"));
        });
        return *this;
    }
    // The controller lost its counts: zero, counting afresh from the moment it came back.
    Script& loseCounts() {
        resetTruth(m_now);
        add(QStringLiteral("controller lost its counts"), [t = m_now](Wash& w) {
            w.controller.state.cars.fill(0);
            w.controller.state.minutes.fill(0);
            w.controller.state.resetAt = t;
        });
        return *this;
    }
    // The operator's "Отключить": the line closed, nothing polled until the operator connects again.
    Script& operatorDisconnect() {
        m_disconnected = true;
        add(
            QStringLiteral("operator's disconnect"), [](Wash& w) { w.terminal->connectOrDisconnect(); },
            [](Wash& w) { return w.core().state.link() == LinkState::Disconnected && w.idle(); });
        return *this;
    }
    // The operator's "Подключить": the port opened again, and its poll answered.
    Script& operatorConnect() {
        m_disconnected = false;
        add(
            QStringLiteral("operator's connect"), [](Wash& w) { w.terminal->connectOrDisconnect(); },
            [](Wash& w) { return w.core().state.linkUp() && w.idle(); });
        answered(m_now);
        return *this;
    }
    // Every record of the day now counted holds its figures at this step, the report names the
    // converter as the window does, and on a day of one counting segment (the controller reset on
    // that day, or in the night that began it, and not since) the records equal the window.
    Script& agree(bool oneSegment) {
        const QDate day = dayOfPoll(m_now, m_nightResetAt);
        const Figures expected = days.value(day);
        const bool counted = days.contains(day);
        std::optional<Figures> shown;
        if (oneSegment)
            shown = Figures{m_truth.cars, m_truth.minutes};
        add(QStringLiteral("records agree"), [day, expected, counted, shown](Wash& w) {
            w.disagreements << disagreements(w, day, expected, counted, shown);
        });
        return *this;
    }
    // The operator's "Обнуление счётчиков": a poll, the reset, a poll.
    Script& operatorReset() {
        add(QStringLiteral("operator's reset"), [](Wash& w) { w.terminal->resetCountersNow(); });
        answered(m_now);
        resetTruth(m_now);
        answered(m_now);
        return *this;
    }
    // The next poll is answered with the controller's true answer spoilt at one byte.
    Script& spoil(int position, quint8 mask) {
        if (position > 2) {
            ++rejected;
            rejectedAnswers << std::pair{spoilt(pollReply(), position, mask), QString()};
        }
        add(QStringLiteral("spoil byte %1 with %2").arg(position).arg(mask), [position, mask](Wash& w) {
            w.controller.queued << spoilt(w.controller.state.pollReply(), position, mask);
        });
        return *this;
    }
    // Run the night from the evening of `day` to the new day's poll. On time, `beforeClosing` may
    // add steps between a poll at 00:00:13 (the upload cycle's) and the closing poll.
    Script& night(int day, Night kind, const std::function<void(Script&)>& beforeClosing = {}) {
        ++nights;
        const QDate evening(2020, 3, day);
        const auto t = [&](int h, int m, int s, int ms = 0) {
            return QDateTime(evening.addDays(1), QTime(h, m, s, ms));
        };
        if (kind == Night::NoLink)
            at(QDateTime(evening, QTime(23, 30))).unplug();
        tick(QDateTime(evening, QTime(23, 58, 59)));
        tick(QDateTime(evening, QTime(23, 59, 0)));
        switch (kind) {
        case Night::OnTime:
        case Night::NoLink:
            tick(t(0, 0, 13));
            if (beforeClosing) {
                poll();
                beforeClosing(*this);
            }
            closingPoll(t(0, 0, 14), t(0, 0, 14), kind == Night::OnTime);
            reset(t(0, 0, 15));
            newDayPoll(t(0, 0, 20));
            break;
        case Night::LatePhase:
            // Sent in the last moment of its second, decoded in the reset's second.
            tick(t(0, 0, 13));
            closingPoll(t(0, 0, 14, 900), t(0, 0, 15, 50), true);
            reset(t(0, 0, 15, 900));
            newDayPoll(t(0, 0, 20, 900));
            break;
        case Night::LateMinute:
            // The program stalled: the closing poll goes out a minute late, at the last moment a late
            // tick may still send it, and is decoded only after the reset's own late minute has run
            // out (the tick that would have sent the reset in time came late too).
            tick(t(0, 0, 5));
            closingPoll(t(0, 1, 14, 900), t(0, 1, 16, 50), true);
            reset(t(0, 1, 16, 200));
            newDayPoll(t(0, 1, 21, 200));
            break;
        case Night::Unanswered:
            tick(t(0, 0, 13));
            add(QStringLiteral("controller silent"), [](Wash& w) { w.controller.silent = true; });
            // The reset goes out on its second whatever the closing poll's fate.
            closingPoll(t(0, 0, 14), t(0, 0, 14), false, [](Wash&) { return true; });
            reset(t(0, 0, 15));
            add(QStringLiteral("controller answers"), [](Wash& w) { w.controller.silent = false; });
            newDayPoll(t(0, 0, 20));
            break;
        case Night::Unconfirmed:
            // The closing answer cannot follow the last one (a count bit flipped), and the poll that
            // would confirm it goes unanswered before the reset.
            tick(t(0, 0, 13));
            ++rejected;
            rejectedAnswers << std::pair{
                spoilt(pollReply(), 12, 0x80),
                QStringLiteral(" \\(post 1 cars 40 -> 170 in \\d+ s; not confirmed before the reset\\)")};
            add(QStringLiteral("closing answer spoilt, its confirmation unanswered"), [](Wash& w) {
                w.controller.queued << spoilt(w.controller.state.pollReply(), 12, 0x80) << QByteArray();
            });
            closingPoll(t(0, 0, 14), t(0, 0, 14), false,
                        [](Wash& w) { return w.core().commands.claimPending(); });
            reset(t(0, 0, 15));
            newDayPoll(t(0, 0, 20));
            break;
        case Night::Skipped:
            // Busy from 00:00:05 to 00:01:15: the closing poll (61 s late) is missed, the reset (60 s
            // late) still goes, and the new day's poll five seconds behind it.
            tick(t(0, 0, 5));
            ++closedOnEarlier;
            reset(t(0, 1, 15));
            newDayPoll(t(0, 1, 20));
            break;
        }
        if (kind == Night::NoLink)
            at(t(6, 0, 0)).plug();
        return *this;
    }

private:
    struct Truth {
        Counts cars{};
        Counts minutes{};
        QDateTime stamp;
    };

    void add(
        const QString& what, std::function<void(Wash&)> act,
        std::function<bool(Wash&)> settled = [](Wash& w) { return !w.running() || w.idle(); }) {
        steps.append({what, std::move(act), std::move(settled)});
    }
    void tick(const QDateTime& t) {
        m_now = t;
        add(QStringLiteral("tick ") + t.toString(Qt::ISODateWithMs), [t](Wash& w) { w.tick(t); });
    }
    void closingPoll(
        const QDateTime& sent, const QDateTime& decoded, bool taken,
        std::function<bool(Wash&)> settled = [](Wash& w) { return w.idle(); }) {
        m_now = decoded;
        add(
            QStringLiteral("closing poll ") + sent.toString(Qt::ISODateWithMs),
            [sent, decoded](Wash& w) {
                w.tick(sent);
                w.now = decoded;
            },
            std::move(settled));
        if (taken && !m_disconnected)
            answered(sent);
        else if (m_running)
            ++closedOnEarlier;
    }
    void reset(const QDateTime& t) {
        tick(t);
        if (m_running)
            m_nightResetAt = t;
        if (m_running && m_plugged && !m_disconnected)
            resetTruth(t);
    }
    void newDayPoll(const QDateTime& t) {
        tick(t);
        if (m_running && m_plugged && !m_disconnected)
            answered(t);
    }
    // An answer to a poll sent at `polled` is taken: what it shows beyond the last one belongs to
    // the day of that poll.
    void answered(const QDateTime& polled) {
        const QDate day = dayOfPoll(polled, m_nightResetAt);
        Figures& f = days[day];
        Figures& h = hours[{day, polled.date() == day ? polled.time().hour() : 23}];
        for (int p = 0; p < 6; ++p) {
            f.cars[p] += m_truth.cars[p] - m_seen.cars[p];
            f.minutes[p] += m_truth.minutes[p] - m_seen.minutes[p];
            h.cars[p] += m_truth.cars[p] - m_seen.cars[p];
            h.minutes[p] += m_truth.minutes[p] - m_seen.minutes[p];
        }
        m_seen = m_truth;
        m_lastCreditDay = day;
        shownCars = m_truth.cars;
    }
    void resetTruth(const QDateTime& t) {
        m_truth = Truth{{}, {}, t};
        m_seen = m_truth;
        shownCars = {};
    }
    QByteArray pollReply() const {
        ControllerState s;
        s.resetAt = m_truth.stamp;
        s.entryTimer = 10;
        s.exitTimer = 20;
        for (int p = 0; p < 6; ++p) {
            s.cars[p] = quint16(m_truth.cars[p]);
            s.minutes[p] = quint16(m_truth.minutes[p]);
        }
        return s.pollReply();
    }

    QDateTime m_now;
    Truth m_truth;
    Truth m_seen;
    QDate m_lastCreditDay;
    QDateTime m_nightResetAt;
    bool m_running = false;
    bool m_plugged = true;
    bool m_disconnected = false; // by the operator
};

// Runs every script side by side, each in a Wash of its own, step by step; a row that does not get
// on is stopped with what it was waiting for.
struct Run {
    Script script;
    std::unique_ptr<Wash> wash = std::make_unique<Wash>();
    int next = 0;
    bool acted = false;
    QString stuck;
};

void runAll(const QList<Run*>& runs, int timeoutMs) {
    for (Run* r : runs)
        r->wash->now = on(7, 0, 0, 0);
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool done = true;
        for (Run* r : runs) {
            Wash& w = *r->wash;
            while (r->next < r->script.steps.size()) {
                const Script::Step& step = r->script.steps[r->next];
                if (r->acted) {
                    if (!step.settled(w))
                        break;
                    r->acted = false;
                    ++r->next;
                    continue;
                }
                step.act(w);
                r->acted = true;
            }
            if (r->next < r->script.steps.size())
                done = false;
        }
        if (done)
            return;
        if (deadline.hasExpired()) {
            for (Run* r : runs)
                if (r->next < r->script.steps.size())
                    r->stuck = QStringLiteral("stuck at step %1: %2")
                                   .arg(r->next)
                                   .arg(r->script.steps[r->next].what);
            return;
        }
        QTest::qWait(5);
    }
}

} // namespace

Q_DECLARE_METATYPE(Script)

namespace {

using Table = QList<std::pair<QString, Script>>;

// The books, over what an owner meets. A controller reset the night before has counted 40 cars and
// 100 minutes on post 1 and 5 cars and 12 minutes on post 6 by the morning of the 7th.
Table bookTable() {
    using N = Script::Night;
    const auto morning = [] {
        Script s;
        s.counts({40, 0, 0, 0, 0, 5}, {100, 0, 0, 0, 0, 12}, on(7, 0, 0, 15)).at(on(7, 9, 0)).start();
        return s;
    };
    Table t;
    t.append({QStringLiteral("carried over from the night before, then the operator's reset at noon"),
              morning()
                  .arrive(1, 3, 20)
                  .at(on(7, 22, 0))
                  .poll()
                  .night(7, N::NoLink)
                  .arrive(1, 2, 15)
                  .at(on(8, 11, 0))
                  .poll()
                  .arrive(2, 4, 30)
                  .at(on(8, 12, 0))
                  .operatorReset()
                  .arrive(1, 1, 9)
                  .arrive(2, 2, 20)
                  .at(on(8, 13, 0))
                  .poll()});
    // Seen: post 2 read 5 in the window and wash.html but 4 in wash2s.html and the report after an
    // unplug, an operator's disconnect and a reset in one run.
    t.append({QStringLiteral("unplug, operator's disconnect, reset, restart without the converter, new day"),
              morning()
                  .arrive(2, 3, 12)
                  .at(on(7, 9, 30))
                  .poll()
                  .agree(true)
                  .unplug()
                  .agree(true)
                  .arrive(2, 1, 5)
                  .at(on(7, 10, 0))
                  .plug()
                  .agree(true)
                  .operatorDisconnect()
                  .agree(true)
                  .arrive(2, 1, 4)
                  .at(on(7, 10, 30))
                  .operatorConnect()
                  .agree(true)
                  .at(on(7, 11, 0))
                  .operatorReset()
                  .agree(false)
                  .arrive(2, 1, 3)
                  .at(on(7, 11, 30))
                  .poll()
                  .agree(false)
                  .crash()
                  .unplug()
                  .at(on(7, 12, 0))
                  .start()
                  .agree(false)
                  .stop()
                  .agree(false)
                  .plug()
                  .arrive(2, 2, 6)
                  .at(on(8, 9, 0))
                  .start()
                  .agree(false)
                  .arrive(2, 1, 2)
                  .at(on(8, 10, 0))
                  .poll()
                  .agree(false)
                  .night(8, Script::Night::OnTime)
                  .arrive(3, 1, 4)
                  .at(on(9, 9, 0))
                  .poll()
                  .agree(true)});
    // The same figures when the night's reset never reaches the controller: its count runs on from
    // the day before (the window shows 5 on post 2), and the day counts from the last answer of the
    // day before (4), in every record alike.
    t.append({QStringLiteral("operator's disconnect over the night: the controller's count runs on"),
              morning()
                  .arrive(2, 1, 6)
                  .at(on(7, 20, 0))
                  .poll()
                  .agree(true)
                  .at(on(7, 21, 0))
                  .operatorDisconnect()
                  .agree(true)
                  .night(7, Script::Night::OnTime)
                  .agree(false)
                  .arrive(2, 4, 22)
                  .at(on(8, 9, 0))
                  .operatorConnect()
                  .agree(false)});
    t.append({QStringLiteral("carried over, then the controller lost its counts"), morning()
                                                                                       .at(on(7, 22, 0))
                                                                                       .poll()
                                                                                       .stop()
                                                                                       .at(on(8, 9, 0))
                                                                                       .arrive(3, 6, 50)
                                                                                       .start()
                                                                                       .arrive(3, 1, 5)
                                                                                       .at(on(8, 10, 0))
                                                                                       .loseCounts()
                                                                                       .arrive(3, 2, 14)
                                                                                       .at(on(8, 11, 0))
                                                                                       .poll()});
    t.append({QStringLiteral("two resets in a day"), morning()
                                                         .arrive(1, 5, 30)
                                                         .at(on(7, 10, 0))
                                                         .poll()
                                                         .at(on(7, 11, 0))
                                                         .operatorReset()
                                                         .arrive(1, 4, 25)
                                                         .arrive(4, 1, 7)
                                                         .at(on(7, 12, 0))
                                                         .poll()
                                                         .at(on(7, 12, 30))
                                                         .loseCounts()
                                                         .arrive(1, 2, 11)
                                                         .at(on(7, 14, 0))
                                                         .poll()});
    t.append({QStringLiteral("three resets in a day"), morning()
                                                           .at(on(7, 10, 0))
                                                           .operatorReset()
                                                           .arrive(5, 3, 33)
                                                           .at(on(7, 11, 0))
                                                           .operatorReset()
                                                           .arrive(5, 2, 21)
                                                           .arrive(6, 1, 4)
                                                           .at(on(7, 12, 0))
                                                           .loseCounts()
                                                           .arrive(2, 1, 8)
                                                           .at(on(7, 13, 0))
                                                           .operatorReset()
                                                           .arrive(1, 1, 6)
                                                           .at(on(7, 15, 0))
                                                           .poll()});
    t.append({QStringLiteral("restart on the same day with the converter"), morning()
                                                                                .arrive(1, 3, 20)
                                                                                .at(on(7, 10, 0))
                                                                                .poll()
                                                                                .stop()
                                                                                .arrive(1, 2, 10)
                                                                                .at(on(7, 11, 0))
                                                                                .start()
                                                                                .arrive(6, 1, 3)
                                                                                .at(on(7, 12, 0))
                                                                                .poll()});
    t.append({QStringLiteral("restart on the same day without the converter"), morning()
                                                                                   .arrive(1, 3, 20)
                                                                                   .at(on(7, 10, 0))
                                                                                   .poll()
                                                                                   .stop()
                                                                                   .unplug()
                                                                                   .arrive(1, 2, 10)
                                                                                   .at(on(7, 11, 0))
                                                                                   .start()});
    t.append({QStringLiteral("restart on the same day, the converter back later"), morning()
                                                                                       .at(on(7, 10, 0))
                                                                                       .stop()
                                                                                       .unplug()
                                                                                       .arrive(1, 2, 10)
                                                                                       .at(on(7, 11, 0))
                                                                                       .start()
                                                                                       .arrive(2, 1, 4)
                                                                                       .at(on(7, 11, 30))
                                                                                       .plug()});
    t.append({QStringLiteral("restart on a new day with the converter"), morning()
                                                                             .arrive(1, 3, 20)
                                                                             .at(on(7, 22, 0))
                                                                             .poll()
                                                                             .stop()
                                                                             .arrive(1, 2, 10)
                                                                             .at(on(8, 9, 0))
                                                                             .start()
                                                                             .arrive(2, 1, 4)
                                                                             .at(on(8, 10, 0))
                                                                             .poll()});
    t.append({QStringLiteral("restart with day_tally.ini spoilt"), morning()
                                                                       .arrive(1, 3, 20)
                                                                       .at(on(7, 10, 0))
                                                                       .poll()
                                                                       .stop()
                                                                       .spoilTally()
                                                                       .arrive(1, 2, 10)
                                                                       .at(on(7, 11, 0))
                                                                       .start()
                                                                       .arrive(6, 1, 3)
                                                                       .at(on(7, 12, 0))
                                                                       .poll()});
    t.append({QStringLiteral("restart on a new day without the converter"),
              morning().arrive(1, 3, 20).at(on(7, 22, 0)).poll().stop().unplug().at(on(8, 9, 0)).start()});
    t.append({QStringLiteral("closing poll answered on time"), morning()
                                                                   .arrive(1, 3, 20)
                                                                   .at(on(7, 23, 0))
                                                                   .poll()
                                                                   .arrive(1, 2, 9)
                                                                   .arrive(4, 1, 2)
                                                                   .night(7, N::OnTime)
                                                                   .arrive(4, 1, 6)
                                                                   .at(on(8, 9, 0))
                                                                   .poll()});
    t.append({QStringLiteral("closing poll sent at its second's end, decoded in the reset's"),
              morning()
                  .at(on(7, 23, 0))
                  .poll()
                  .arrive(1, 2, 9)
                  .night(7, N::LatePhase)
                  .arrive(4, 1, 6)
                  .at(on(8, 9, 0))
                  .poll()});
    t.append({QStringLiteral("closing poll a minute late, decoded after the reset's late minute"),
              morning()
                  .at(on(7, 23, 0))
                  .poll()
                  .arrive(1, 2, 9)
                  .night(7, N::LateMinute)
                  .arrive(4, 1, 6)
                  .at(on(8, 9, 0))
                  .poll()});
    t.append({QStringLiteral("closing poll unanswered"), morning()
                                                             .at(on(7, 23, 0))
                                                             .poll()
                                                             .arrive(1, 2, 9)
                                                             .night(7, N::Unanswered)
                                                             .arrive(4, 1, 6)
                                                             .at(on(8, 9, 0))
                                                             .poll()});
    t.append(
        {QStringLiteral("closing answer spoilt and not confirmed before the reset"),
         morning().at(on(7, 23, 0)).poll().arrive(1, 2, 9).night(7, N::Unconfirmed).at(on(8, 9, 0)).poll()});
    t.append({QStringLiteral("closing poll skipped by a stalled program"),
              morning().at(on(7, 23, 0)).poll().arrive(1, 2, 9).night(7, N::Skipped).at(on(8, 9, 0)).poll()});
    // Seen: one flipped bit in a count (10 -> 138) at the closing poll closed the day on it.
    t.append({QStringLiteral("closing answer spoilt (10 -> 138 cars), confirmed by the next"),
              Script()
                  .counts({10, 0, 0, 0, 0, 0}, {50, 0, 0, 0, 0, 0}, on(7, 0, 0, 15))
                  .at(on(7, 22, 0))
                  .start()
                  .night(7, N::OnTime, [](Script& s) { s.arrive(1, 1, 0).spoil(12, 0x80); })});
    t.append({QStringLiteral("a night with no link, then two nights on time"), morning()
                                                                                   .arrive(1, 3, 20)
                                                                                   .at(on(7, 23, 0))
                                                                                   .poll()
                                                                                   .night(7, N::NoLink)
                                                                                   .arrive(2, 2, 10)
                                                                                   .night(8, N::OnTime)
                                                                                   .arrive(3, 1, 5)
                                                                                   .night(9, N::OnTime)
                                                                                   .at(on(10, 8, 0))
                                                                                   .poll()});
    // Seen: a stamp of 06:00:00, one answer of 06:00:01 with the counts unchanged, then 06:00:00
    // again made the day book go 60 -> 120 -> 180 cars.
    t.append({QStringLiteral("a reset stamp that flickers for one answer"),
              Script()
                  .counts({60, 0, 0, 0, 0, 0}, {300, 0, 0, 0, 0, 0}, on(7, 6, 0, 0))
                  .at(on(7, 9, 0))
                  .start()
                  .spoil(8, 0x01)
                  .poll()
                  .poll()});
    return t;
}

// A good answer spoilt at every byte, at an ordinary poll and at the night's closing poll. The
// controller's counts before (A): reset 07.03.20 00:00:15, timers 10 and 20, and counts with every
// kind of byte in them; the true answer (G) has one more car on post 1 and one more minute on post 6,
// so that no single spoilt byte can turn G back into A. Each spoilt answer comes within a second of
// the last accepted one, where no count can have grown.
Table corruptionTable() {
    Table t;
    QRandomGenerator random(20200307);
    const Counts cars{10, 0, 300, 7, 255, 1};
    const Counts minutes{90, 0, 61, 30, 256, 2};
    const auto change = [](Script& s) { s.arrive(1, 1, 0).arrive(6, 0, 1); };
    for (int closing = 0; closing < 2; ++closing) {
        for (int position = 1; position <= ControllerReply::kBytes; ++position) {
            for (int kind = 0; kind < 2; ++kind) {
                // A flipped bit, a different one at each position; or any other byte value.
                const quint8 mask =
                    kind == 0 ? quint8(1 << ((position - 1) % 8)) : quint8(random.bounded(1, 256));
                const QString name =
                    QStringLiteral("%1 poll, byte %2 %3 %4")
                        .arg(closing ? QStringLiteral("closing") : QStringLiteral("ordinary"))
                        .arg(position)
                        .arg(kind == 0 ? QStringLiteral("bit") : QStringLiteral("xor"))
                        .arg(mask, 2, 16, QLatin1Char('0'));
                Script s;
                s.counts(cars, minutes, on(7, 0, 0, 15));
                if (closing) {
                    s.at(on(7, 23, 50)).start().night(7, Script::Night::OnTime, [&](Script& n) {
                        change(n);
                        n.spoil(position, mask);
                    });
                } else {
                    s.at(on(7, 12, 0)).start();
                    change(s);
                    s.spoil(position, mask).poll();
                }
                t.append({name, s});
            }
        }
    }
    return t;
}

} // namespace

class TestCounting : public QObject {
    Q_OBJECT
    QMap<QString, std::shared_ptr<Run>> m_runs;

    // The first row of a table runs all of its rows, side by side in batches; each row then checks
    // its own outcome.
    Run& runOf(const Table& table, int batch) {
        const QString row = QString::fromUtf8(QTest::currentDataTag());
        if (!m_runs.contains(row)) {
            m_runs.clear();
            QList<Run*> runs;
            for (const auto& [name, script] : table) {
                auto run = std::make_shared<Run>();
                run->script = script;
                m_runs.insert(name, run);
                runs << run.get();
            }
            for (qsizetype from = 0; from < runs.size(); from += batch)
                runAll(runs.mid(from, batch), 30000);
        }
        return *m_runs[row];
    }

    // Every record of every day the script counted holds that day's figures, and no other day has any.
    static void checkBooks(Run& run) {
        Wash& w = *run.wash;
        const Script& s = run.script;
        QVERIFY2(run.stuck.isEmpty(), qPrintable(run.stuck));
        QVERIFY2(w.disagreements.isEmpty(), qPrintable(w.disagreements.join(u'\n')));
        // Nothing was ever taken but what the controller truly said.
        for (const ControllerReply& r : std::as_const(w.acceptedReplies)) {
            const bool told =
                std::any_of(w.controller.trueAnswers.cbegin(), w.controller.trueAnswers.cend(),
                            [&](const QByteArray& a) { return ControllerReply::decode(a) == r; });
            QVERIFY2(told, qPrintable(QStringLiteral(
                                          "an answer the controller never gave was taken: %1 cars on post 1, "
                                          "reset %2 %3")
                                          .arg(r.cars[0])
                                          .arg(r.resetDate(), r.resetTime())));
        }
        const QByteArray book = fileBytes(w.file(QStringLiteral("LOG/days.csv")));
        QVERIFY2(book.count("\r\n") == s.days.size() + 1,
                 qPrintable(QStringLiteral("days.csv should hold %1 days:\n%2")
                                .arg(s.days.size())
                                .arg(QString::fromUtf8(book))));
        for (auto it = s.days.cbegin(); it != s.days.cend(); ++it) {
            const QDate day = it.key();
            const Figures& f = it.value();
            const int cars = std::accumulate(f.cars.begin(), f.cars.end(), 0);
            const int minutes = std::accumulate(f.minutes.begin(), f.minutes.end(), 0);
            const QString dayName = day.toString(QStringLiteral("dd.MM.yy"));
            // The day book.
            const QByteArray row =
                (u"\r\n" + day.toString(Qt::ISODate) + u';' + joined(f.cars, QStringLiteral(";")) + u';' +
                 joined(f.minutes, QStringLiteral(";")) + QStringLiteral(";%1;%2;").arg(cars).arg(minutes))
                    .toLatin1();
            QVERIFY2(book.contains(row),
                     qPrintable(QStringLiteral("days.csv lacks %1 in\n%2")
                                    .arg(QString::fromLatin1(row.mid(2)), QString::fromUtf8(book))));
            // stat.ini.
            Counts stat{};
            for (int p = 0; p < 6; ++p)
                stat[p] = GetIniValue(w.file(QStringLiteral("stat.ini")), dayName, QString::number(p + 1),
                                      QStringLiteral("-1"))
                              .toInt();
            QVERIFY2(stat == f.cars, qPrintable(QStringLiteral("stat.ini [%1] holds %2, not %3")
                                                    .arg(dayName, joined(stat, QStringLiteral(",")),
                                                         joined(f.cars, QStringLiteral(",")))));
            // The period report.
            const QString report =
                cp1251::decode(fileBytes(w.file(QStringLiteral("LOG/") + dayName + QStringLiteral(".txt"))));
            for (int p = 0; p < 6; ++p) {
                const QString post = QStringLiteral("Пост %1\r\nКоличество авто: %2\r\nВсего минут: %3\r\n")
                                         .arg(p + 1)
                                         .arg(f.cars[p])
                                         .arg(f.minutes[p]);
                QVERIFY2(report.contains(post),
                         qPrintable(QStringLiteral("report %1 lacks\n%2in\n%3").arg(dayName, post, report)));
            }
            QVERIFY2(report.contains(QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  %1\r\n").arg(cars)),
                     qPrintable(QStringLiteral("report %1 total is not %2").arg(dayName).arg(cars)));
            // wash2s.html, as the running terminal builds it.
            if (w.terminal) {
                const std::optional<Counts> page = statisticsPageRow(w.core(), dayName);
                QVERIFY2(page == f.cars, qPrintable(QStringLiteral("wash2s.html shows %1 on %2, not %3")
                                                        .arg(page ? joined(*page, QStringLiteral(","))
                                                                  : QStringLiteral("no row"),
                                                             dayName, joined(f.cars, QStringLiteral(",")))));
            }
        }
        // The hour book: a row for each hour that had growth, holding just that.
        QMap<std::pair<QDate, int>, Figures> hours;
        for (const QString& name :
             QDir(w.file(QStringLiteral("LOG"))).entryList({QStringLiteral("hours-*.csv")})) {
            const QList<QByteArray> lines = fileBytes(w.file(QStringLiteral("LOG/") + name)).split('\n');
            QVERIFY2(lines.value(0).startsWith("\xEF\xBB\xBF"
                                               "date;hour;cars_1;"),
                     qPrintable(name));
            for (const QByteArray& line : lines.mid(1)) {
                if (line.isEmpty())
                    continue;
                QVERIFY2(line.endsWith('\r'), line.constData());
                const QList<QByteArray> f = line.trimmed().split(';');
                QCOMPARE(f.size(), 16);
                Figures row;
                for (int p = 0; p < 6; ++p) {
                    row.cars[p] = f[2 + p].toInt();
                    row.minutes[p] = f[8 + p].toInt();
                }
                hours[{QDate::fromString(QString::fromLatin1(f[0]), Qt::ISODate), f[1].toInt()}] = row;
            }
        }
        QStringList hourProblems;
        for (auto it = s.hours.cbegin(); it != s.hours.cend(); ++it) {
            const Figures got = hours.take(it.key());
            if (got.cars != it->cars || got.minutes != it->minutes)
                hourProblems << QStringLiteral("%1 hour %2: %3 / %4, not %5 / %6")
                                    .arg(it.key().first.toString(Qt::ISODate))
                                    .arg(it.key().second)
                                    .arg(joined(got.cars, QStringLiteral(",")),
                                         joined(got.minutes, QStringLiteral(",")),
                                         joined(it->cars, QStringLiteral(",")),
                                         joined(it->minutes, QStringLiteral(",")));
        }
        for (auto it = hours.cbegin(); it != hours.cend(); ++it)
            hourProblems << QStringLiteral("%1 hour %2: a row nothing grew in")
                                .arg(it.key().first.toString(Qt::ISODate))
                                .arg(it.key().second);
        QVERIFY2(hourProblems.isEmpty(), qPrintable(hourProblems.join(u'\n')));
        if (!w.terminal)
            return;
        // The day's segments the terminal keeps for a restart, for the last day counted.
        if (!s.days.isEmpty()) {
            const DayFigures tally = w.core().tally.current();
            const Figures& last = s.days.last();
            QCOMPARE(tally.day, s.days.lastKey());
            for (int p = 0; p < 6; ++p)
                QVERIFY2(tally.cars[p] == last.cars[p] && tally.minutes[p] == last.minutes[p],
                         qPrintable(QStringLiteral("day_tally post %1: %2 cars %3 minutes, not %4 and %5")
                                        .arg(p + 1)
                                        .arg(tally.cars[p])
                                        .arg(tally.minutes[p])
                                        .arg(last.cars[p])
                                        .arg(last.minutes[p])));
        }
        // What the window and wash.json show: the controller's counts as last accepted (or the day's
        // last known ones after a restart), never another day's.
        const Counts shown = w.core().state.cars();
        QVERIFY2(shown == s.shownCars, qPrintable(QStringLiteral("the window shows %1, not %2")
                                                      .arg(joined(shown, QStringLiteral(",")),
                                                           joined(s.shownCars, QStringLiteral(",")))));
        const QJsonArray posts =
            QJsonDocument::fromJson(w.core().publication.feedDocument()).object()[u"posts"].toArray();
        Counts published{};
        for (int p = 0; p < 6; ++p)
            published[p] = posts[p].toObject()[u"cars"].toInt();
        // wash.json's month: the month book's sum of the days.
        const QJsonArray months =
            QJsonDocument::fromJson(w.core().publication.feedDocument()).object()[u"months"].toArray();
        qint64 monthCars = 0;
        for (const Figures& f : s.days)
            monthCars += std::accumulate(f.cars.begin(), f.cars.end(), 0);
        if (!s.days.isEmpty()) {
            QCOMPARE(months.size(), 1);
            QCOMPARE(months[0][u"month"].toString(), QStringLiteral("2020-03"));
            QCOMPARE(months[0][u"total"].toInteger(), monthCars);
        }
        QVERIFY2(published == s.shownCars, qPrintable(QStringLiteral("wash.json shows %1, not %2")
                                                          .arg(joined(published, QStringLiteral(",")),
                                                               joined(s.shownCars, QStringLiteral(",")))));
        const QString errors = cp1251::decode(fileBytes(w.file(QStringLiteral("ErrorLog.txt"))));
        for (const QString& mention : s.errorLogMentions)
            QVERIFY2(
                errors.contains(mention),
                qPrintable(QStringLiteral("ErrorLog.txt does not mention %1:\n%2").arg(mention, errors)));
        // The journal: each night closed its day once, saying when the closing poll's answer was not
        // in; each rejected answer named once, with its bytes.
        const QString journal = w.journal();
        QCOMPARE(int(journal.count(QStringLiteral(";day-closed;"))), s.nights);
        QVERIFY2(
            journal.count(QStringLiteral("(closed on the previous poll's counts")) == s.closedOnEarlier,
            qPrintable(QStringLiteral("%1 nights should say they closed on the previous poll's counts:\n%2")
                           .arg(s.closedOnEarlier)
                           .arg(journal)));
        QVERIFY2(
            journal.count(QStringLiteral(";reply-rejected;")) == s.rejected,
            qPrintable(QStringLiteral("%1 answers should be rejected:\n%2").arg(s.rejected).arg(journal)));
        for (const auto& [answer, says] : s.rejectedAnswers)
            QVERIFY2(
                journal.contains(
                    QRegularExpression(QStringLiteral(";reply-rejected;\"?") + hexOf(answer) + says)),
                qPrintable(
                    QStringLiteral("the journal does not name %1%2:\n%3").arg(hexOf(answer), says, journal)));
    }

private Q_SLOTS:
    void cleanupTestCase() { m_runs.clear(); }

    void books_data() {
        QTest::addColumn<Script>("script");
        for (const auto& [name, script] : bookTable())
            QTest::newRow(qPrintable(name)) << script;
    }
    void books() { checkBooks(runOf(bookTable(), 24)); }

    void corruptedAnswers_data() {
        QTest::addColumn<Script>("script");
        for (const auto& [name, script] : corruptionTable())
            QTest::newRow(qPrintable(name)) << script;
    }
    void corruptedAnswers() { checkBooks(runOf(corruptionTable(), 68)); }
};

QTEST_GUILESS_MAIN(TestCounting)
#include "test_counting.moc"
