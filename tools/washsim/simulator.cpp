// washsim: frames in, replies out, faults and the control commands.
#include "simulator.h"

#include <QList>

namespace {
// A frame that has not been completed for this long is a fragment; the next byte starts afresh.
constexpr qint64 kStaleFragmentMs = 500;
} // namespace

// Bytes from the port go to onBytes, and each tick of the arrivals timer adds one car.
Simulator::Simulator(QString linkPath, ControllerState state, Faults faults, QObject* parent)
    : QObject(parent), m_port(std::move(linkPath)), m_state(std::move(state)), m_faults(faults) {
    connect(&m_port, &PtyPort::received, this, &Simulator::onBytes);
    connect(&m_arrivals, &QTimer::timeout, this, &Simulator::arrive);
}

bool Simulator::start(QString* error) {
    if (!m_port.plug(error))
        return false;
    Q_EMIT output("READY " + m_port.slavePath().toLocal8Bit());
    return true;
}

// Bumping the generation makes replies still waiting on timers do nothing.
void Simulator::stop() {
    m_arrivals.stop();
    ++m_generation;
    m_port.unplug();
}

// The generator is reseeded on each call, so a given seed repeats the same posts and minutes. Zero
// seconds stops arrivals.
void Simulator::setArrivals(int seconds, quint32 seed) {
    m_random.seed(seed);
    if (seconds > 0)
        m_arrivals.start(seconds * 1000);
    else
        m_arrivals.stop();
}

void Simulator::arrive() {
    // bounded(6) picks a post in 0..5, and bounded(3, 16) picks 3..15 minutes.
    const int post = int(m_random.bounded(ControllerState::kPosts));
    m_state.addCar(post, int(m_random.bounded(3, 16)));
}

void Simulator::onBytes(const QByteArray& bytes) {
    // A partial frame older than 500 ms is discarded before the new bytes are fed. On the first
    // call the timer is not yet valid, so nothing is discarded.
    if (m_splitter.hasPartial() && m_sinceLastByte.isValid() && m_sinceLastByte.elapsed() > kStaleFragmentMs)
        m_splitter.clear();
    m_sinceLastByte.start();
    // handle runs for every frame even when the reply is then suppressed, so silent mode still
    // changes the counters.
    for (const QByteArray& frame : m_splitter.feed(bytes)) {
        Q_EMIT output("RX " + hexText(frame));
        reply(m_state.handle(frame));
    }
}

// Faults are applied in order: garble, then short, then silent. A pending "garble once" is used up
// even by a reply that silent suppresses.
void Simulator::reply(QByteArray bytes) {
    if (bytes.isEmpty())
        return;
    if (m_faults.garble || m_faults.garbleOnce) {
        bytes[0] = char(0xFE);
        m_faults.garbleOnce = false;
    }
    if (m_faults.shortBytes > 0)
        bytes.truncate(m_faults.shortBytes);
    if (m_faults.silent)
        return;
    QList<QByteArray> chunks;
    // A 34-byte reply split at 10 gives chunks of 10, 10, 10 and 4, sent at delay, delay+30,
    // delay+60 and delay+90 ms.
    if (m_faults.splitBytes > 0) {
        for (qsizetype i = 0; i < bytes.size(); i += m_faults.splitBytes)
            chunks.append(bytes.mid(i, m_faults.splitBytes));
    } else {
        chunks.append(bytes);
    }
    // Captured so that an unplug or stop before a timer fires cancels the chunk. A later plug
    // would otherwise receive bytes meant for the earlier line.
    const quint64 generation = m_generation;
    for (int i = 0; i < chunks.size(); ++i) {
        const int at = m_faults.delayMs + i * m_faults.splitGapMs;
        auto send = [this, generation, chunk = chunks[i], last = i == chunks.size() - 1, bytes] {
            if (generation != m_generation)
                return;
            m_port.write(chunk);
            // The TX line is printed once, after the last chunk is written.
            if (last)
                Q_EMIT output("TX " + hexText(bytes));
        };
        // With no delay and a zero gap, every chunk is written at once, in order.
        if (at == 0)
            send();
        else
            QTimer::singleShot(at, Qt::PreciseTimer, this, send);
    }
}

