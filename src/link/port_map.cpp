// The port map and the presence probe, the one place that knows the platform's serial device names.
#include "link/port_map.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif
#endif

QString portDevicePath(int n, const PortMap& map) {
#ifdef Q_OS_WIN
    Q_UNUSED(map);
    return n >= 1 ? com::name(n) : QString();
#else
    if (n < 1)
        return {};
    const QString custom = map.device(n);
    if (!custom.isEmpty())
        return custom;
    if (n <= 4)
        return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    if (n <= 12)
        return QStringLiteral("/dev/ttyUSB%1").arg(n - 5);
    if (n <= 20)
        return QStringLiteral("/dev/ttyACM%1").arg(n - 13);
    return {};
#endif
}

PortPresence probePortPath(const QString& path) {
    if (path.isEmpty())
        return PortPresence::Absent;
#ifdef Q_OS_WIN
    return QSerialPortInfo(path).isNull() ? PortPresence::Absent : PortPresence::Present;
#else
    const QByteArray native = path.toLocal8Bit();
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return PortPresence::Absent;
    const int fd = ::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY) // held exclusively by a program (perhaps this one): it is there
            return PortPresence::Present;
        // A device of the user's group dialout, and the user not in it yet. Whether a UART sits behind
        // a built-in slot cannot be asked without opening it: such a slot is listed as forbidden too.
        if (errno == EACCES || errno == EPERM)
            return PortPresence::Forbidden;
        return PortPresence::Absent;
    }
    bool present = ::isatty(fd) == 1;
    // Every machine has /dev/ttyS0..3 whether or not a UART sits behind them; the serial core
    // tells the empty slots by their unknown port type. Devices that do not answer (a pty, some
    // USB adapters) are taken as present since they opened as terminals.
#ifdef Q_OS_LINUX
    serial_struct info{};
    if (present && ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN)
        present = false;
#endif
    ::close(fd);
    return present ? PortPresence::Present : PortPresence::Absent;
#endif
}

PortPresence probeComPort(int n, const PortMap& map) {
    return probePortPath(portDevicePath(n, map));
}

bool ComPortExists(int n, const PortMap& map) {
    return probeComPort(n, map) == PortPresence::Present;
}

QList<SerialDevice> listSerialDevices() {
    QList<SerialDevice> out;
#ifdef Q_OS_WIN
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        out.append({info.portName(), info.portName(), true});
#else
    // The stable names first, by the device each stands for.
    QHash<QString, QString> stable;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        stable.insert(link.canonicalFilePath(), link.absoluteFilePath());
    const QDir dev(QStringLiteral("/dev"));
    const QStringList names = dev.entryList(
        {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")}, QDir::System);
    QStringList devices;
    for (const QString& name : names)
        devices << dev.filePath(name);
    // ttyS2 before ttyS10.
    std::sort(devices.begin(), devices.end(), [](const QString& a, const QString& b) {
        const auto split = [](const QString& s) {
            qsizetype i = s.size();
            while (i > 0 && s[i - 1].isDigit())
                --i;
            return std::make_pair(s.left(i), s.mid(i).toInt());
        };
        return split(a) < split(b);
    });
    for (const QString& device : devices) {
        const PortPresence presence = probePortPath(device);
        if (presence != PortPresence::Absent)
            out.append({stable.value(device, device), device, presence == PortPresence::Present});
    }
#endif
    return out;
}
