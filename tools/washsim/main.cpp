// washsim: a wash controller on a pseudo-terminal, for tests and demonstrations of the terminal.
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The self-pipe: the signal handler writes to index 1, and a QSocketNotifier on index 0 wakes the
// event loop.
int g_signalPipe[2] = {-1, -1};

// Only write() is called here, as it may be called from a handler. The byte's value does not
// matter; its arrival is the event.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Each line is flushed at once, so a program reading stdout through a pipe sees READY, RX and TX
// lines as they happen, not when the buffer fills.
void printLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Exit status 2 marks a usage error. A failure to start the pty exits with 1 instead.
[[noreturn]] void usageError(const QString& message) {
    std::fprintf(stderr, "washsim: %s\n", qPrintable(message));
    std::exit(2);
}

// Values are comma separated and missing ones stay 0: "--cars 5,7" gives 5,7,0,0,0,0. More than N
// values, or any value that is not a number in 0..65535, exits with a usage error.
template <size_t N> std::array<quint16, N> parseList(const QString& text, const char* option) {
    std::array<quint16, N> values{};
    const QStringList parts = text.split(u',');
    if (parts.size() > qsizetype(N))
        usageError(QStringLiteral("--%1 takes at most %2 values").arg(QLatin1String(option)).arg(N));
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint v = parts[i].trimmed().toUInt(&ok);
        if (!ok || v > 65535)
            usageError(QStringLiteral("--%1: bad value \"%2\"").arg(QLatin1String(option), parts[i]));
        values[i] = quint16(v);
    }
    return values;
}

// Accepts only whole numbers of 0 or more. A negative value or text exits with a usage error
// rather than being clamped.
int intOption(const QCommandLineParser& p, const QString& name) {
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < 0)
        usageError(QStringLiteral("--%1 needs a whole number of 0 or more").arg(name));
    return v;
}

const char kHelp[] = R"(washsim: a car wash controller on a pseudo-terminal.

Usage: washsim --link PATH [options]

Opens a pseudo-terminal, makes PATH a symlink to its terminal side and serves the controller's
protocol (9600 8N1, raw) until SIGTERM or SIGINT, then removes PATH. Point the terminal at it with
config.ini [PORTS] COMn=PATH and connect to COMn.

Frames (hex):
  FF A0 C1                 poll: answered with the 34-byte reply
                           FF A0 yy MM dd hh mm ss EE XX, then for posts 1..6 cars (2 bytes) and
                           minutes (2 bytes), big-endian; yy..ss is the last counter reset
  FF A0 C2                 reset counters: cars and minutes 0, reset time = controller clock
  FF A0 C3 EE XX           store the entry and exit timers
  FF A0 C4 yy MM dd hh mm  set the controller clock (seconds start at 0)
  C2, C3 and C4 are acknowledged with the 3-byte header echoed back (FF A0 C2 and so on).

Options:
  --link PATH              symlink to create (required)
  --cars A,B,C,D,E,F       initial car counts of posts 1..6 (0..65535, default 0)
  --minutes A,B,C,D,E,F    initial minutes of posts 1..6 (default 0)
  --reset yy-MM-ddTHH:mm:ss  date and time of the last reset (default: now; "now" accepted)
  --timers ENTRY,EXIT      the two timers, 0..255 (default 10,20)
  --arrivals SECONDS       every SECONDS a random post gets a car and 3..15 minutes (default off)
  --seed N                 seed of the arrivals (default 1)
  --delay-ms N             wait N ms before each reply
  --split N                send each reply in chunks of N bytes ...
  --split-gap-ms N         ... N ms apart (default 30)
  --short N                cut each reply to N bytes
  --garble                 send every reply with a wrong start byte (FE)
  --silent                 take and apply frames but never answer
  -h, --help               this text

Output (stdout, one flushed line each):
  READY <slave path>       serving (again, after "plug")
  RX <hex>                 a complete frame received
  TX <hex>                 a reply sent in full (before any cut or garbling it shows as sent)
  answers to control commands: OK <command>, ERR <why>, UNPLUGGED, STATE ...

Control commands (stdin, one per line):
  unplug                   close the pty and remove PATH: the terminal sees a hang-up
  plug                     a new pty, PATH points to it again; prints READY <slave path>
  silent on|off            stop or resume answering
  garble once|on|off       wrong start byte on the next reply / on every reply / never
  short N                  cut replies to N bytes (0: whole)
  delay N                  wait N ms before replies
  split N                  chunks of N bytes (0: at once)
  set cars P N             post P (1..6) has N cars; likewise "set minutes P N"
  set timers E X           the two timers
  set reset yy-MM-ddTHH:mm:ss   the reset date and time
  arrive P [MINUTES]       a car arrives at post P
  advance SECONDS          the controller's clock runs that many seconds ahead
  state                    print STATE reset=... clock=... timers=E,X cars=... minutes=...