QByteArray Simulator::command(const QByteArray& rawLine) {
    // Whitespace is collapsed first, so "  delay   50 " splits into "delay" and "50". Missing
    // words come back empty from value().
    const QList<QByteArray> words = rawLine.simplified().split(' ');
    const QByteArray& verb = words.value(0);
    const QByteArray arg = words.value(1);
    bool ok = true;
    // ok only ever goes from true to false, so one bad number among several rejects the whole
    // command.
    const auto number = [&](const QByteArray& w) {
        bool good = false;
        const int v = w.toInt(&good);
        ok = ok && good && v >= 0;
        return v;
    };
    const auto onOff = [&](const QByteArray& w) {
        ok = ok && (w == "on" || w == "off");
        return w == "on";
    };
    if (verb.isEmpty())
        return {};
    if (verb == "unplug") {
        // The splitter is cleared so a partial frame from the old pty cannot join bytes from the
        // next one.
        ++m_generation;
        m_splitter.clear();
        m_port.unplug();
        return "UNPLUGGED";
    }
    if (verb == "plug") {
        QString error;
        // When already plugged, this prints READY with the current slave path again.
        if (!m_port.plug(&error))
            return "ERR plug: " + error.toLocal8Bit();
        return "READY " + m_port.slavePath().toLocal8Bit();
    }
    if (verb == "state")
        return m_state.describe();
    if (verb == "silent") {
        const bool on = onOff(arg);
        if (ok)
            m_faults.silent = on;
    } else if (verb == "garble") {
        if (arg == "once")
            m_faults.garbleOnce = true;
        else if (const bool on = onOff(arg); ok)
            m_faults.garble = on;
    } else if (verb == "short") {
        const int n = number(arg);
        if (ok)
            m_faults.shortBytes = n;
    } else if (verb == "delay") {
        const int n = number(arg);
        if (ok)
            m_faults.delayMs = n;
    } else if (verb == "split") {
        const int n = number(arg);
        if (ok)
            m_faults.splitBytes = n;
    } else if (verb == "set" && (arg == "cars" || arg == "minutes")) {
        // Posts are given as 1..6 and stored at index 0..5.
        const int post = number(words.value(2));
        const int value = number(words.value(3));
        ok = ok && post >= 1 && post <= ControllerState::kPosts && value <= 65535;
        if (ok)
            (arg == "cars" ? m_state.cars : m_state.minutes)[post - 1] = quint16(value);
    } else if (verb == "set" && arg == "timers") {
        const int entry = number(words.value(2));
        const int exit = number(words.value(3));
        ok = ok && entry <= 255 && exit <= 255;
        if (ok) {
            m_state.entryTimer = quint8(entry);
            m_state.exitTimer = quint8(exit);
        }
    } else if (verb == "set" && arg == "reset") {
        const auto t = parseResetTime(QString::fromLatin1(words.value(2)));
        ok = t.has_value();
        if (ok)
            m_state.resetAt = *t;
    } else if (verb == "advance") {
        // Time passes on the controller's clock (for a night that must not take a night).
        const int seconds = number(arg);
        if (ok)
            m_state.clockOffset += seconds;
    } else if (verb == "arrive") {
        const int post = number(arg);
        // Without a minutes word, the car is counted with 0 minutes.
        const int minutes = words.size() > 2 ? number(words.value(2)) : 0;
        ok = ok && post >= 1 && post <= ControllerState::kPosts;
        if (ok)
            m_state.addCar(post - 1, minutes);
    } else {
        return "ERR unknown command: " + rawLine.trimmed();
    }
    if (!ok)
        return "ERR bad argument: " + rawLine.trimmed();
    // The answer echoes the line with its whitespace collapsed.
    return "OK " + rawLine.simplified();
}
