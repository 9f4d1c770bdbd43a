// A real pseudo-terminal pair: the program's side opens the slave as it would a serial device, the
// test plays the controller on the master side, reading what reached the line and answering.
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
    enum class Port { Open, Closed };

    // With Port::Open the slave side is opened here as a QSerialPort (for parts that take a device);
    // with Port::Closed it is left for the program to open by its path.
    explicit PtyPair(Port port = Port::Open) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        termios raw{};
        if (::tcgetattr(m_master, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_master, TCSANOW, &raw);
        }
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        if (port == Port::Open) {
            m_port.setPortName(m_slavePath);
            m_port.open(QIODevice::ReadWrite);
            m_port.setBaudRate(9600);
        }
    }
    ~PtyPair() {
        m_port.close();
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    QSerialPort& port() { return m_port; }

    // What reaches the master side until `count` bytes came or the time is up; events keep running
    // meanwhile so that the port's buffered writes go out.
    QByteArray read(int count, int timeoutMs = 3000) {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            if (m_port.isOpen() && m_port.bytesToWrite() > 0)
                m_port.waitForBytesWritten(10);
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
            }
        }
        return got;
    }

    // Bytes the "controller" sends back.
    bool reply(QByteArrayView bytes) {
        return ::write(m_master, bytes.data(), size_t(bytes.size())) == bytes.size();
    }

private:
    int m_master = -1;
    QString m_slavePath;
    QSerialPort m_port;
};

// The hex text form of bytes, for readable comparisons.
inline QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A poll answer: FF A0, the reset stamp (yy mm dd hh mm ss), the two timers, then per post cars and
// minutes as big-endian 16-bit numbers.
inline QByteArray pollAnswer(const QList<int>& head, const QList<int>& cars, const QList<int>& minutes) {
    QByteArray b("\xFF\xA0", 2);
    for (int v : head)
        b += char(v);
    for (int p = 0; p < 6; ++p) {
        const int c = cars.value(p);
        const int m = minutes.value(p);
        b += char(c >> 8);
        b += char(c & 0xFF);
        b += char(m >> 8);
        b += char(m & 0xFF);
    }
    return b;
}

// The worked example's answer: reset 07.03.20 09:05:30, timers 10 and 20, post 1 12 cars, 90 minutes.
inline QByteArray exampleAnswer() {
    return pollAnswer({0x14, 0x03, 0x07, 0x09, 0x05, 0x1E, 0x0A, 0x14}, {12}, {90});
}
