// Secrets: netrc entries as FTP clients read them, the refusal of an exposed netrc, the secret of any
// host (FTP, mail, a bot's API), and the writing of one entry that leaves every other byte.
#include "base/settings.h"
#include "net/secrets.h"

#include "support/test_home.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Registers the enums with Qt's meta-type system so they can serve as QTest data columns and as
// QFETCH types.
Q_DECLARE_METATYPE(SecretStatus)
Q_DECLARE_METATYPE(SecretService)
Q_DECLARE_METATYPE(SecretStore)

class TestSecrets : public QObject {
    Q_OBJECT

private:
    // A fresh temporary home for each test function, made in init() and dropped in cleanup();
    // netrcPath() is expected to resolve into it.
    std::unique_ptr<TestHome> m_home;

    // Writes the netrc text with the given permission bits into the test home.
    void writeNetrc(const QByteArray& text, QFileDevice::Permissions perms) {
        QVERIFY(m_home->writeNetrc(text, perms));
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so no netrc written by one row is seen
    // by the next.
    void init() {
        m_home = std::make_unique<TestHome>();
        QVERIFY(m_home->isValid());
    }
    void cleanup() { m_home.reset(); }

    // The entry a key takes: its host in any case and its login exactly, or, for a key that takes its
    // login from the entry, the first entry passing over the logins of the host's other services.
    void lookup_data() {
        QTest::addColumn<QByteArray>("netrc");
        QTest::addColumn<QString>("host");
        // The other rows give a login that must match the entry's login exactly; an empty login
        // matches only entries that have no login.
        QTest::addColumn<QString>("user"); // "*": the login is taken from the entry
        // Logins that other services on the same host keep; a null QString in this list stands for
        // a service whose entry has no login.
        QTest::addColumn<QStringList>("othersLogins");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");

        const QStringList none;
        // clang-format off
        QTest::newRow("one line") << QByteArray("machine ftp.example.com login bob password s1\n") << "ftp.example.com" << "bob" << none << true << "bob" << "s1";
        QTest::newRow("tokens over lines, CR LF") << QByteArray("machine\r\n  ftp.example.com\r\nlogin\tbob\r\n password   s2\r\n") << "ftp.example.com" << "bob" << none << true << "bob" << "s2";
        QTest::newRow("host compared without case") << QByteArray("machine FTP.Example.COM login bob password s3") << "ftp.example.com" << "bob" << none << true << "bob" << "s3";
        QTest::newRow("other login skipped") << QByteArray("machine h login alice password a\nmachine h login bob password b\n") << "h" << "bob" << none << true << "bob" << "b";
        // The host matches without case, but 'Bob' is not 'bob', so no entry is found.
        QTest::newRow("login compared exactly") << QByteArray("machine h login Bob password a\n") << "h" << "bob" << none << false << "" << "";
        QTest::newRow("a login takes no entry without a login") << QByteArray("machine h password token\n") << "h" << "carol" << none << false << "" << "";
        // An empty login skips the first entry, which has a login, and takes the login-less one
        // after it.
        QTest::newRow("no login takes no entry with a login") << QByteArray("machine h login bob password b\nmachine h password token\n") << "h" << "" << none << true << "" << "token";
        QTest::newRow("no login, only entries with one") << QByteArray("machine h login bob password b\n") << "h" << "" << none << false << "" << "";
        QTest::newRow("login taken from the first entry") << QByteArray("machine h login alice password a\nmachine h login bob password b\n") << "h" << "*" << none << true << "alice" << "a";
        // The first entry's login belongs to another service, so the key that takes its login from
        // the entry moves on to the next entry.
        QTest::newRow("taken past another service's login") << QByteArray("machine h login alerts password m\nmachine h login up password f\n") << "h" << "*" << QStringList{"alerts"} << true << "up" << "f";
        // A null login among the other services' logins makes the login-less entry someone else's,
        // so the entry with a login is taken.
        QTest::newRow("taken past the entry another service keeps without a login") << QByteArray("machine h password token\nmachine h login up password f\n") << "h" << "*" << QStringList{QString()} << true << "up" << "f";
        QTest::newRow("nothing to take but another service's") << QByteArray("machine h login alerts password m\n") << "h" << "*" << QStringList{"alerts"} << false << "" << "";
        // A default entry answers only when no machine entry for the host matches.
        QTest::newRow("default when no machine fits") << QByteArray("machine other login bob password x\ndefault login bob password d\n") << "h" << "bob" << none << true << "bob" << "d";
        // A machine entry wins over a default entry even when the default comes first in the file.
        QTest::newRow("machine before default") << QByteArray("default login bob password d\nmachine h login bob password m\n") << "h" << "bob" << none << true << "bob" << "m";
        // Everything after a macdef line up to the next empty line is the macro's body, so the
        // 'evil' entry inside it is never read.
        QTest::newRow("macdef body skipped") << QByteArray("macdef init\nmachine h login bob password evil\ncd /\n\nmachine h login bob password good\n") << "h" << "bob" << none << true << "bob" << "good";
        // The macro's body ends at the empty line, but the login and password after it follow no
        // machine keyword and belong to no entry.
        QTest::newRow("a login after a macro is no entry's") << QByteArray("machine h password p\nmacdef init\ncd /\n\nlogin bob password q\n") << "h" << "bob" << none << false << "" << "";
        // The word after 'password' is taken as a value, so 'macdef' here starts no macro and the
        // next entry is still read.
        QTest::newRow("a password that is the word macdef") << QByteArray("machine a login bob password macdef\nmachine h login bob password next\n") << "h" << "bob" << none << true << "bob" << "next";
        QTest::newRow("account token skipped") << QByteArray("machine h login bob account acc password p\n") << "h" << "bob" << none << true << "bob" << "p";
        // Double quotes let a password hold blanks, and a backslash escapes a quote inside it.
        QTest::newRow("quoted password with blanks") << QByteArray("machine h login bob password \"two words \\\"q\\\"\"\n") << "h" << "bob" << none << true << "bob" << "two words \"q\"";
        // A line starting with # is skipped.
        QTest::newRow("comment line") << QByteArray("# machine h login bob password commented\nmachine h login bob password real\n") << "h" << "bob" << none << true << "bob" << "real";
        QTest::newRow("UTF-8 password") << QByteArray("machine h login bob password пароль\n") << "h" << "bob" << none << true << "bob" << QString::fromUtf8("пароль");
        QTest::newRow("no entry for the host") << QByteArray("machine other login bob password x\n") << "h" << "bob" << none << false << "" << "";
        QTest::newRow("empty file") << QByteArray() << "h" << "bob" << none << false << "" << "";
        // clang-format on
    }
    // A user of '*' builds the key by hand with an empty login, the flag set and the other
    // services' logins; any other user goes through SecretKey::exact.
    void lookup() {
        QFETCH(QByteArray, netrc);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QStringList, othersLogins);
        QFETCH(bool, found);
        const SecretKey key =
            user == u"*" ? SecretKey{host, QString(), true, othersLogins} : SecretKey::exact(host, user);
        const std::optional<NetrcEntry> entry = netrcLookup(netrc, key);
        QCOMPARE(entry.has_value(), found);
        if (found) {
            QFETCH(QString, login);
            QFETCH(QString, password);
            QCOMPARE(entry->login, login);
            // QVERIFY2 rather than QCOMPARE, so that a failure prints only the message and not the
            // passwords.
            QVERIFY2(entry->password == password, "the password read differs");
        }
    }

