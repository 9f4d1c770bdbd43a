// Secrets: netrc entries as FTP clients read them, the refusal of an exposed netrc, the secret of any
// host (FTP, mail, a bot's API), and the writing of one entry that leaves every other byte.
#include "net/secrets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(SecretStatus)

class TestSecrets : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* m_home = nullptr;

    void writeNetrc(const QByteArray& text, QFileDevice::Permissions perms) {
        QFile f(m_home->filePath(QStringLiteral(".netrc")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        QVERIFY(f.setPermissions(perms));
    }

private Q_SLOTS:
    void init() {
        m_home = new QTemporaryDir;
        QVERIFY(m_home->isValid());
        qputenv("HOME", m_home->path().toLocal8Bit());
    }
    void cleanup() {
        delete m_home;
        m_home = nullptr;
    }

    void lookup_data() {
        QTest::addColumn<QByteArray>("netrc");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");

        QTest::newRow("one line") << QByteArray("machine ftp.example.com login bob password s1\n")
                                  << "ftp.example.com"
                                  << "bob" << true << "bob"
                                  << "s1";
        QTest::newRow("tokens over lines, CR LF")
            << QByteArray("machine\r\n  ftp.example.com\r\nlogin\tbob\r\n password   s2\r\n")
            << "ftp.example.com"
            << "bob" << true << "bob"
            << "s2";
        QTest::newRow("host compared without case")
            << QByteArray("machine FTP.Example.COM login bob password s3") << "ftp.example.com"
            << "bob" << true << "bob"
            << "s3";
        QTest::newRow("other login skipped")
            << QByteArray("machine h login alice password a\nmachine h login bob password b\n") << "h"
            << "bob" << true << "bob"
            << "b";
        QTest::newRow("empty user takes the first entry")
            << QByteArray("machine h login alice password a\nmachine h login bob password b\n") << "h"
            << "" << true << "alice"
            << "a";
        QTest::newRow("entry without login fits any user") << QByteArray("machine h password p\n") << "h"
                                                           << "carol" << true << ""
                                                           << "p";
        QTest::newRow("default when no machine fits")
            << QByteArray("machine other login bob password x\ndefault login bob password d\n") << "h"
            << "bob" << true << "bob"
            << "d";
        QTest::newRow("machine before default")
            << QByteArray("default login bob password d\nmachine h login bob password m\n") << "h"
            << "bob" << true << "bob"
            << "m";
        QTest::newRow("macdef body skipped")
            << QByteArray("macdef init\nmachine h login bob password evil\ncd /\n\nmachine h login bob "
                          "password good\n")
            << "h"
            << "bob" << true << "bob"
            << "good";
        QTest::newRow("account token skipped")
            << QByteArray("machine h login bob account acc password p\n") << "h"
            << "bob" << true << "bob"
            << "p";
        QTest::newRow("quoted password with blanks")
            << QByteArray("machine h login bob password \"two words \\\"q\\\"\"\n") << "h"
            << "bob" << true << "bob"
            << "two words \"q\"";
        QTest::newRow("comment line")
            << QByteArray("# machine h login bob password commented\nmachine h login bob password real\n")
            << "h"
            << "bob" << true << "bob"
            << "real";
        QTest::newRow("UTF-8 password") << QByteArray("machine h login bob password пароль\n") << "h"
                                        << "bob" << true << "bob" << QString::fromUtf8("пароль");
        QTest::newRow("no entry for the host") << QByteArray("machine other login bob password x\n") << "h"
                                               << "bob" << false << ""
                                               << "";
        QTest::newRow("no entry for the user") << QByteArray("machine h login alice password x\n") << "h"
                                               << "bob" << false << ""
                                               << "";
        QTest::newRow("empty file") << QByteArray() << "h"
                                    << "bob" << false << ""
                                    << "";
    }
    void lookup() {
        QFETCH(QByteArray, netrc);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(bool, found);
        const std::optional<NetrcEntry> entry = netrcLookup(netrc, host, user);
        QCOMPARE(entry.has_value(), found);
        if (found) {
            QFETCH(QString, login);
            QFETCH(QString, password);
            QCOMPARE(entry->login, login);
            QVERIFY2(entry->password == password, "the password read differs");
        }
    }

    void readingTheFile_data() {
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("perms");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("login");
        QTest::addColumn<SecretStatus>("status");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("loginFound");
        const int owner = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const int group = owner | int(QFileDevice::ReadGroup);
        const int others = owner | int(QFileDevice::ReadOther);
        // clang-format off
        QTest::newRow("private, FTP host and login") << true << owner << "h" << "bob" << SecretStatus::Found << "secret" << "bob";
        QTest::newRow("private, login from the entry") << true << owner << "h" << "" << SecretStatus::Found << "secret" << "bob";
        QTest::newRow("mail host") << true << owner << "smtp.mail.test" << "alerts@mail.test" << SecretStatus::Found << "mail pw" << "alerts@mail.test";
        QTest::newRow("bot token, entry without login") << true << owner << "api.telegram.org" << "" << SecretStatus::Found << "123:ABC" << "";
        QTest::newRow("no entry for the host") << true << owner << "other.test" << "" << SecretStatus::NoEntry << "" << "";
        QTest::newRow("other login only") << true << owner << "h" << "eve" << SecretStatus::NoEntry << "" << "";
        QTest::newRow("group may read") << true << group << "h" << "bob" << SecretStatus::Exposed << "" << "";
        QTest::newRow("others may read") << true << others << "h" << "bob" << SecretStatus::Exposed << "" << "";
        QTest::newRow("no file") << false << owner << "h" << "bob" << SecretStatus::NoFile << "" << "";
        // clang-format on
    }
    void readingTheFile() {
        QFETCH(bool, create);
        QFETCH(int, perms);
        QFETCH(QString, host);
        QFETCH(QString, login);
        QFETCH(SecretStatus, status);
        QFETCH(QString, secret);
        if (create)
            writeNetrc("machine h login bob password secret\n"
                       "machine smtp.mail.test login alerts@mail.test password \"mail pw\"\n"
                       "machine api.telegram.org password 123:ABC\n",
                       QFileDevice::Permissions(perms));
        QCOMPARE(netrcPath(), m_home->filePath(QStringLiteral(".netrc")));
        const Secret r = readSecret(host, login);
        QCOMPARE(r.status, status);
        // An exposed file is not even read; the secret is the entry's own.
        QVERIFY2(r.secret == secret, "the secret read differs");
        QTEST(r.login, "loginFound");
    }

    // Setting a secret rewrites only the entry the reader would take; every other byte stays.
    void storeInPlace_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QByteArray>("after");
        // clang-format off
        QTest::newRow("no file") << QByteArray() << "washer" << "pw" << QByteArray("machine ftp.example.ru login washer password pw\n");
        QTest::newRow("appended after others") << QByteArray("# mine\nmachine a.ru login x password y") << "washer" << "pw" << QByteArray("# mine\nmachine a.ru login x password y\nmachine ftp.example.ru login washer password pw\n");
        QTest::newRow("replaced in place") << QByteArray("machine a.ru password y\r\n\r\n# ftp:\r\nmachine FTP.example.ru\r\n  login washer\r\n  password old\r\n# after\r\nmachine b.ru password z\r\n") << "washer" << "new" << QByteArray("machine a.ru password y\r\n\r\n# ftp:\r\nmachine ftp.example.ru login washer password new\r\n# after\r\nmachine b.ru password z\r\n");
        QTest::newRow("another login kept") << QByteArray("machine ftp.example.ru login other password o\n") << "washer" << "pw" << QByteArray("machine ftp.example.ru login other password o\nmachine ftp.example.ru login washer password pw\n");
        QTest::newRow("entry's own login kept") << QByteArray("machine ftp.example.ru login washer password o\n") << "" << "pw" << QByteArray("machine ftp.example.ru login washer password pw\n");
        QTest::newRow("before default") << QByteArray("machine a.ru password y\ndefault login anonymous password me@\n") << "washer" << "pw" << QByteArray("machine a.ru password y\nmachine ftp.example.ru login washer password pw\ndefault login anonymous password me@\n");
        QTest::newRow("macro untouched") << QByteArray("macdef init\nmachine ftp.example.ru password macro\n\nmachine c.ru password q\n") << "washer" << "pw" << QByteArray("macdef init\nmachine ftp.example.ru password macro\n\nmachine c.ru password q\nmachine ftp.example.ru login washer password pw\n");
        QTest::newRow("quoted secret") << QByteArray() << "washer" << "a b\"c\\" << QByteArray("machine ftp.example.ru login washer password \"a b\\\"c\\\\\"\n");
        // clang-format on
    }
    void storeInPlace() {
        QFETCH(QByteArray, before);
        QFETCH(QString, login);
        QFETCH(QString, secret);
        QFETCH(QByteArray, after);
        const QString host = QStringLiteral("ftp.example.ru");
        const QByteArray written = netrcWithSecret(before, host, login, secret);
        QCOMPARE(written, after);
        const auto entry = netrcLookup(written, host, login);
        QVERIFY(entry);
        QCOMPARE(entry->password, secret);
    }

    // The file is owner-only afterwards whatever it was, and created so when missing.
    void storeMode_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("mode");
        const int owner = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // clang-format off
        QTest::newRow("new file") << false << 0;
        QTest::newRow("owner only") << true << owner;
        QTest::newRow("readable by all") << true << (owner | int(QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // clang-format on
    }
    void storeMode() {
        QFETCH(bool, exists);
        QFETCH(int, mode);
        const QByteArray other("machine other.ru login a password b\n");
        if (exists)
            writeNetrc(other, QFileDevice::Permissions(mode));
        const QString path = m_home->filePath(QStringLiteral(".netrc"));
        QVERIFY(storeSecret(QStringLiteral("ftp.example.ru"), QStringLiteral("washer"), QStringLiteral("pw"),
                            path));
        QFile f(path);
        QCOMPARE(f.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QCOMPARE(text.startsWith(other), exists);
        const Secret secret = readSecret(QStringLiteral("ftp.example.ru"), QStringLiteral("washer"), path);
        QCOMPARE(secret.status, SecretStatus::Found);
        QCOMPARE(secret.secret, QStringLiteral("pw"));
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "test_secrets.moc"
