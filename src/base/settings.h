// Every setting the program reads or writes, in one table: config.ini in the program folder and
// the per-user store under the application name "Wash_KML9".
#pragma once

#include <QHash>
#include <QString>

enum class Setting {
    FormTop,       // config.ini [FORM] Top, window top in twips
    FormLeft,      // config.ini [FORM] Left
    ServerName,    // config.ini [SERVER] Name, web host of the pages
    Site,          // config.ini [SERVER] Site, the site identifier
    SavedPort,     // config.ini [com_name] Name, "COMn" or empty
    FtpHost,       // config.ini [FTP] Host, empty: the server name
    FtpPort,       // config.ini [FTP] Port
    FtpUser,       // config.ini [FTP] User
    FtpTls,        // config.ini [FTP] TLS: off, try or require
    FtpCaFile,     // config.ini [FTP] CAFile: a PEM file of certificates to trust
    FtpProtocol,   // config.ini [FTP] Protocol: ftp or sftp
    FtpKeyFile,    // config.ini [FTP] KeyFile: the SFTP private key
    FtpHostKey,    // config.ini [FTP] HostKey: the SFTP server's key as "SHA256:..."; empty: known_hosts
    AlertsAfter,   // config.ini [ALERTS] After: minutes a trouble lasts before it is told
    AlertsSummary, // config.ini [ALERTS] Summary: 1 to send the day's summary, 0 not to
    AlertsCaFile,  // config.ini [ALERTS] CAFile: a PEM file of certificates to trust for mail and Telegram
    MailHost,      // config.ini [MAIL] Host: the SMTP server
    MailPort,      // config.ini [MAIL] Port
    MailTls,       // config.ini [MAIL] TLS: off, try or require
    MailUser,      // config.ini [MAIL] User
    MailFrom,      // config.ini [MAIL] From
    MailTo,        // config.ini [MAIL] To: addresses separated by commas
    TelegramChat,  // config.ini [TELEGRAM] Chat: the chat id
    TelegramApi,   // config.ini [TELEGRAM] Api: the Bot API's address
    Tarif,         // per-user: the tariff as typed
    Combo2,        // per-user: list position of the entry timer
    Combo3,        // per-user: list position of the exit timer
    Combo4,        // per-user: list position of the update period
    Names,         // per-user: the site's name line
    SetupOffered,  // per-user: 1 once the settings window was opened by itself at a first start
};

inline size_t qHash(Setting s, size_t seed = 0) noexcept {
    return ::qHash(int(s), seed);
}

// The host written into config.ini when no server name is configured.
inline const QString kDefaultServerName = QStringLiteral("wash.example.com");

class Settings {
public:
    // programFolder holds config.ini. The per-user store is QSettings' user scope for
    // "Wash_KML9"; tests point it elsewhere with XDG_CONFIG_HOME or QSettings::setPath.
    explicit Settings(QString programFolder);

    QString configPath() const { return m_configPath; }
    QString folder() const { return m_folder; }

    // The stored value, or the table's default when missing.
    QString read(Setting s) const;
    // The stored value, or the given default when missing.
    QString read(Setting s, const QString& defaultValue) const;
    void write(Setting s, const QString& value);

    // A copy that reads the given values instead of the stored ones (and the stores for the rest):
    // what the settings window has in its fields, before it is saved, for a check of the account.
    Settings withValues(const QHash<Setting, QString>& values) const;

    // Where a setting lives: its section and key, and whether in config.ini (else the per-user store).
    struct Place {
        bool configIni = true;
        QString section;
        QString key;
    };
    static Place place(Setting s);

    // config.ini [PORTS] COMn: the device path that overrides the default port map, or empty.
    QString portOverride(int n) const;

    // The site identifier when it is a valid single path segment (letters, digits, "-", "_", ".";
    // not "." or ".."), else empty. reason receives why a configured identifier was refused.
    QString validSite(bool* refused = nullptr) const;
    static bool isValidSite(const QString& site);

private:
    QString m_folder;
    QString m_configPath;
    QHash<Setting, QString> m_values;
};