    void readingTheFile_data() {
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("perms");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("login"); // "*": taken from the entry
        QTest::addColumn<SecretStatus>("status");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("loginFound");
        // Permission sets as int so they fit a data column: owner-only, plus group read, plus
        // others read.
        const int owner = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const int group = owner | int(QFileDevice::ReadGroup);
        const int others = owner | int(QFileDevice::ReadOther);
        // clang-format off
        QTest::newRow("private, FTP host and login") << true << owner << "h" << "bob" << SecretStatus::Found << "secret" << "bob";
        QTest::newRow("private, login from the entry") << true << owner << "h" << "*" << SecretStatus::Found << "secret" << "bob";
        QTest::newRow("mail host") << true << owner << "smtp.mail.test" << "alerts@mail.test" << SecretStatus::Found << "mail pw" << "alerts@mail.test";
        QTest::newRow("bot token, entry without login") << true << owner << "api.telegram.org" << "" << SecretStatus::Found << "123:ABC" << "";
        QTest::newRow("no entry for the host") << true << owner << "other.test" << "*" << SecretStatus::NoEntry << "" << "";
        QTest::newRow("other login only") << true << owner << "h" << "eve" << SecretStatus::NoEntry << "" << "";
        // Any read bit for group or others makes the file Exposed; the secret and login come back
        // empty even though a matching entry exists.
        QTest::newRow("group may read") << true << group << "h" << "bob" << SecretStatus::Exposed << "" << "";
        QTest::newRow("others may read") << true << others << "h" << "bob" << SecretStatus::Exposed << "" << "";
        // With create false nothing is written, so the home has no netrc and the status is NoFile.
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
        // Holds entries for an FTP host, a mail host with a quoted password that has a blank in
        // it, and a login-less bot token.
        if (create)
            writeNetrc("machine h login bob password secret\n"
                       "machine smtp.mail.test login alerts@mail.test password \"mail pw\"\n"
                       "machine api.telegram.org password 123:ABC\n",
                       QFileDevice::Permissions(perms));
        // The default path must be the test home's .netrc, or readSecret would read some other
        // file.
        QCOMPARE(netrcPath(), m_home->filePath(QStringLiteral(".netrc")));
        // This call gives no path, so it reads the default file checked just above.
        const Secret r =
            readSecret(login == u"*" ? SecretKey{host, QString(), true, {}} : SecretKey::exact(host, login));
        QCOMPARE(r.status, status);
        // An exposed file is not even read; the secret is the entry's own.
        QVERIFY2(r.secret == secret, "the secret read differs");
        // QTEST fetches loginFound and compares the login with it in one step.
        QTEST(r.login, "loginFound");
    }