When stdin is a pipe, its end (the driving program gone) stops washsim as SIGTERM would.
)";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    // An option with a value name takes an argument (--link PATH). Without one it is a plain flag
    // such as --garble.
    const auto opt = [&](const char* name, const char* value = nullptr) {
        if (value)
            p.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(value)));
        else
            p.addOption(QCommandLineOption(QString::fromLatin1(name)));
    };
    opt("link", "PATH");
    opt("cars", "LIST");
    opt("minutes", "LIST");
    opt("reset", "TIME");
    opt("timers", "LIST");
    opt("arrivals", "SECONDS");
    opt("seed", "N");
    opt("delay-ms", "N");
    opt("split", "N");
    opt("split-gap-ms", "N");
    opt("short", "N");
    opt("garble");
    opt("silent");
    p.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    if (!p.parse(app.arguments()))
        usageError(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!p.isSet(QStringLiteral("link")) || p.value(QStringLiteral("link")).isEmpty())
        usageError(QStringLiteral("--link PATH is required (see --help)"));

    ControllerState state;
    // These are the defaults that the options below may override: reset time now, timers 10 and
    // 20, all counters 0.
    state.resetAt = QDateTime::currentDateTime();
    state.entryTimer = 10;
    state.exitTimer = 20;
    if (p.isSet(QStringLiteral("cars")))
        state.cars = parseList<6>(p.value(QStringLiteral("cars")), "cars");
    if (p.isSet(QStringLiteral("minutes")))
        state.minutes = parseList<6>(p.value(QStringLiteral("minutes")), "minutes");
    if (p.isSet(QStringLiteral("timers"))) {
        const auto t = parseList<2>(p.value(QStringLiteral("timers")), "timers");
        // parseList accepts up to 65535, so the timers' narrower one-byte range is checked here.
        if (t[0] > 255 || t[1] > 255)
            usageError(QStringLiteral("--timers: values are 0..255"));
        state.entryTimer = quint8(t[0]);
        state.exitTimer = quint8(t[1]);
    }
    if (p.isSet(QStringLiteral("reset"))) {
        const auto t = parseResetTime(p.value(QStringLiteral("reset")));
        if (!t)
            usageError(QStringLiteral("--reset takes yy-MM-ddTHH:mm:ss"));
        state.resetAt = *t;
    }
    // Faults not given on the command line keep the defaults in Faults, such as the 30 ms split
    // gap.
    Faults faults;
    if (p.isSet(QStringLiteral("delay-ms")))
        faults.delayMs = intOption(p, QStringLiteral("delay-ms"));
    if (p.isSet(QStringLiteral("split")))
        faults.splitBytes = intOption(p, QStringLiteral("split"));
    if (p.isSet(QStringLiteral("split-gap-ms")))
        faults.splitGapMs = intOption(p, QStringLiteral("split-gap-ms"));
    if (p.isSet(QStringLiteral("short")))
        faults.shortBytes = intOption(p, QStringLiteral("short"));
    faults.garble = p.isSet(QStringLiteral("garble"));
    faults.silent = p.isSet(QStringLiteral("silent"));

    Simulator sim(p.value(QStringLiteral("link")), state, faults);
    // Connected before start(), so the READY line that start emits reaches stdout.
    QObject::connect(&sim, &Simulator::output, &printLine);

    // Signals arrive through a pipe so that the link is removed by the event loop, not a handler.
    if (::pipe(g_signalPipe) != 0)
        usageError(QStringLiteral("pipe failed"));
    // No SA_RESTART is set, so a signal may interrupt reads; both read loops below treat EINTR.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // Run in the background of a shell, reading the terminal must fail rather than stop us.
    ::signal(SIGTTIN, SIG_IGN);
    // Activation quits the event loop, and main then calls sim.stop(), which removes the link
    // outside signal context.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // Only a pipe or socket counts: its end means the driving program is gone. End of input on a
    // terminal or file is not treated that way.
    struct stat in {};
    const bool stdinIsPipe =
        ::fstat(STDIN_FILENO, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode));
    QSocketNotifier control(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    // Reads whatever is available and handles each complete line. Text after the last newline
    // waits in pending for the next read.
    QObject::connect(&control, &QSocketNotifier::activated, [&] {
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // The notifier fires again while input is still ready, so returning here loses nothing.
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            // At end of input or on an error the notifier is disabled, because a readable
            // end-of-file would otherwise fire it again and again.
            control.setEnabled(false);
            if (stdinIsPipe)
                QCoreApplication::quit();
            return;
        }
        pending.append(buf, n);
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            // An empty answer, which a blank line gives, prints nothing.
            if (const QByteArray answer = sim.command(line); !answer.isEmpty())
                printLine(answer);
        }
    });

    QString error;
    // A failure here leaves the notifiers and signal handlers in place, but main returns 1 before
    // the event loop runs.
    if (!sim.start(&error)) {
        std::fprintf(stderr, "washsim: %s\n", qPrintable(error));
        return 1;
    }
    // The seed defaults to 1, so runs without --seed produce the same sequence of arrivals.
    if (p.isSet(QStringLiteral("arrivals")))
        sim.setArrivals(intOption(p, QStringLiteral("arrivals")),
                        p.isSet(QStringLiteral("seed")) ? quint32(intOption(p, QStringLiteral("seed"))) : 1u);
    const int rc = app.exec();
    // After a signal or the end of stdin, the event loop has returned and this removes the link
    // and closes the pty.
    sim.stop();
    return rc;
}
