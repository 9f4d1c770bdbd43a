// Connect, disconnect, RE-SCAN, reconnect and the send failure recovery over one QSerialPort.
#include "serial_manager.h"

#include "frame_link.h"
#include "numbers.h"
#include "port_map.h"
#include "settings.h"
#include "sleep.h"
#include "timers.h"
#include "window_model.h"

#include <cmath>

namespace {
constexpr int kFirstPort = 1;
constexpr int kLastPort = 20;
} // namespace

SerialPortManager::SerialPortManager(WindowModel& model, Timers& timers, Settings& settings,
                                     FrameLink& frames, QObject* parent)
    : QObject(parent), m_model(model), m_timers(timers), m_settings(settings), m_frames(frames) {
    // Queued: the port must not be closed from inside its own notification.
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPortManager::onPortError,
            Qt::QueuedConnection);
}

// The frame link may already be gone; its pointer to the port clears itself with the port.
SerialPortManager::~SerialPortManager() {
    m_port.close();
}

void SerialPortManager::connectDisconnect() {
    if (m_model.text(Ctl::butSam(2)) == texts::connectCaption)
        connectPort();
    else
        disconnectPort();
}

bool SerialPortManager::connectPort() {
    // The port number is what follows the first three characters of the name ("COM12" -> 12); a name
    // without one, an unknown port or a port that will not open stops the connect with nothing changed.
    const QString name = m_model.text(Ctl::combo(5));
    const double number = leadingNumber(QStringView(name).mid(3));
    if (number < 1 || number > 255 || number != std::floor(number) || m_port.isOpen())
        return false;
    const QString path = portDevicePath(int(number), m_settings);
    if (path.isEmpty())
        return false;
    m_port.setPortName(path);
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.clearError();
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    m_frames.setDevice(&m_port);
    // A connect by hand while reconnecting ends the reconnecting: otherwise the next tick that found
    // the saved port would take the connect/disconnect for a disconnect.
    m_timers.stop(Timers::Timer6);

    m_model.setText(Ctl::butSam(2), texts::disconnectCaption);
    m_model.setEnabled(Ctl::combo(5), false);
    m_model.setPanel(4, texts::connected);
    m_model.setEnabled(Ctl::butSam(1), false);
    m_settings.write(Setting::SavedPort, name);
    if (!m_model.text(Ctl::text2()).isEmpty())
        m_timers.start(Timers::Timer1);
    Q_EMIT pollRequested();
    return true;
}

void SerialPortManager::disconnectPort() {
    closePort();
    showDisconnected();
    m_settings.write(Setting::SavedPort, QString());
    m_timers.stop(Timers::Timer1);
}

void SerialPortManager::showDisconnected() {
    m_model.setText(Ctl::butSam(2), texts::connectCaption);
    m_model.setEnabled(Ctl::combo(5), true);
    m_model.setPanel(4, texts::disconnected);
    m_model.setEnabled(Ctl::butSam(1), true);
}

void SerialPortManager::closePort() {
    m_frames.setDevice(nullptr);
    if (m_port.isOpen())
        m_port.close();
}

void SerialPortManager::rescan() {
    scanPorts();
}

void SerialPortManager::reconnectTick() {
    scanPorts();
}

void SerialPortManager::scanPorts() {
    m_model.clearItems(Ctl::combo(5));
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        if (!ComPortExists(n, m_settings))
            continue;
        const QString name = QStringLiteral("COM%1").arg(n);
        m_model.addItem(Ctl::combo(5), name);
        if (name != m_model.text(Ctl::comName()))
            continue;
        m_timers.stop(Timers::Timer6);
        m_model.setText(Ctl::combo(5), name);
        // The scan only ever connects: with the link already up (a connect made during the wait of
        // an earlier find) a connect/disconnect here would drop it.
        if (m_model.text(Ctl::butSam(2)) == texts::connectCaption)
            connectDisconnect();
        Sleep(5);
    }
}

void SerialPortManager::sendFailureRecovery() {
    closePort();
    showDisconnected();
    m_timers.stop(Timers::Timer1);
    m_savedPortPresent = false;
    m_timers.start(Timers::Timer6);
}

void SerialPortManager::onPortError(QSerialPort::SerialPortError error) {
    // A read that fails (the peer of a pty gone, an adapter unplugged) foretells the next write's
    // failure; treating it as that failure now lets the reconnect begin without waiting for a poll.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    if (!m_port.isOpen())
        return;
    sendFailureRecovery();
}