    // Setting a secret rewrites only the entry the reader would take; every other byte stays.
    void storeInPlace_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("login"); // "*": taken from the entry
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QByteArray>("after");
        // clang-format off
        QTest::newRow("no file") << QByteArray() << "washer" << "pw" << QByteArray("machine ftp.example.ru login washer password pw\n");
        // The old text lacks a final line break, so one is added before the appended entry.
        QTest::newRow("appended after others") << QByteArray("# mine\nmachine a.ru login x password y") << "washer" << "pw" << QByteArray("# mine\nmachine a.ru login x password y\nmachine ftp.example.ru login washer password pw\n");
        // The entry spread over lines is rewritten as one line, with the host in the key's case;
        // the CR LF endings, the blank line and the comments around it stay as they were.
        QTest::newRow("replaced in place") << QByteArray("machine a.ru password y\r\n\r\n# ftp:\r\nmachine FTP.example.ru\r\n  login washer\r\n  password old\r\n# after\r\nmachine b.ru password z\r\n") << "washer" << "new" << QByteArray("machine a.ru password y\r\n\r\n# ftp:\r\nmachine ftp.example.ru login washer password new\r\n# after\r\nmachine b.ru password z\r\n");
        // An entry with another login is left alone, and the new entry is appended after it.
        QTest::newRow("another login kept") << QByteArray("machine ftp.example.ru login other password o\n") << "washer" << "pw" << QByteArray("machine ftp.example.ru login other password o\nmachine ftp.example.ru login washer password pw\n");
        QTest::newRow("the entry without a login kept") << QByteArray("machine ftp.example.ru password token\n") << "washer" << "pw" << QByteArray("machine ftp.example.ru password token\nmachine ftp.example.ru login washer password pw\n");
        // An empty login does not take the entry that has a login; a login-less entry is appended
        // instead.
        QTest::newRow("no login: a login's entry kept") << QByteArray("machine ftp.example.ru login washer password o\n") << "" << "pw" << QByteArray("machine ftp.example.ru login washer password o\nmachine ftp.example.ru password pw\n");
        // A key that takes its login from the entry keeps the login it finds and changes only the
        // password.
        QTest::newRow("entry's own login kept where it is taken") << QByteArray("machine ftp.example.ru login washer password o\n") << "*" << "pw" << QByteArray("machine ftp.example.ru login washer password pw\n");
        // The account token is kept but moved after the password in the rewritten line.
        QTest::newRow("account kept") << QByteArray("machine ftp.example.ru login washer account acc password o\n") << "washer" << "pw" << QByteArray("machine ftp.example.ru login washer password pw account acc\n");
        // The login comes from the default entry, and a new machine entry with that login goes in
        // before the default, which stays unchanged.
        QTest::newRow("the login taken from the default entry kept") << QByteArray("default login anonymous password me@\n") << "*" << "pw" << QByteArray("machine ftp.example.ru login anonymous password pw\ndefault login anonymous password me@\n");
        // Appending after a default entry would leave the new entry unread after it, so the entry
        // goes in just before the default.
        QTest::newRow("before default") << QByteArray("machine a.ru password y\ndefault login anonymous password me@\n") << "washer" << "pw" << QByteArray("machine a.ru password y\nmachine ftp.example.ru login washer password pw\ndefault login anonymous password me@\n");
        // The machine line inside the macro body is not an entry, so it is kept as it is and the
        // new entry is appended.
        QTest::newRow("macro untouched") << QByteArray("macdef init\nmachine ftp.example.ru password macro\n\nmachine c.ru password q\n") << "washer" << "pw" << QByteArray("macdef init\nmachine ftp.example.ru password macro\n\nmachine c.ru password q\nmachine ftp.example.ru login washer password pw\n");
        // An unended macro body would swallow an appended entry, so an empty line is put in first
        // to close the body.
        QTest::newRow("a macro's body unended: an empty line first") << QByteArray("machine c.ru password q\nmacdef init\ncd /") << "washer" << "pw" << QByteArray("machine c.ru password q\nmacdef init\ncd /\n\nmachine ftp.example.ru login washer password pw\n");
        // 'macdef' here is a password value, so the entry after it is found and rewritten in
        // place.
        QTest::newRow("a password that is the word macdef") << QByteArray("machine a.ru login x password macdef\nmachine ftp.example.ru login washer password old\n\nmachine b.ru password keep\n") << "washer" << "pw" << QByteArray("machine a.ru login x password macdef\nmachine ftp.example.ru login washer password pw\n\nmachine b.ru password keep\n");
        // A keyword with no value at the end would take the appended entry's first word as its
        // value, so the entry is put in before it and the keyword moves to a line of its own.
        QTest::newRow("a keyword waiting for its value at the end: the entry goes before it") << QByteArray("machine a.ru login") << "washer" << "pw" << QByteArray("machine a.ru machine ftp.example.ru login washer password pw\nlogin");
        // The stray password before any machine stays where it is, and the trailing keyword is
        // handled as in the row above.
        QTest::newRow("a password before any entry stays no entry's") << QByteArray("password stray\nmachine a.ru password") << "washer" << "pw" << QByteArray("password stray\nmachine a.ru machine ftp.example.ru login washer password pw\npassword");
        // Blanks make the secret quoted; its quote and backslash are escaped with a backslash.
        QTest::newRow("quoted secret") << QByteArray() << "washer" << "a b\"c\\" << QByteArray("machine ftp.example.ru login washer password \"a b\\\"c\\\\\"\n");
        // A secret equal to a keyword is quoted so that a reader does not take it as one.
        QTest::newRow("a secret that is a keyword is quoted") << QByteArray() << "washer" << "macdef" << QByteArray("machine ftp.example.ru login washer password \"macdef\"\n");
        // An empty secret is written as "" so that the password keyword still has a value.
        QTest::newRow("an empty secret") << QByteArray() << "washer" << "" << QByteArray("machine ftp.example.ru login washer password \"\"\n");
        // CR and LF in a secret are written as the escapes \r and \n inside quotes, so the entry
        // stays on one line.
        QTest::newRow("line breaks in a secret") << QByteArray() << "washer" << "a\r\nb" << QByteArray("machine ftp.example.ru login washer password \"a\\r\\nb\"\n");
        // clang-format on
    }
    // netrcWithSecret edits the bytes in place; the lookup with the same key afterwards must find
    // the secret just written.
    void storeInPlace() {
        QFETCH(QByteArray, before);
        QFETCH(QString, login);
        QFETCH(QString, secret);
        QFETCH(QByteArray, after);
        const QString host = QStringLiteral("ftp.example.ru");
        const SecretKey key =
            login == u"*" ? SecretKey{host, QString(), true, {}} : SecretKey::exact(host, login);
        QByteArray written = before;
        QCOMPARE(netrcWithSecret(written, key, secret), NetrcWrite::Written);
        QCOMPARE(written, after);
        const auto entry = netrcLookup(written, key);
        QVERIFY(entry);
        QCOMPARE(entry->password, secret);
    }

    // The installation's services on shared hosts: a secret typed for one is stored where only that
    // one reads it, and every service then reads its own.
    void serviceSecrets_data() {
        QTest::addColumn<QString>("ftpUser");
        QTest::addColumn<QString>("mailHost");
        QTest::addColumn<QString>("mailUser");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QByteArray>("netrc");
        QTest::addColumn<SecretService>("typedFor");
        QTest::addColumn<SecretStore>("stored");
        // What each service then reads, "login:secret", or "-" for nothing.
        QTest::addColumn<QStringList>("reads"); // FTP, mail, bot

        // The FTP account's own entry on the server host wash.test, which most rows include.
        const QByteArray ftpEntry("machine wash.test login up password ftp-pw\n");
        // A bot address on its own host, so the bot's secret is looked up away from wash.test.
        const QString noBot = QStringLiteral("https://api.telegram.org");
        // clang-format off
        QTest::newRow("mail without a user on the FTP host: it keeps no secret") << "up" << "wash.test" << "" << noBot << ftpEntry << SecretService::Mail << SecretStore::NeedsLogin << QStringList{"up:ftp-pw", "-", "-"};
        QTest::newRow("mail without a user, the FTP account's login taken") << "" << "wash.test" << "" << noBot << ftpEntry << SecretService::Mail << SecretStore::NeedsLogin << QStringList{"up:ftp-pw", "-", "-"};
        // The mail host matches wash.test without case, and the mail entry with its own login is
        // added beside the FTP one.
        QTest::newRow("mail with a user on the FTP host") << "up" << "WASH.test" << "alerts" << noBot << ftpEntry << SecretService::Mail << SecretStore::Stored << QStringList{"up:ftp-pw", "alerts:typed", "-"};
        // The FTP key, which takes its login from the entry, passes over the mail's 'alerts' entry
        // and so writes a login-less entry of its own.
        QTest::newRow("FTP account without a user, the mail's entry not taken") << "" << "wash.test" << "alerts" << noBot << QByteArray("machine wash.test login alerts password mail-pw\n") << SecretService::Ftp << SecretStore::Stored << QStringList{":typed", "alerts:mail-pw", "-"};
        // Here the FTP account's entry comes after the mail's and gets the typed password in
        // place.
        QTest::newRow("FTP account without a user, its own entry after the mail's") << "" << "wash.test" << "alerts" << noBot << QByteArray("machine wash.test login alerts password mail-pw\n") + ftpEntry << SecretService::Ftp << SecretStore::Stored << QStringList{"up:typed", "alerts:mail-pw", "-"};
        QTest::newRow("FTP account's password typed, an entry without a login kept") << "up" << "wash.test" << "" << noBot << QByteArray("machine wash.test password mail-pw\n") + ftpEntry << SecretService::Ftp << SecretStore::Stored << QStringList{"up:typed", "-", "-"};
        // The bot's address is on wash.test, and its login-less entry lives beside the FTP entry
        // without taking it.
        QTest::newRow("bot token on the FTP host") << "" << "" << "" << "https://wash.test/" << ftpEntry << SecretService::Telegram << SecretStore::Stored << QStringList{"up:ftp-pw", "-", ":typed"};
        // The only entry on the host is the bot's login-less one, so the FTP key finds nothing to
        // take and needs a login.
        QTest::newRow("FTP account without a user beside the bot, no entry of its own") << "" << "" << "" << "https://wash.test" << QByteArray("machine wash.test password token\n") << SecretService::Ftp << SecretStore::NeedsLogin << QStringList{"-", "-", ":token"};
        // A login written by hand into the bot's entry is kept when the token is replaced.
        QTest::newRow("bot's hand-written login kept") << "up" << "" << "" << noBot << QByteArray("machine api.telegram.org login bot password old\n") + ftpEntry << SecretService::Telegram << SecretStore::Stored << QStringList{"up:ftp-pw", "-", "bot:typed"};
        // clang-format on
    }
    // Builds the settings, stores the typed secret through the typed service's key, and then reads
    // every service's secret from the same file.
    void serviceSecrets() {
        QFETCH(QString, ftpUser);
        QFETCH(QString, mailHost);
        QFETCH(QString, mailUser);
        QFETCH(QString, api);
        QFETCH(QByteArray, netrc);
        QFETCH(SecretService, typedFor);
        QFETCH(SecretStore, stored);
        QFETCH(QStringList, reads);
        ConfigValues config;
        config.set(Setting::ServerName, QStringLiteral("wash.test"));
        config.set(Setting::FtpUser, ftpUser);
        config.set(Setting::MailHost, mailHost);
        config.set(Setting::MailUser, mailUser);
        config.set(Setting::TelegramApi, api);
        writeNetrc(netrc, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString path = netrcPath();

        // serviceSecretKey gives no key when a service cannot be told apart on its host; that case
        // is expected as NeedsLogin without calling storeSecret.
        const std::optional<SecretKey> typedKey = serviceSecretKey(typedFor, config);
        QCOMPARE(typedKey ? storeSecret(*typedKey, QStringLiteral("typed"), path) : SecretStore::NeedsLogin,
                 stored);
        // Whenever nothing was stored, the file must still hold exactly the bytes written before.
        if (stored != SecretStore::Stored) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), netrc);
        }
        const SecretService services[] = {SecretService::Ftp, SecretService::Mail, SecretService::Telegram};
        QStringList got;
        for (const SecretService s : services) {
            const std::optional<SecretKey> key = serviceSecretKey(s, config);
            const Secret secret = key ? readSecret(*key, path) : Secret{};
            // A found secret reads as "login:secret" (an empty login leaves ":secret"); any other
            // status reads "-".
            got << (secret.status == SecretStatus::Found ? secret.login + u':' + secret.secret
                                                         : QStringLiteral("-"));
        }
        QCOMPARE(got, reads);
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
    // After storeSecret the file must carry only the owner's read and write bits, keep any earlier
    // text at its start, and give the stored secret back.
    void storeMode() {
        QFETCH(bool, exists);
        QFETCH(int, mode);
        const QByteArray other("machine other.ru login a password b\n");
        if (exists)
            writeNetrc(other, QFileDevice::Permissions(mode));
        const QString path = m_home->filePath(QStringLiteral(".netrc"));
        QCOMPARE(storeSecret(SecretKey::exact(QStringLiteral("ftp.example.ru"), QStringLiteral("washer")),
                             QStringLiteral("pw"), path),
                 SecretStore::Stored);
        QFile f(path);
        // The User bits describe the account running the test rather than the file's owner, so
        // they are masked off before comparing.
        QCOMPARE(f.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // An existing file keeps its earlier entry at the start; a new file does not begin with
        // it.
        QCOMPARE(text.startsWith(other), exists);
        const Secret secret =
            readSecret(SecretKey::exact(QStringLiteral("ftp.example.ru"), QStringLiteral("washer")), path);
        QCOMPARE(secret.status, SecretStatus::Found);
        QCOMPARE(secret.secret, QStringLiteral("pw"));
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "test_secrets.moc"
