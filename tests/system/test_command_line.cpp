// The real washterm's command line: --help and --version answer without a display and touch no
// file; Qt's own options still work; anything else is refused before the program folder is used;
// without a display, or with a platform that cannot start, one line and status 1.
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Every test shares one temporary folder that holds the copied executable. cleanup() removes
// whatever a test leaves beside it, so the next test's leftovers() starts from an empty folder.
class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString exe() const { return m_dir.filePath(QStringLiteral("washterm")); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }

    // A program folder of its own (a writable folder holding the executable) and a home of its own;
    // no display unless asked for: --help and --version must not need one.
    void prepare(QProcess& p, const QString& platform, const QString& display = QString()) const {
        // The display variables and the XDG config and data variables are removed, so per-user
        // paths derive from the HOME set below and stay inside m_dir.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            env.remove(QString::fromLatin1(name));
        // An empty platform leaves QT_QPA_PLATFORM unset, so the executable's own choice of window
        // system is what gets exercised.
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), home());
        // The runtime folder lives inside m_dir. init() gives it owner-only permissions, which Qt
        // expects of XDG_RUNTIME_DIR.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
    }

    // Everything but the executable and the folders made here for the run.
    QStringList leftovers() const {
        QStringList found;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(m_dir.path()).relativeFilePath(it.next());
            if (path != QLatin1String("washterm") && path != QLatin1String("home") &&
                path != QLatin1String("run"))
                found.append(path);
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(WASHTERM_BIN_DIR "/washterm"), exe()));
    }
    void init() {
        QDir(home()).removeRecursively();
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("home")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("run")));
        // Owner read, write and execute only; Qt reports a runtime folder with looser permissions.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Leftovers are removed at the top level only, which also clears LOG and config.ini written by
    // qtOptionStartsTheTerminal.
    void cleanup() {
        const QStringList kept{QStringLiteral("washterm"), QStringLiteral("home"), QStringLiteral("run")};
        const QDir dir(m_dir.path());
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (kept.contains(entry.fileName()))
                continue;
            if (entry.isDir())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }

    // Exit codes in the rows: 0 for --help and --version, 2 for a refused argument, 1 for a
    // missing or unusable display.
    void answers_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString version = QStringLiteral("washterm " WASHTERM_VERSION "\n");
        const QString usage =
            QStringLiteral("Usage: washterm [options]\n"
                           "The car wash terminal: polls the wash controller over a serial port");
        const QString tryHelp = QStringLiteral("Try 'washterm --help' for more information.\n");
        const QString noDisplay = QStringLiteral(
            "washterm: no display: DISPLAY and WAYLAND_DISPLAY are not set; start it in the desktop session, "
            "or with -platform offscreen to run without a window\n");
        // clang-format off
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << QString() << QString() << 0 << version << QString();
        QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << QString() << QString() << 0 << version << QString();
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QString() << QString() << 0 << usage << QString();
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QString() << QString() << 0 << usage << QString();
        // Qt's own option and its value are consumed without disturbing --version, so the status
        // stays 0.
        QTest::newRow("Qt's -platform beside --version") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")} << QString() << QString() << 0 << version << QString();
        // Read as letters, Qt's -stylesheet would hold -h.
        QTest::newRow("Qt's -stylesheet is not a bundle of letters") << QStringList{QStringLiteral("-stylesheet"), QStringLiteral("none.qss"), QStringLiteral("--bogus")} << QStringLiteral("offscreen") << QString() << 2 << QString() << QStringLiteral("washterm: Unknown option 'bogus'.\n") + tryHelp;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << QStringLiteral("offscreen") << QString() << 2 << QString() << QStringLiteral("washterm: Unknown option 'bogus'.\n") + tryHelp;
        // --send-test is accepted only together with --check.
        QTest::newRow("--send-test alone") << QStringList{QStringLiteral("--send-test")} << QStringLiteral("offscreen") << QString() << 2 << QString() << QStringLiteral("washterm: --send-test goes with --check.\n") + tryHelp;
        QTest::newRow("argument") << QStringList{QStringLiteral("COM1")} << QStringLiteral("offscreen") << QString() << 2 << QString() << QStringLiteral("washterm: Unexpected argument 'COM1'.\n") + tryHelp;
        // Without a display: one line and status 1, or the argument's refusal first; never Qt's abort.
        QTest::newRow("no display") << QStringList() << QString() << QString() << 1 << QString() << noDisplay;
        // With no display, an argument refusal still wins: status 2 and its message rather than
        // the no-display line.
        QTest::newRow("no display, unknown option") << QStringList{QStringLiteral("--bogus")} << QString() << QString() << 2 << QString() << QStringLiteral("washterm: Unknown option 'bogus'.\n") + tryHelp;
        QTest::newRow("no display, argument") << QStringList{QStringLiteral("COM1")} << QString() << QString() << 2 << QString() << QStringLiteral("washterm: Unexpected argument 'COM1'.\n") + tryHelp;
        // The row expects no X server to be listening on display :4093.
        QTest::newRow("display that is not there") << QStringList() << QStringLiteral("xcb") << QStringLiteral(":4093") << 1 << QString() << QStringLiteral("washterm: no display: the window system \"xcb\" cannot start on display :4093\n");
        QTest::newRow("platform that does not exist") << QStringList() << QStringLiteral("nosuchplatform") << QString() << 1 << QString() << QStringLiteral("washterm: no display: the window system \"nosuchplatform\" cannot start\n");
        // clang-format on
    }
    void answers() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess p;
        prepare(p, platform, display);
        p.start(exe(), arguments);
        // On timeout, the process's error string explains why.
        QVERIFY2(p.waitForFinished(30000), qPrintable(p.errorString()));
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        // stdout must start with the expected text. When that text is empty, stdout must be empty
        // as well. Example: the --version row needs stdout to begin with "washterm " followed by
        // the version and a newline.
        QVERIFY2(stdOut.startsWith(out) && (!out.isEmpty() || stdOut.isEmpty()), qPrintable(stdOut));
        // Qt may warn on its own lines; ours is the end of the output. Without a window system the
        // line is all there is.
        if (exitCode == 1)
            QCOMPARE(stdErr, err);
        else
            QVERIFY2(stdErr.endsWith(err), qPrintable(stdErr));
        // It ended before the program folder or the per-user folders were used.
        QCOMPARE(leftovers(), QStringList());
        // The per-user folders under home must also be left untouched.
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The help text must name the program's own options and Qt's -platform.
    void helpNamesEveryOption() {
        QProcess p;
        prepare(p, QString());
        p.start(exe(), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(30000));
        const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
        QVERIFY2(help.contains(QLatin1String("-h, --help")), qPrintable(help));
        QVERIFY2(help.contains(QLatin1String("-v, --version")), qPrintable(help));
        QVERIFY2(help.contains(QLatin1String("-platform")), qPrintable(help));
        QVERIFY2(help.contains(QLatin1String("--check")) && help.contains(QLatin1String("--send-test")),
                 qPrintable(help));
    }

    // Qt's own option alone is taken by Qt and the terminal starts as usual.
    void qtOptionStartsTheTerminal() {
        QProcess p;
        prepare(p, QString());
        // Forwarding stderr to the test's own stderr lets a failure show what the terminal said
        // while starting.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(exe(), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(p.waitForStarted(10000));
        // The day's report file, named with the dd.MM.yy date in the program folder's LOG folder,
        // is taken as the sign that start-up ran to its end.
        const QString report = m_dir.filePath(QStringLiteral("LOG/") +
                                              QDate::currentDate().toString(QStringLiteral("dd.MM.yy")) +
                                              QStringLiteral(".txt"));
        // The wait stops early if the process exits, so the check below can tell a dead process
        // from a slow one.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report) || p.state() == QProcess::NotRunning, 15000);
        QVERIFY2(QFile::exists(report), "start-up did not run to its end");
        ::kill(pid_t(p.processId()), SIGTERM);
        // A process killed by SIGTERM's default action would give CrashExit. A normal exit with
        // status 0 shows the terminal handles SIGTERM and shuts down by itself.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // Unlike the refused runs in answers(), a real start-up writes config.ini into the program
        // folder.
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("config.ini"))));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
