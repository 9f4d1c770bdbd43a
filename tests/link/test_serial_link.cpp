// The link to the converter against washsim on a pseudo-terminal: connect and its line settings,
// refused connects, the operator's disconnect, RE-SCAN, and finding the saved port again after a
// fault or when it appears late.
#include "base/mod_ini.h"
#include "base/settings.h"
#include "link/serial_link.h"
#include "support/pty_pair.h"
#include "support/sim_process.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kPort = QStringLiteral("COM7");
} // namespace

class TestSerialLink : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_linkPath;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FrameChannel> m_channel;
    std::unique_ptr<SerialLink> m_link;
    std::unique_ptr<SimProcess> m_sim;

    QString savedInConfig() const {
        return GetIniValue(m_settings->configPath(), QStringLiteral("com_name"), QStringLiteral("Name"),
                           QStringLiteral("<none>"));
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // A link name of its own: QSerialPort's lock file is named after it.
        m_linkPath = m_dir->filePath(QStringLiteral("wash-") + QFileInfo(m_dir->path()).fileName());
        m_settings = std::make_unique<Settings>(m_dir->path());
        for (int n = 1; n <= 20; ++n) // no port of the default map counts here
            PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n),
                        m_dir->filePath(QStringLiteral("absent%1").arg(n)));
        m_settings->reload();
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), kPort, m_linkPath);
        m_settings->reload();
        m_channel = std::make_unique<FrameChannel>();
        m_link = std::make_unique<SerialLink>(*m_settings, *m_channel);
        m_sim = std::make_unique<SimProcess>();
    }
    void cleanup() {
        m_sim.reset();
        m_link.reset();
        m_channel.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // The line's own settings, read back from the pty master (which reports its slave's terminal
    // settings); the slave starts out at other settings, so only the connect can have set these.
    void connectSetsTheLineAndRemembersThePort() {
        PtyPair pty(PtyPair::Port::Closed);
        QVERIFY(pty.ok());
        termios before{};
        QVERIFY(::tcgetattr(pty.masterFd(), &before) == 0);
        ::cfsetispeed(&before, B19200);
        ::cfsetospeed(&before, B19200);
        before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
        QVERIFY(::tcsetattr(pty.masterFd(), TCSANOW, &before) == 0);
        PutIniValue(m_settings->configPath(), QStringLiteral("PORTS"), QStringLiteral("COM12"),
                    pty.slavePath());
        m_settings->reload();
        QSignalSpy connected(m_link.get(), &SerialLink::connected);
        QCOMPARE(m_link->connectTo(QStringLiteral("COM12")), ConnectRefusal::None);
        QCOMPARE(m_link->state(), LinkState::Connected);
        QCOMPARE(connected.size(), 1);
        QCOMPARE(m_settings->savedPort(), QStringLiteral("COM12"));
        QVERIFY(m_channel->device() && m_channel->device()->isOpen());
        termios line{};
        QVERIFY(::tcgetattr(pty.masterFd(), &line) == 0);
        QCOMPARE(::cfgetospeed(&line), speed_t(B9600));
        QCOMPARE(::cfgetispeed(&line), speed_t(B9600));
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(line.c_cflag & PARENB, tcflag_t(0));
        QCOMPARE(line.c_cflag & CSTOPB, tcflag_t(0));
    }

    void refusedConnectChangesNothing_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<ConnectRefusal>("refusal");
        QTest::newRow("no port chosen") << "" << ConnectRefusal::NoPortNumber;
        QTest::newRow("not a port name") << "COMx" << ConnectRefusal::NoPortNumber;
        QTest::newRow("converter not plugged in") << "COM8" << ConnectRefusal::PortMissing;
    }
    void refusedConnectChangesNothing() {
        QFETCH(QString, port);
        QSignalSpy states(m_link.get(), &SerialLink::stateChanged);
        QTEST(m_link->connectTo(port), "refusal");
        QCOMPARE(m_link->state(), LinkState::Disconnected);
        QCOMPARE(states.size(), 0);
        QCOMPARE(m_settings->savedPort(), QString());
    }

    void operatorDisconnectForgetsThePortAndWatchesNothing() {
        QVERIFY(m_sim->start(m_linkPath));
        m_link->setSavedPort(kPort);
        QCOMPARE(m_link->connectTo(kPort), ConnectRefusal::None);
        m_link->disconnectByOperator();
        QCOMPARE(m_link->state(), LinkState::Disconnected);
        QVERIFY(!m_link->isOpen());
        QCOMPARE(savedInConfig(), QString());
        // A fault reported now changes nothing, and no watch looks for the port.
        m_link->linkFailed(QStringLiteral("write failed"));
        QCOMPARE(m_link->state(), LinkState::Disconnected);
        QVERIFY(!m_link->isWatching());
    }

    void rescanListsPresentPortsAndConnectsOnlyTheSavedOne() {
        QVERIFY(m_sim->start(m_linkPath));
        QSignalSpy ports(m_link.get(), &SerialLink::portsChanged);
        m_link->rescan();
        QCOMPARE(ports.last()[0].toStringList(), QStringList{kPort});
        QCOMPARE(m_link->state(), LinkState::Disconnected); // not the saved port
        m_link->setSavedPort(kPort);
        m_link->rescan();
        QCOMPARE(m_link->state(), LinkState::Connected);
        QCOMPARE(m_link->portName(), kPort);
    }

    // Unplugged: the hang-up is noticed without waiting for a write to fail; the link watches for
    // the saved port and connects again by itself once it is back.
    void unplugAndPlugAgain() {
        QVERIFY(m_sim->start(m_linkPath));
        m_link->setSavedPort(kPort);
        QCOMPARE(m_link->connectTo(kPort), ConnectRefusal::None);
        QSignalSpy lost(m_link.get(), &SerialLink::lost);
        QSignalSpy connected(m_link.get(), &SerialLink::connected);
        m_sim->send(QStringLiteral("unplug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("UNPLUGGED")) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_link->state(), LinkState::Lost, 3000);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost[0][0].value<LinkLoss>(), LinkLoss::Unplugged);
        QVERIFY(m_link->isWatching());
        QCOMPARE(m_settings->savedPort(), kPort); // remembered for the next start
        QSignalSpy ticks(m_link.get(), &SerialLink::scanned);
        QVERIFY(ticks.wait(3000));
        QVERIFY(!ticks.last()[0].toStringList().contains(kPort));

        const int from = m_sim->lineCount();
        m_sim->send(QStringLiteral("plug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("READY"), from) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_link->state(), LinkState::Connected, 3000);
        QCOMPARE(connected.size(), 1);
        QVERIFY(!m_link->isWatching());
    }

    // A first start has no saved port; the operator connects by hand. That port is the saved port
    // from then on: unplugged, it is looked for and connected again as the one of start-up would be.
    // The operator's disconnect still holds afterwards.
    void handConnectIsRestoredAfterAFault() {
        QVERIFY(m_sim->start(m_linkPath));
        QCOMPARE(m_link->savedPort(), QString());
        QCOMPARE(m_link->connectTo(kPort), ConnectRefusal::None);
        QCOMPARE(m_link->savedPort(), kPort);
        m_sim->send(QStringLiteral("unplug"));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->state(), LinkState::Lost, 3000);
        QVERIFY(m_link->isWatching());
        const int from = m_sim->lineCount();
        m_sim->send(QStringLiteral("plug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("READY"), from) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_link->state(), LinkState::Connected, 3000);
        QCOMPARE(m_link->portName(), kPort);

        m_link->disconnectByOperator();
        m_sim->send(QStringLiteral("unplug"));
        QVERIFY(m_sim->waitFor(QStringLiteral("UNPLUGGED")) >= 0);
        m_link->linkFailed(QStringLiteral("write failed"));
        QCOMPARE(m_link->state(), LinkState::Disconnected);
        QVERIFY(!m_link->isWatching());
    }

    // The saved port is missing at start-up (a USB converter plugged in later): the link watches
    // for it and connects once it appears.
    void savedPortAppearingLaterConnects() {
        m_link->setSavedPort(kPort);
        m_link->watchForSavedPort();
        QCOMPARE(m_link->state(), LinkState::Connecting);
        QSignalSpy ticks(m_link.get(), &SerialLink::scanned);
        QVERIFY(ticks.wait(3000));
        QCOMPARE(m_link->state(), LinkState::Connecting);
        QVERIFY(m_sim->start(m_linkPath));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->state(), LinkState::Connected, 2500);
        QVERIFY(ticks.last()[0].toStringList().contains(kPort));
    }
};

QTEST_GUILESS_MAIN(TestSerialLink)
#include "test_serial_link.moc"
