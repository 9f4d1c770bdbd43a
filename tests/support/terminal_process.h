// Runs the real washterm executable in a program folder of its own, on the offscreen platform, with
// a per-user settings home inside that folder.
#pragma once

#include "base/mod_ini.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

class TerminalProcess {
public:
    TerminalProcess() {
        QDir(m_dir.path()).mkpath(QStringLiteral("home/.config"));
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_exe = m_dir.filePath(QStringLiteral("washterm"));
        QFile::copy(QStringLiteral(WASHTERM_BIN_DIR "/washterm"), m_exe);
    }
    ~TerminalProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString folder() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString configIni() const { return file(QStringLiteral("config.ini")); }
    QString userStore() const { return file(QStringLiteral("home/.config/Wash_KML9/Wash_KML9.ini")); }
    QString home() const { return file(QStringLiteral("home")); }
    QProcess& process() { return m_process; }

    void writeConfig(const QString& section, const QString& key, const QString& value) {
        PutIniValue(configIni(), section, key, value);
    }
    QString config(const QString& section, const QString& key) const {
        return GetIniValue(configIni(), section, key, QStringLiteral("<missing>"));
    }
    QString user(const QString& section) const {
        return QSettings(userStore(), QSettings::IniFormat)
            .value(section + QStringLiteral("/Value"), QStringLiteral("<missing>"))
            .toString();
    }

    void start() { startIn(m_process); }

    // Another copy of the program on the same folder (as an operator's double click starts one).
    void startIn(QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), file(QStringLiteral("home/.local/share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), file(QStringLiteral("run")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder());
        if (&process == &m_process)
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(m_exe, {});
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    }

    // Start-up has run to its end once today's period report exists.
    QString todaysReport() const {
        return file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("dd.MM.yy")) +
                    QStringLiteral(".txt"));
    }
    // The event journal of this month, and whether it holds a line of the event.
    QString journal() const {
        return file(QStringLiteral("LOG/events-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM")) +
                    QStringLiteral(".csv"));
    }
    int journalCount(const QByteArray& event) const {
        QFile f(journal());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(f.readAll().count(QByteArray(";" + event + ";")));
    }
    // Start-up has run to its end once the journal records the start.
    bool waitForStartUp(int ms = 15000) {
        const int starts = journalCount("start");
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (journalCount("start") > starts)
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForFinished(50);
        }
        return false;
    }

    // Waits until the program catches the signal (its close-request handler is installed), which
    // happens early in start-up, before the window exists.
    bool waitForSignalHandler(int sig, int ms = 15000) {
        const QString status = QStringLiteral("/proc/%1/status").arg(m_process.processId());
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QFile f(status);
            if (f.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : f.readAll().split('\n')) {
                    if (!line.startsWith("SigCgt:"))
                        continue;
                    bool ok = false;
                    const quint64 caught = line.mid(7).trimmed().toULongLong(&ok, 16);
                    if (ok && (caught >> (sig - 1)) & 1)
                        return true;
                }
            }
            QThread::usleep(200);
        }
        return false;
    }

    // A close request by signal; returns whether the program ended by itself, cleanly.
    bool stopWith(int sig, int ms = 30000) {
        ::kill(pid_t(m_process.processId()), sig);
        return m_process.waitForFinished(ms) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_exe;
    QProcess m_process;
};
