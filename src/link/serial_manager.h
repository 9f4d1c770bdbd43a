// The serial port manager: port discovery, connect and disconnect, and reconnecting to the saved port
// after the line is lost. Its state is told by ButSam2's caption and status panel 4.
#pragma once

#include <QObject>
#include <QSerialPort>

class FrameLink;
class Settings;
class Timers;
class WindowModel;

class SerialPortManager : public QObject {
    Q_OBJECT
public:
    SerialPortManager(WindowModel& model, Timers& timers, Settings& settings, FrameLink& frames,
                      QObject* parent = nullptr);
    ~SerialPortManager() override;

    // ButSam2: connects to Combo5's port when the caption reads "ПОДКЛЮЧИТЬ", else disconnects.
    void connectDisconnect();
    // ButSam1 (RE-SCAN): refills Combo5 with the present ports and connects to the saved port when found.
    void rescan();
    // Timer6's tick: the same scan as RE-SCAN, looking for the saved port again.
    void reconnectTick();
    // Run when a frame could not be written (FrameLink::sendFailed): drop the link, start Timer6.
    void sendFailureRecovery();
    // Shutdown: closes the port if open.
    void closePort();
    bool isOpen() const { return m_port.isOpen(); }

    // Whether the saved port was present at start-up; cleared by the send failure recovery.
    void setSavedPortPresent(bool present) { m_savedPortPresent = present; }
    bool savedPortPresent() const { return m_savedPortPresent; }

Q_SIGNALS:
    // The connect's last step: poll the controller at once.
    void pollRequested();

private:
    bool connectPort();
    void disconnectPort();
    void scanPorts();
    void showDisconnected();
    void onPortError(QSerialPort::SerialPortError error);

    WindowModel& m_model;
    Timers& m_timers;
    Settings& m_settings;
    FrameLink& m_frames;
    QSerialPort m_port;
    bool m_savedPortPresent = false;
};
