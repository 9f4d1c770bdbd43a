// The link to the converter: which ports are present, connecting and disconnecting, and finding the
// saved port again after the line was lost by a fault.
#pragma once

#include "link/frame_channel.h"

#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>

class Settings;

enum class LinkState {
    Disconnected, // by the operator, or never connected in this run
    Connecting,   // waiting for the saved port to appear (it was missing at start-up)
    Connected,
    Lost, // dropped by a fault; waiting for the saved port to come back
};

// What took a link that was up: the converter went away with its device (unplugged), or the device
// is still there and failed.
enum class LinkLoss { Unplugged, PortFailed };

// Why a connect did not happen.
enum class ConnectRefusal { None, NoPortNumber, PortMissing, OpenFailed, NoPermission, AlreadyConnected };

// The ports a scan found: those present, and those there but closed to this user ("COMn", rising).
struct PortScan {
    QStringList present;
    QStringList forbidden;
    friend bool operator==(const PortScan&, const PortScan&) = default;
};

class SerialLink : public QObject {
    Q_OBJECT
public:
    // How often the saved port is looked for while the link waits for it.
    static constexpr int kWatchIntervalMs = 1000;

    SerialLink(Settings& settings, FrameChannel& channel, QObject* parent = nullptr);
    ~SerialLink() override;

    LinkState state() const { return m_state; }
    bool isOpen() const { return m_port.isOpen(); }
    // The port of the link while connected, or the one last connected.
    QString portName() const { return m_portName; }

    // The port connected last: as config.ini held it at start-up, then the port of each connect
    // (the operator's too). The watch after a fault and RE-SCAN look for it.
    QString savedPort() const { return m_savedPort; }
    // Whether the operator disconnected the line (rather than it never having been connected).
    bool disconnectedByTheOperator() const { return m_operatorDisconnected; }
    void setSavedPort(const QString& name) { m_savedPort = name; }

    // The present ports ("COMn", in rising order) and the forbidden ones.
    PortScan scan() const;
    // The forbidden ports of the last scan.
    QStringList forbiddenPorts() const { return m_found.forbidden; }

    // Connects to a port "COMn": opens it at 9600 8N1, remembers it in config.ini and reports
    // connected(). A refused connect changes nothing.
    ConnectRefusal connectTo(const QString& name);
    // The operator's disconnect: closes the port, forgets the saved port in config.ini and waits for
    // nothing until the operator connects again.
    void disconnectByOperator();
    // RE-SCAN: refills the port list and connects to the saved port when it is found and the link is
    // not up.
    void rescan();
    // Start-up: the saved port is missing now; watch for it and connect once it appears.
    void watchForSavedPort();
    // A frame could not be written, or the port reported an error: drop the link and watch for the
    // saved port.
    void linkFailed(const QString& reason);
    // Shutdown: closes the port without forgetting it.
    void closeForShutdown();

    // Whether the link is looking for the saved port every second.
    bool isWatching() const { return m_watch.isActive(); }

Q_SIGNALS:
    void stateChanged(LinkState state);
    // The present ports, and those there but closed to this user.
    void portsChanged(const QStringList& ports, const QStringList& forbidden);
    // The ports were looked for (RE-SCAN, or a second of the watch for the saved port).
    void scanned(const QStringList& ports);
    // The link is up on this port (the connect then polls at once).
    void connected(const QString& port);
    // The link was up and a fault dropped it; detail is the system's message.
    void lost(LinkLoss cause, const QString& detail);
    // The operator disconnected a link that was up.
    void disconnectedByOperator();

private:
    void setState(LinkState state);
    void closePort();
    void onPortError(QSerialPort::SerialPortError error);
    void watchTick();

    Settings& m_settings;
    FrameChannel& m_channel;
    QSerialPort m_port;
    QTimer m_watch;
    LinkState m_state = LinkState::Disconnected;
    QString m_portName;
    QString m_savedPort;
    bool m_operatorDisconnected = false;
    QString m_devicePath; // the device of the port last opened
    PortScan m_found;
};
