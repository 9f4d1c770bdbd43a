// ModINI: reading and writing config.ini and stat.ini, including files written by other programs.
#include "base/cp1251.h"
#include "base/mod_ini.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed QVERIFY here returns from this helper only; the case is already marked failed but
    // goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

// The one temporary folder serves every case; init removes config.ini so each case starts with no
// file.
class TestModIni : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void init() {
        m_path = m_dir.filePath(QStringLiteral("config.ini"));
        QFile::remove(m_path);
    }

    void readsFileOfOtherPrograms_data() {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // CRLF file with an empty Left key, so a present empty value can be told from a missing
        // one.
        const QByteArray crlf = "[FORM]\r\nTop=120\r\nLeft=\r\n[SERVER]\r\nName=host.example\r\n";
        QTest::newRow("value") << crlf << "FORM" << "Top" << "120";
        QTest::newRow("present empty key gives empty, not default") << crlf << "FORM" << "Left" << "";
        // Section and key names are matched without regard to case.
        QTest::newRow("case of section and key ignored") << crlf << "form" << "TOP" << "120";
        QTest::newRow("missing key gives default") << crlf << "FORM" << "Width" << "dflt";
        QTest::newRow("missing section gives default") << crlf << "COM" << "Top" << "dflt";
        QTest::newRow("key of another section not seen") << crlf << "SERVER" << "Top" << "dflt";
        // Hand-written file: LF line ends, blanks around the key and value, a commented-out key
        // and an "=" inside a value.
        const QByteArray loose = "; written by hand\n\n[FORM]\n  Top = 77  \n;Left=5\n\n[SERVER]\nName=a=b\n";
        QTest::newRow("LF only, blanks around =") << loose << "FORM" << "Top" << "77";
        QTest::newRow("commented key is missing") << loose << "FORM" << "Left" << "dflt";
        // Only the first "=" splits key from value.
        QTest::newRow("value holds =") << loose << "SERVER" << "Name" << "a=b";
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF[Names]\r\nValue=Мойка\r\n") << "Names" << "Value" << "Мойка";
        QTest::newRow("windows-1251 text") << (QByteArray("[Names]\r\nValue=") + cp1251::encode(u"Россия, Мойка")) << "names" << "value" << "Россия, Мойка";
        QTest::newRow("last line without line end") << QByteArray("[A]\r\nk=v") << "A" << "k" << "v";
        // Of duplicate keys the first one wins.
        QTest::newRow("first of duplicate keys") << QByteArray("[A]\nk=1\nk=2\n") << "A" << "k" << "1";
        // The length is given because the data starts with a NUL byte; "[A" has no closing
        // bracket, so k=v lies in no section A.
        QTest::newRow("junk bytes") << QByteArray("\x00\xff[\x01]\n=\n[A\nk=v\n", 15) << "A" << "k" << "dflt";
        QTest::newRow("key before any section") << QByteArray("k=v\n[A]\n") << "A" << "k" << "dflt";
        // clang-format on
    }
    void readsFileOfOtherPrograms() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeAll(m_path, file);
        // The default "dflt" tells a missing key from one that is present but empty.
        QCOMPARE(GetIniValue(m_path, section, key, QStringLiteral("dflt")), expected);
    }

    void readingMissingFileGivesDefaultAndCreatesNothing() {
        QCOMPARE(GetIniValue(m_path, QStringLiteral("FORM"), QStringLiteral("Top"), QStringLiteral("1000")),
                 QStringLiteral("1000"));
        // Reading must not create the file it looks for.
        QVERIFY(!QFile::exists(m_path));
    }

    void valuesAreCutAt1000Characters() {
        PutIniValue(m_path, QStringLiteral("A"), QStringLiteral("k"), QString(1500, u'x'));
        // A 1500-character value comes back as its first 1000 characters.
        QCOMPARE(GetIniValue(m_path, QStringLiteral("A"), QStringLiteral("k"), {}), QString(1000, u'x'));
    }

    void writeCreatesFileInWindows1251WithCrLf() {
        PutIniValue(m_path, QStringLiteral("SERVER"), QStringLiteral("Name"),
                    QStringLiteral("wash.example.com"));
        PutIniValue(m_path, QStringLiteral("Names"), QStringLiteral("Value"), QStringLiteral("Автомойка"));
        // A new file gets windows-1251 text and CRLF line ends, its sections in the order of their
        // first write.
        QCOMPARE(readAll(m_path), QByteArray("[SERVER]\r\nName=wash.example.com\r\n[Names]\r\nValue=") +
                                      cp1251::encode(u"Автомойка") + "\r\n");
    }

    void lineBreaksInValueBecomeSpaces() {
        PutIniValue(m_path, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("a\r\nb"));
        // The CR and the LF each become a space, hence two spaces between a and b.
        QCOMPARE(readAll(m_path), QByteArray("[A]\r\nk=a  b\r\n"));
        QCOMPARE(GetIniValue(m_path, QStringLiteral("A"), QStringLiteral("k"), {}), QStringLiteral("a  b"));
    }

    void replacingKeepsOtherLinesAndOrder() {
        writeAll(m_path, "; keep me\n[FORM]\nTop=1\n; note\nLeft=2\n\n[SERVER]\nname=h\n");
        // The matched line takes the key spelling of this write, so "Left=2" becomes "LEFT=30".
        PutIniValue(m_path, QStringLiteral("form"), QStringLiteral("LEFT"), QStringLiteral("30"));
        // A new key goes after the section's last key, ahead of the blank line that ends it.
        PutIniValue(m_path, QStringLiteral("FORM"), QStringLiteral("Height"), QStringLiteral("5"));
        PutIniValue(m_path, QStringLiteral("server"), QStringLiteral("Name"), QStringLiteral("x"));
        // Comments and blank lines stay where they were, but every line end is rewritten as CRLF.
        QCOMPARE(readAll(m_path),
                 QByteArray("; keep me\r\n[FORM]\r\nTop=1\r\n; note\r\nLEFT=30\r\nHeight=5\r\n"
                            "\r\n[SERVER]\r\nName=x\r\n"));
    }

    void writeKeepsUtf8FileUtf8() {
        writeAll(m_path, "\xEF\xBB\xBF[A]\nk=1\n");
        PutIniValue(m_path, QStringLiteral("A"), QStringLiteral("n"), QStringLiteral("Мойка"));
        // A file that starts with a UTF-8 byte order mark keeps it and stays UTF-8, so the
        // non-Latin value reads back.
        QVERIFY(readAll(m_path).startsWith("\xEF\xBB\xBF"));
        QCOMPARE(GetIniValue(m_path, QStringLiteral("A"), QStringLiteral("n"), {}), QStringLiteral("Мойка"));
    }

    // The disk refuses the write halfway (a file size limit stands in for a full disk or a power
    // cut): the old file must survive whole.
    void interruptedWriteLeavesOldFile() {
        QByteArray old = "[A]\r\n";
        // 5 + 10*12 + 90*13 + 100*14 = 2695 bytes, well past the 1024-byte limit set below.
        for (int i = 0; i < 200; ++i)
            old += "key" + QByteArray::number(i) + "=value\r\n";
        writeAll(m_path, old);

        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        PutIniValue(m_path, QStringLiteral("A"), QStringLiteral("key0"), QStringLiteral("changed"));
        // Limit and signal handling are restored before any check, so a failing QCOMPARE cannot
        // leave them in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        QCOMPARE(readAll(m_path), old);
        // Besides the unchanged file, no temporary file may be left in the folder.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("config.ini")});
    }

    // config.ini that this user may not read (an installer's, mode 0200): a write must not replace
    // it by a file that holds only the written key.
    void unreadableFileIsNotReplaced() {
        const QByteArray old = "[FORM]\r\nTop=5\r\n[SERVER]\r\nName=host\r\n";
        writeAll(m_path, old);
        // The owner may write the file but not read it.
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::WriteOwner));
        // root reads every file, so the write runs as another user who may write into the folder.
        const bool root = ::geteuid() == 0;
        const auto folderPermissions = QFile::permissions(m_dir.path());
        if (root) {
            QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777)));
            // As another user, the file stays unreadable even though the folder is open to it.
            QCOMPARE(::seteuid(65534), 0);
        }
        // Probes, as the user the write runs as, that new files can be made in the folder.
        QFile probe(m_dir.filePath(QStringLiteral("probe")));
        const bool folderWritable = probe.open(QIODevice::WriteOnly);
        probe.close();
        probe.remove();
        PutIniValue(m_path, QStringLiteral("FORM"), QStringLiteral("Top"), QStringLiteral("7"));
        // Root and the folder's permissions come back before the checks, so cleanup can remove the
        // folder.
        if (root) {
            QCOMPARE(::seteuid(0), 0);
            QFile::setPermissions(m_dir.path(), folderPermissions);
        }
        // Read permission is given back so readAll below can see the file.
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Without a writable folder the write would fail for that reason alone and prove nothing.
        QVERIFY2(folderWritable, "the folder must take new files, or the case shows nothing");
        QCOMPARE(readAll(m_path), old);
    }

    void writeIntoMissingFolderFailsQuietly() {
        const QString path = m_dir.filePath(QStringLiteral("missing/config.ini"));
        // No folder is created: the write has no effect, and the read gives the default.
        PutIniValue(path, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(GetIniValue(path, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    void snapshotReadsLikeGetIniValue() {
        writeAll(m_path, "[07.03.20]\r\n1=5\r\n2=\r\n");
        // The file is read once; value() then follows the same rules as GetIniValue, including
        // section names with dots.
        const IniSnapshot s = IniSnapshot::load(m_path);
        QCOMPARE(s.value(QStringLiteral("07.03.20"), QStringLiteral("1"), {}), QStringLiteral("5"));
        // A present empty key gives an empty string, not the default.
        QCOMPARE(s.value(QStringLiteral("07.03.20"), QStringLiteral("2"), QStringLiteral("d")), QString());
        QCOMPARE(s.value(QStringLiteral("08.03.20"), QStringLiteral("1"), QStringLiteral("d")),
                 QStringLiteral("d"));
    }
};

// No widgets are needed, so the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestModIni)
#include "test_mod_ini.moc"
