// Port map: the default Linux device names, config.ini overrides, and what counts as a present port.
#include "base/mod_ini.h"
#include "base/settings.h"
#include "link/port_map.h"
#include "support/port_rights.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestPortMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and before each data row, so every row gets a new temporary
    // directory and a Settings that reads its config.ini there. Resetting the unique_ptr destroys
    // the previous directory, which QTemporaryDir removes by default.
    void init() {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_settings.reset(new Settings(m_dir->path()));
    }

    // The expected paths give the default ranges: COM1–COM4 map to ttyS0–ttyS3, COM5–COM12 to
    // ttyUSB0–ttyUSB7, and COM13–COM20 to ttyACM0–ttyACM7. So COM20 gives ttyACM(20−13)=ttyACM7.
    // Numbers outside 1–20, 0 included, must yield an empty string.
    void defaultMap_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("path");
        QTest::newRow("COM1 first UART") << 1 << "/dev/ttyS0";
        QTest::newRow("COM4 last UART") << 4 << "/dev/ttyS3";
        QTest::newRow("COM5 first USB adapter") << 5 << "/dev/ttyUSB0";
        QTest::newRow("COM12 last USB adapter") << 12 << "/dev/ttyUSB7";
        QTest::newRow("COM13 first ACM") << 13 << "/dev/ttyACM0";
        QTest::newRow("COM20 last ACM") << 20 << "/dev/ttyACM7";
        QTest::newRow("COM21 has no default") << 21 << "";
        QTest::newRow("COM0 is no port") << 0 << "";
    }
    void defaultMap() {
        QFETCH(int, n);
        QFETCH(QString, path);
        QCOMPARE(portDevicePath(n, m_settings->ports()), path);
    }

    // The PORTS entry replaces only the named port's default. COM2, checked beside it, still gives
    // /dev/ttyS1, so the override is applied per key.
    void overrideWins() {
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), QStringLiteral("COM3"),
                    QStringLiteral("/dev/serial/by-id/usb-wash-converter"));
        // config.ini is written directly, so Settings is reloaded before ports() is read.
        m_settings->reload();
        QCOMPARE(portDevicePath(3, m_settings->ports()),
                 QStringLiteral("/dev/serial/by-id/usb-wash-converter"));
        QCOMPARE(portDevicePath(2, m_settings->ports()), QStringLiteral("/dev/ttyS1"));
    }

    // Targets that begin with @ are placeholders that presence() turns into paths in the temporary
    // directory. /dev/null is used as written. Only the rows that end at a pty slave, directly or
    // through a symlink, expect present.
    void presence_data() {
        QTest::addColumn<QString>("target"); // what COM7 is mapped onto
        QTest::addColumn<bool>("present");
        QTest::newRow("pty slave") << "@pty" << true;
        QTest::newRow("symlink to a pty slave") << "@link" << true;
        QTest::newRow("dangling symlink") << "@dangling" << false;
        QTest::newRow("missing path") << "@missing" << false;
        QTest::newRow("regular file") << "@file" << false;
        QTest::newRow("character device that is no terminal") << "/dev/null" << false;
    }
    void presence() {
        QFETCH(QString, target);
        QFETCH(bool, present);
        PtyPair pty(PtyPair::Port::Closed);
        QVERIFY(pty.ok());
        // The live-symlink row and the dangling-symlink row both use the name "link". Each row
        // runs in a directory that init has just made, so that name is always free.
        const QString link = m_dir->filePath(QStringLiteral("link"));
        QString path = target;
        if (target == u"@pty") {
            path = pty.slavePath();
        } else if (target == u"@link") {
            QVERIFY(QFile::link(pty.slavePath(), link));
            path = link;
        } else if (target == u"@dangling") {
            // The link points at a name that is never created, so following it finds nothing.
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone")), link));
            path = link;
        } else if (target == u"@missing") {
            path = m_dir->filePath(QStringLiteral("nothing"));
        } else if (target == u"@file") {
            // Opening for writing creates an empty regular file. f goes out of scope at the end of
            // this branch, before the probe.
            path = m_dir->filePath(QStringLiteral("plain"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Every row maps COM7 onto the resolved path, so the only thing that changes between rows
        // is what lies at that path.
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), QStringLiteral("COM7"), path);
        m_settings->reload();
        QCOMPARE(ComPortExists(7, m_settings->ports()), present);
    }

    void busyPortStillPresent() {
        // A port opened exclusively (as QSerialPort does) is there, only taken.
        PtyPair pty(PtyPair::Port::Closed);
        // O_NOCTTY keeps the slave from becoming this process's controlling terminal.
        const int held = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(held >= 0);
        // TIOCEXCL makes later opens of this terminal fail for non-root processes. ComPortExists
        // must therefore count a port it cannot open because it is held as present.
        QVERIFY(::ioctl(held, TIOCEXCL) == 0);
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), QStringLiteral("COM9"),
                    pty.slavePath());
        m_settings->reload();
        // The result is read while the exclusive hold is in place. The descriptor is closed before
        // the skip and the check, so it is released on every path.
        const bool present = ComPortExists(9, m_settings->ports());
        ::close(held);
        if (::geteuid() == 0)
            QSKIP("root opens exclusive terminals anyway");
        QVERIFY(present);
    }

    // A port that is there but closed to this user (not yet in the group dialout) is told apart from
    // a missing one; with the right it is present, and a missing path stays absent.
    void forbiddenPort() {
        PtyPair pty(PtyPair::Port::Closed);
        QVERIFY(pty.ok());
        const QByteArray slave = pty.slavePath().toLocal8Bit();
        // Mode 0 removes every permission bit. A non-root open then fails for lack of permission,
        // not because the path is missing.
        QVERIFY(::chmod(slave.constData(), 0) == 0);
        // Each variable starts at the value its check must reject, so a probe that never ran fails
        // the comparison.
        PortPresence closed = PortPresence::Absent;
        PortPresence missing = PortPresence::Present;
        {
            // The two probes inside this block run while rights exists. The probe after the block,
            // on the slave reset to 0600, runs once rights has been destroyed.
            WithoutPortRights rights;
            QVERIFY(rights.ok());
            closed = probePortPath(pty.slavePath());
            missing = probePortPath(m_dir->filePath(QStringLiteral("nothing")));
        }
        QCOMPARE(closed, PortPresence::Forbidden);
        QCOMPARE(missing, PortPresence::Absent);
        QVERIFY(::chmod(slave.constData(), 0600) == 0);
        QCOMPARE(probePortPath(pty.slavePath()), PortPresence::Present);
        // By its port name: listed apart, and not present, since it cannot be connected.
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), QStringLiteral("COM6"),
                    pty.slavePath());
        m_settings->reload();
        // The directory and config.ini are made readable by all users before the WithoutPortRights
        // section, which lasts to the end of the function.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_settings->configPath()).constData(), 0644) == 0);
        // The slave was reopened to 0600 for the Present check, so it is closed off again before
        // the probes by port name.
        QVERIFY(::chmod(slave.constData(), 0) == 0);
        WithoutPortRights rights;
        QCOMPARE(probeComPort(6, m_settings->ports()), PortPresence::Forbidden);
        QVERIFY(!ComPortExists(6, m_settings->ports()));
    }

private:
    // Declared before m_settings, so it is destroyed after it, and the directory Settings reads
    // lives at least as long as Settings.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestPortMap)
#include "test_port_map.moc"
