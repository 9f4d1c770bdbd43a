// A signal handler may only write to a pipe; the event loop reads it and asks the window to close.
#include "window/close_signals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};

void onSignal(int sig) {
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    const char c = char(sig);
    [[maybe_unused]] auto n = ::write(g_fds[0], &c, 1);
    errno = savedErrno;
}
} // namespace

CloseSignals::CloseSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::recv(g_fds[1], buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        if (!m_raised) {
            m_raised = true;
            Q_EMIT closeRequested();
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

CloseSignals::~CloseSignals() {
    // Signals that come after the window is gone still must not kill a process mid-exit.
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}
#else
CloseSignals::CloseSignals(QObject* parent) : QObject(parent) {}
CloseSignals::~CloseSignals() = default;
#endif
