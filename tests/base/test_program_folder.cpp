// The program folder rule: a folder of its own when writable, the per-user data folder for an
// installed program (even run by root, who can write to /usr/bin) and for a folder that takes no files.
#include "base/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestProgramFolder : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QTemporaryDir m_own;

    QString dataFolder() const { return m_home.filePath(QStringLiteral(".local/share/washterm")); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid() && m_own.isValid());
        QCoreApplication::setApplicationName(QStringLiteral("washterm"));
        // The per-user data folder as a fresh account has it: under HOME, no XDG variable set.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("XDG_DATA_HOME");
        QVERIFY(QFile::link(QStringLiteral("/usr/bin"), m_own.filePath(QStringLiteral("bin-link"))));
    }
    void init() { QDir(dataFolder()).removeRecursively(); }

    void folder_data() {
        QTest::addColumn<QString>("exeFolder");
        QTest::addColumn<bool>("ownFolder");
        QTest::newRow("writable folder of its own") << m_own.path() << true;
        QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin") << false;
        QTest::newRow("/usr/bin with a trailing slash") << QStringLiteral("/usr/bin/") << false;
        QTest::newRow("/usr/local/bin") << QStringLiteral("/usr/local/bin") << false;
        QTest::newRow("/bin") << QStringLiteral("/bin") << false;
        QTest::newRow("configured bindir") << QStringLiteral(WASHTERM_INSTALL_BINDIR) << false;
        QTest::newRow("a link to /usr/bin") << m_own.filePath(QStringLiteral("bin-link")) << false;
        // A folder that refuses new files whoever asks, root included.
        QTest::newRow("read-only folder") << QStringLiteral("/proc") << false;
    }
    void folder() {
        QFETCH(QString, exeFolder);
        QFETCH(bool, ownFolder);
        const QString folder = resolveProgramFolder(exeFolder);
        QCOMPARE(folder, ownFolder ? exeFolder : dataFolder());
        QVERIFY(QFileInfo(folder).isDir());
        // The writability probe leaves nothing behind.
        if (ownFolder)
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("bin-link")});
    }
};

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "test_program_folder.moc"
