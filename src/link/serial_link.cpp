// Connect, disconnect, RE-SCAN and the watch for the saved port, over one QSerialPort.
#include "link/serial_link.h"

#include "base/numbers.h"
#include "base/settings.h"
#include "link/port_map.h"

#include <QFileInfo>
#include <cmath>

SerialLink::SerialLink(Settings& settings, FrameChannel& channel, QObject* parent)
    : QObject(parent), m_settings(settings), m_channel(channel) {
    m_watch.setInterval(kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &SerialLink::watchTick);
    // Queued: the port must not be closed from inside its own notification.
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onPortError, Qt::QueuedConnection);
}

SerialLink::~SerialLink() {
    m_channel.setDevice(nullptr);
    m_port.close();
}

void SerialLink::setState(LinkState state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

PortScan SerialLink::scan() const {
    PortScan found;
    for (int n = com::kFirst; n <= com::kLast; ++n) {
        switch (probeComPort(n, m_settings.ports())) {
        case PortPresence::Present:
            found.present << com::name(n);
            break;
        case PortPresence::Forbidden:
            found.forbidden << com::name(n);
            break;
        case PortPresence::Absent:
            break;
        }
    }
    return found;
}

ConnectRefusal SerialLink::connectTo(const QString& name) {
    if (m_port.isOpen())
        return ConnectRefusal::AlreadyConnected;
    // The port number is what follows the first three characters of the name ("COM12" -> 12).
    const double number = leadingNumber(QStringView(name).mid(3));
    if (number < 1 || number > 255 || number != std::floor(number))
        return ConnectRefusal::NoPortNumber;
    const QString path = portDevicePath(int(number), m_settings.ports());
    if (path.isEmpty())
        return ConnectRefusal::PortMissing;
    m_port.setPortName(path);
    m_devicePath = path;
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.clearError();
    // Why it would not open, only when it would not: a port that is gone, or one that is there but
    // busy or forbidden.
    if (!m_port.open(QIODevice::ReadWrite)) {
        switch (probeComPort(int(number), m_settings.ports())) {
        case PortPresence::Present:
            return ConnectRefusal::OpenFailed;
        case PortPresence::Forbidden:
            return ConnectRefusal::NoPermission;
        case PortPresence::Absent:
            break;
        }
        return ConnectRefusal::PortMissing;
    }
    m_channel.setDevice(&m_port);
    m_operatorDisconnected = false;
    // A connect ends any waiting for the saved port: that port's turn has passed.
    m_watch.stop();
    m_portName = name;
    // The port connected is the saved port from now on, a port the operator chose included: after a
    // fault it is looked for and connected again as the one saved at start-up would be.
    m_savedPort = name;
    setState(LinkState::Connected);
    m_settings.write(Setting::SavedPort, name);
    Q_EMIT connected(name);
    return ConnectRefusal::None;
}

void SerialLink::closePort() {
    m_channel.setDevice(nullptr);
    if (m_port.isOpen())
        m_port.close();
}

void SerialLink::disconnectByOperator() {
    const bool wasUp = m_state == LinkState::Connected;
    m_operatorDisconnected = true;
    closePort();
    m_watch.stop();
    m_settings.write(Setting::SavedPort, QString());
    setState(LinkState::Disconnected);
    if (wasUp)
        Q_EMIT disconnectedByOperator();
}

void SerialLink::rescan() {
    m_found = scan();
    Q_EMIT portsChanged(m_found.present, m_found.forbidden);
    Q_EMIT scanned(m_found.present);
    if (m_state != LinkState::Connected && !m_savedPort.isEmpty() && m_found.present.contains(m_savedPort))
        connectTo(m_savedPort);
}

void SerialLink::watchForSavedPort() {
    if (m_savedPort.isEmpty() || m_state == LinkState::Connected)
        return;
    setState(LinkState::Connecting);
    m_watch.start();
}

void SerialLink::watchTick() {
    if (m_state == LinkState::Connected || m_state == LinkState::Disconnected) {
        m_watch.stop();
        return;
    }
    const PortScan found = scan();
    if (found != m_found) {
        m_found = found;
        Q_EMIT portsChanged(m_found.present, m_found.forbidden);
    }
    Q_EMIT scanned(m_found.present);
    if (m_found.present.contains(m_savedPort))
        connectTo(m_savedPort);
}

void SerialLink::linkFailed(const QString& reason) {
    // Only a link that is up can be lost; a line the operator disconnected stays disconnected.
    if (m_state != LinkState::Connected)
        return;
    // A converter pulled out takes its device with it; a device still there failed on its own.
    const bool gone = !QFileInfo::exists(m_devicePath);
    closePort();
    setState(LinkState::Lost);
    Q_EMIT lost(gone ? LinkLoss::Unplugged : LinkLoss::PortFailed, reason);
    if (!m_savedPort.isEmpty())
        m_watch.start();
}

void SerialLink::closeForShutdown() {
    m_watch.stop();
    closePort();
    setState(LinkState::Disconnected);
}

void SerialLink::onPortError(QSerialPort::SerialPortError error) {
    // A read that fails (the peer of a pty gone, an adapter unplugged) foretells the next write's
    // failure; treating it as that failure now lets the recovery begin without waiting for a poll.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    if (!m_port.isOpen())
        return;
    linkFailed(m_port.errorString());
}
