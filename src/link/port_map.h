// Where the port names "COM1".."COM20" live on this computer, and whether such a port is present.
#pragma once

#include "base/setting_types.h"

#include <QList>
#include <QString>

// The device to open for port number n: on Windows "COMn" itself; elsewhere config.ini [PORTS] COMn
// when set, else the default map (COM1..4 /dev/ttyS0..3, COM5..12 /dev/ttyUSB0..7,
// COM13..20 /dev/ttyACM0..7). Empty when n has no device.
QString portDevicePath(int n, const PortMap& map);

// What a look at a port's device finds: nothing (or no serial port), a port this user may open, or
// a port that is there but closed to this user (on Linux, one not yet in the group dialout).
enum class PortPresence { Absent, Present, Forbidden };

// The look at one device path, with the rights of the running program's effective user.
PortPresence probePortPath(const QString& path);
PortPresence probeComPort(int n, const PortMap& map);

// Whether port number n is present. Elsewhere than Windows: its device path (symlinks followed) is a
// character device that opens as a terminal; a built-in UART slot that the kernel reports as having
// no hardware behind it does not count, and a port that is busy (opened exclusively) does. A
// forbidden port is not present: it cannot be connected.
bool ComPortExists(int n, const PortMap& map);

// A serial device found on this computer, for the settings window's port map.
struct SerialDevice {
    QString path;        // the name to keep in config.ini: /dev/serial/by-id/... where there is one
    QString device;      // the device itself, /dev/ttyUSB0 say
    bool allowed = true; // this user may open it (when not: not yet in the group that owns it, say)
};

// The serial devices present: USB adapters and modems (/dev/ttyUSB*, /dev/ttyACM*) and the built-in
// ports that have hardware behind them (/dev/ttyS*), each under its stable name where udev gives one,
// in the order of their device names; those closed to this user too, marked. Elsewhere than Linux:
// the ports the system lists.
QList<SerialDevice> listSerialDevices();
