// washsim: pty pair, raw mode and the symlink that plays the device node.
#include "pty_port.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

PtyPort::PtyPort(QString linkPath, QObject* parent) : QObject(parent), m_linkPath(std::move(linkPath)) {}

// The link is removed whenever the port is destroyed while still plugged.
PtyPort::~PtyPort() {
    unplug();
}

// If already plugged, this returns true and keeps the current pty. Otherwise any failing step
// closes whatever was opened, so a failed plug leaves the port unplugged.
bool PtyPort::plug(QString* error) {
    if (isPlugged())
        return true;
    // The message is built from errno before the closes, which may change errno.
    auto fail = [&](const char* what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
        m_slave = m_master = -1;
        return false;
    };
    // O_NOCTTY keeps the pty from becoming the simulator's controlling terminal.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    // The slave cannot be opened until both calls succeed.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail("open slave");
    // Raw mode and the line settings are applied to the slave, the side the terminal opens through
    // the link.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    // CLOCAL ignores modem control lines and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    // A link left behind by a simulator that was killed is replaced; anything else is not ours.
    const QByteArray link = QFile::encodeName(m_linkPath);
    struct stat st {};
    // lstat examines the link itself, not its target, which may be a slave that no longer exists.
    if (::lstat(link.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            // errno is set so that the message ends in a matching error text.
            errno = EEXIST;
            return fail("link path exists and is not a symlink");
        }
        ::unlink(link.constData());
    }
    if (::symlink(name, link.constData()) != 0)
        return fail("symlink");

    m_slavePath = QString::fromLocal8Bit(name);
    // The notifier is a child of this object. unplug deletes it before closing the descriptor it
    // watches.
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPort::onReadable);
    return true;
}

void PtyPort::unplug() {
    if (!isPlugged())
        return;
    delete m_notifier;
    m_notifier = nullptr;
    // Hang up first: once the link is gone, the terminal's side is already cut off.
    ::close(m_master);
    ::close(m_slave);
    ::unlink(QFile::encodeName(m_linkPath).constData());
    m_master = m_slave = -1;
    m_slavePath.clear();
}

void PtyPort::write(QByteArrayView bytes) {
    if (!isPlugged())
        return;
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // The master is non-blocking, so a full buffer fails with EAGAIN instead of blocking the
        // event loop.
        const ssize_t n = ::write(m_master, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // a full line drops the rest, as a wire would
        }
        p += n;
        left -= n;
    }
}

// Reads until the non-blocking read stops returning data, emitting each chunk as it comes. A chunk
// may hold part of a frame or several frames.
void PtyPort::onReadable() {
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            Q_EMIT received(QByteArray(buf, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN: drained
    }
}
