// The publishing account and its options from the settings' [FTP] group: the host (or the server
// name), the port (21, or 22 for SFTP), the user, the password of the netrc entry, TLS and the files.
#include "base/settings.h"
#include "publish/ftp_account.h"

#include "support/test_home.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Registering FtpTls as a metatype lets optionsFromSettings_data use it as a column type and
// optionsFromSettings read it back with QFETCH.
Q_DECLARE_METATYPE(FtpTls)

class TestFtpAccount : public QObject {
    Q_OBJECT

private:
    // A new TestHome is made for each test function and data row in init and dropped in cleanup,
    // so no netrc written by one row is seen by the next.
    std::unique_ptr<TestHome> m_home;

    // QVERIFY returns only from this helper, so a failed write marks the test as failed while the
    // caller keeps running with whatever netrc exists.
    void writeNetrc(const QByteArray& text, QFileDevice::Permissions perms) {
        QVERIFY(m_home->writeNetrc(text, perms));
    }

private Q_SLOTS:
    // QTest calls init before every test function and every data row; a home that cannot be set up
    // fails that row here, before any settings are read.
    void init() {
        m_home = std::make_unique<TestHome>();
        QVERIFY(m_home->isValid());
    }
    void cleanup() { m_home.reset(); }

    void accountFromSettings_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("netrc");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("wantHost");
        QTest::addColumn<int>("wantPort");
        QTest::addColumn<QString>("wantUser");
        QTest::addColumn<QString>("problemHost"); // the host named by a missing password

