// A real pseudo-terminal pair for the command tests: the program's port opens the slave side as it
// would a serial device, and the test reads what reached the line on the master side.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPair {
public:
    PtyPair() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        termios raw{};
        if (::tcgetattr(m_master, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_master, TCSANOW, &raw);
        }
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        m_port.setPortName(m_slavePath);
        m_port.open(QIODevice::ReadWrite);
        m_port.setBaudRate(9600);
    }
    ~PtyPair() {
        m_port.close();
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_master >= 0 && m_port.isOpen(); }
    QSerialPort& port() { return m_port; }

    // What reaches the master side until `count` bytes came or the time is up; events keep running
    // meanwhile so that the port's buffered writes go out.
    QByteArray read(int count, int timeoutMs = 3000) {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            if (m_port.bytesToWrite() > 0)
                m_port.waitForBytesWritten(10);
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
            }
        }
        return got;
    }

    // Everything that is on the line now, after the port's buffer has been given a chance to drain.
    QByteArray drain() { return read(1 << 20, 200); }

    // Bytes the "controller" sends back.
    void reply(const QByteArray& bytes) {
        [[maybe_unused]] auto n = ::write(m_master, bytes.data(), bytes.size());
    }

private:
    int m_master = -1;
    QString m_slavePath;
    QSerialPort m_port;
};