        const QByteArray both =
            "machine ftp.site.test login up password p1\nmachine www.site.test login up password p2\n";
        QTest::newRow("host given") << "ftp.site.test"
                                    << "2121"
                                    << "up" << both << true << "ftp.site.test" << 2121 << "up"
                                    << "";
        QTest::newRow("empty host is the server name")
            << ""
            << "21"
            << "up" << both << true << "www.site.test" << 21 << "up"
            << "";
        // A port that is not a number falls back on the default 21 and does not fail the lookup.
        QTest::newRow("junk port") << "ftp.site.test"
                                   << "abc"
                                   << "up" << both << true << "ftp.site.test" << 21 << "up"
                                   << "";
        // 70000 is above the largest TCP port, 65535, so it is treated like a bad port and becomes
        // 21.
        QTest::newRow("port out of range") << "ftp.site.test"
                                           << "70000"
                                           << "up" << both << true << "ftp.site.test" << 21 << "up"
                                           << "";
        // With no user configured, the user comes from the netrc entry of ftp.site.test, which is
        // "up".
        QTest::newRow("user from netrc") << "ftp.site.test"
                                         << ""
                                         << "" << both << true << "ftp.site.test" << 21 << "up"
                                         << "";
        // "nobody" has no netrc line, so there is no account, the problem is NoPassword and the
        // lookup reports ftp.site.test as the host that was searched.
        QTest::newRow("named user without password") << "ftp.site.test"
                                                     << ""
                                                     << "nobody" << both << false << "" << 0 << ""
                                                     << "ftp.site.test";
        // With no netrc file and no user the account still exists, with an empty user and an empty
        // password.
        QTest::newRow("no netrc, no user: anonymous")
            << "ftp.site.test"
            << ""
            << "" << QByteArray() << true << "ftp.site.test" << 21 << ""
            << "";
    }
    void accountFromSettings() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, user);
        QFETCH(QByteArray, netrc);
        QFETCH(bool, ok);
        QTemporaryDir folder;
        ConfigValues config;
        config.set(Setting::FtpHost, host);
        config.set(Setting::FtpPort, port);
        config.set(Setting::FtpUser, user);
        // ServerName is fixed here so that the empty-host row has a known fallback host.
        config.set(Setting::ServerName, QStringLiteral("www.site.test"));
        // An empty netrc column writes no file at all, which is the anonymous case; the owner-only
        // permissions keep the file from being rejected as exposed, unlike
        // exposedNetrcGivesNoAccount.
        if (!netrc.isEmpty())
            writeNetrc(netrc, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // The lookup returns either an account or, when the optional is empty, a problem and the
        // host it concerns.
        const AccountLookup lookup = ftpAccountFor(config);
        QCOMPARE(lookup.account.has_value(), ok);
        if (ok) {
            QFETCH(QString, wantHost);
            QFETCH(int, wantPort);
            QFETCH(QString, wantUser);
            QCOMPARE(lookup.account->host, wantHost);
            QCOMPARE(lookup.account->port, wantPort);
            QCOMPARE(lookup.account->user, wantUser);
            const QString want = wantUser.isEmpty() ? QString() : wantHost.startsWith(u"ftp") ? "p1" : "p2";
            // QVERIFY2 prints only this message on failure, not the two password values that a
            // QCOMPARE would print.
            QVERIFY2(lookup.account->password == want, "the password is not the host's");
        } else {
            QFETCH(QString, problemHost);
            QCOMPARE(lookup.problem, AccountProblem::NoPassword);
            QCOMPARE(lookup.host, problemHost);
        }
    }

    // "(missing)" leaves the TLS setting unset; missing and empty both mean Try, case and blanks
    // are ignored, and text that is neither off nor try counts as Require.
    void optionsFromSettings_data() {
        QTest::addColumn<QString>("tls"); // "(missing)": no TLS line at all
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<FtpTls>("want");
        QTest::addColumn<QString>("wantCaFile"); // "<folder>/" stands for the program folder
        QTest::newRow("nothing configured") << "(missing)"
                                            << "" << FtpTls::Try << "";
        QTest::newRow("empty") << ""
                               << "" << FtpTls::Try << "";
        QTest::newRow("off") << "off"
                             << "" << FtpTls::Off << "";
        QTest::newRow("try") << "try"
                             << "" << FtpTls::Try << "";
        QTest::newRow("require, any case and blanks") << " Require "
                                                      << "" << FtpTls::Require << "";
        // "of" matches neither "off" nor "try", so it falls to the strictest mode instead of
        // turning TLS off.
        QTest::newRow("typing error counts as require") << "of"
                                                        << "" << FtpTls::Require << "";
        // A relative CA file name is resolved against the folder that ConfigValues::parse was
        // given.
        QTest::newRow("CAFile beside the program")
            << "require"
            << "ftp-server.pem" << FtpTls::Require << "<folder>/ftp-server.pem";
        // An absolute path is normalised: "washterm/.." drops out, leaving /etc/ca.pem.
        QTest::newRow("CAFile absolute") << "try"
                                         << "/etc/washterm/../ca.pem" << FtpTls::Try << "/etc/ca.pem";
    }
    void optionsFromSettings() {
        QFETCH(QString, tls);
        QFETCH(QString, caFile);
        QFETCH(FtpTls, want);
        QFETCH(QString, wantCaFile);
        QTemporaryDir folder;
        // Parsing empty settings with the temporary folder makes that folder the program folder
        // that relative file names are resolved against.
        ConfigValues config = ConfigValues::parse({}, folder.path());
        if (tls != u"(missing)")
            config.set(Setting::FtpTls, tls);
        config.set(Setting::FtpCaFile, caFile);
        const FtpOptions options = ftpOptionsFor(config.ftp());
        QCOMPARE(int(options.tls), int(want));
        // The "<folder>/" placeholder is replaced by the real temporary path before the
        // comparison.
        wantCaFile.replace(QStringLiteral("<folder>/"), folder.path() + u'/');
        QCOMPARE(options.caFile, wantCaFile);
        // The limits stay the defaults.
        QCOMPARE(options.timeouts.connectSeconds, FtpTimeouts{}.connectSeconds);
    }

    // SFTP in config.ini: its port, a key beside the program, a fingerprint; a named user with a key
    // and no netrc password logs in by the key alone, without a key it has no account.
    void sftpFromSettings_data() {
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("account");
        QTest::addColumn<int>("wantPort");
        QTest::addColumn<QString>("wantKeyFile"); // "<folder>/" stands for the program folder
        // clang-format off
        QTest::newRow("key beside the program, default port") << "id_ed25519" << "" << true << 22 << "<folder>/id_ed25519";
        QTest::newRow("absolute key, own port") << "/etc/washterm/key" << "2222" << true << 2222 << "/etc/washterm/key";
        // With no key and no netrc line for sftp.site.test, the user "wash" has no way to log in.
        QTest::newRow("no key, no password: no account") << "" << "" << false << 0 << "";
        // clang-format on
    }
    void sftpFromSettings() {
        QFETCH(QString, keyFile);
        QFETCH(QString, port);
        QFETCH(bool, account);
        QFETCH(int, wantPort);
        QFETCH(QString, wantKeyFile);
        QTemporaryDir folder;
        ConfigValues config = ConfigValues::parse({}, folder.path());
        // Blanks and capitals around the protocol name are accepted, as the check that protocol is
        // Sftp shows.
        config.set(Setting::FtpProtocol, QStringLiteral(" SFTP "));
        config.set(Setting::FtpHost, QStringLiteral("sftp.site.test"));
        config.set(Setting::FtpUser, QStringLiteral("wash"));
        config.set(Setting::FtpPort, port);
        config.set(Setting::FtpKeyFile, keyFile);
        config.set(Setting::FtpHostKey, QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"));
        // The only netrc line is for another host, so any account found for sftp.site.test must
        // come from the key and carry an empty password.
        writeNetrc("machine other.site.test login wash password p9\n",
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const FtpOptions options = ftpOptionsFor(config.ftp());
        QCOMPARE(int(options.protocol), int(FtpProtocol::Sftp));
        wantKeyFile.replace(QStringLiteral("<folder>/"), folder.path() + u'/');
        QCOMPARE(options.keyFile, wantKeyFile);
        QCOMPARE(options.hostKey, QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"));
        const AccountLookup lookup = ftpAccountFor(config);
        QCOMPARE(lookup.account.has_value(), account);
        if (account) {
            QCOMPARE(lookup.account->port, wantPort);
            QCOMPARE(lookup.account->user, QStringLiteral("wash"));
            QVERIFY(lookup.account->password.isEmpty());
        } else {
            QCOMPARE(lookup.problem, AccountProblem::NoPassword);
        }
    }

    // A netrc readable by others is refused with NetrcExposed even though it holds a matching line
    // for host h and user up.
    void exposedNetrcGivesNoAccount() {
        ConfigValues config;
        config.set(Setting::FtpUser, QStringLiteral("up"));
        // No FtpHost is set, so the lookup uses the server name h as the machine to search for.
        config.set(Setting::ServerName, QStringLiteral("h"));
        writeNetrc("machine h login up password secret-word\n",
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        const AccountLookup lookup = ftpAccountFor(config);
        QVERIFY(!lookup.account);
        QCOMPARE(lookup.problem, AccountProblem::NetrcExposed);
    }
};

// The test runs on a QCoreApplication, so it needs no display.
QTEST_GUILESS_MAIN(TestFtpAccount)
#include "test_ftp_account.moc"
