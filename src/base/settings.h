// Every setting the program reads or writes, in one table (base/settings.cpp): config.ini in the
// program folder and the per-user store under the application name "Wash_KML9". Each key's section,
// name, type, default and check are written there once; the rest of the program takes typed groups
// (base/setting_types.h) and never parses a setting's text.
#pragma once

#include "base/setting_types.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

enum class Setting {
    FormTop,            // config.ini [FORM] Top, window top in twips
    FormLeft,           // config.ini [FORM] Left
    ServerName,         // config.ini [SERVER] Name, web host of the pages
    Site,               // config.ini [SERVER] Site, the site identifier
    SavedPort,          // config.ini [com_name] Name, "COMn" or empty
    FtpHost,            // config.ini [FTP] Host, empty: the server name
    FtpPort,            // config.ini [FTP] Port, empty: 21, or 22 for SFTP
    FtpUser,            // config.ini [FTP] User
    FtpTls,             // config.ini [FTP] TLS: off, try or require
    FtpCaFile,          // config.ini [FTP] CAFile: a PEM file of certificates to trust
    FtpProtocol,        // config.ini [FTP] Protocol: ftp or sftp
    FtpKeyFile,         // config.ini [FTP] KeyFile: the SFTP private key
    FtpHostKey,         // config.ini [FTP] HostKey: the SFTP server's key as "SHA256:..."; empty: known_hosts
    FtpStatisticsEvery, // config.ini [FTP] StatisticsEvery: minutes between two sends of wash2s.html
                        // while only today's counts change
    FtpCompression,     // config.ini [FTP] Compression: on or off, SSH compression of SFTP
    AlertsAfter,        // config.ini [ALERTS] After: minutes a trouble lasts before it is told
    AlertsSummary,      // config.ini [ALERTS] Summary: 1 to send the day's summary, 0 not to
    AlertsOperator,     // config.ini [ALERTS] Operator: on to tell the owner what the operator did
    AlertsCaFile, // config.ini [ALERTS] CAFile: a PEM file of certificates to trust for mail and Telegram
    MailHost,     // config.ini [MAIL] Host: the SMTP server
    MailPort,     // config.ini [MAIL] Port
    MailTls,      // config.ini [MAIL] TLS: off, try or require
    MailUser,     // config.ini [MAIL] User
    MailFrom,     // config.ini [MAIL] From
    MailTo,       // config.ini [MAIL] To: addresses separated by commas
    TelegramChat, // config.ini [TELEGRAM] Chat: the chat id
    TelegramApi,  // config.ini [TELEGRAM] Api: the Bot API's address
    Tarif,        // per-user: the tariff as typed
    Combo2,       // per-user: list position of the entry timer
    Combo3,       // per-user: list position of the exit timer
    Combo4,       // per-user: list position of the update period
    Names,        // per-user: the site's name line
    SetupOffered, // per-user: 1 once the settings window was opened by itself at a first start
};

inline size_t qHash(Setting s, size_t seed = 0) noexcept {
    return ::qHash(int(s), seed);
}

// What a change of the settings touches; each part listens for its own.
enum class SettingsGroup { Form, Server, SavedPort, Ftp, Alerts, Mail, Telegram, Ports, Secrets };

// The host the pages link to when no server name is configured (written into config.ini at start).
inline const QString kDefaultServerName = QStringLiteral("wash.example.com");

// The texts of config.ini as they stand in the file, or as the settings window has them before the
// save, and the typed groups made from them. A value type: copies are cheap and independent.
class ConfigValues {
public:
    ConfigValues() = default;
    // folder: where relative paths (CAFile, KeyFile) are taken from.
    static ConfigValues parse(const QByteArray& bytes, const QString& folder);

    // The key's text as stored, blanks around it removed; empty when missing.
    QString text(Setting s) const { return m_values.value(s); }
    void set(Setting s, const QString& value) { m_values.insert(s, value.trimmed()); }
    // [PORTS] COMn as stored; empty when not set.
    QString portDevice(int n) const { return m_ports.devices.value(n); }
    void setPortDevice(int n, const QString& path);
    QString folder() const { return m_folder; }

    // What the program takes for a missing key (which may depend on another key: the FTP port on the
    // protocol), as the window shows it in an empty field.
    QString defaultText(Setting s) const;
    // Why the key's value cannot be used, in words for the owner and naming nothing of the file;
    // empty when it can (an empty value always can: the default is taken).
    QString problem(Setting s) const;
    // The same, naming the key ("[MAIL] From: ..."): for the logs, the status line and the alerts.
    QString problemWithKey(Setting s) const;

    ServerSettings server() const;
    QString savedPort() const; // "COMn", or empty
    FtpSettings ftp() const;
    AlertSettings alerts() const;
    MailSettings mail() const;
    TelegramSettings telegram() const;
    const PortMap& ports() const { return m_ports; }
    FormPlace formPlace() const;

    friend bool operator==(const ConfigValues&, const ConfigValues&) = default;

private:
    QString path(Setting s) const;
    int port(Setting s) const;

    QHash<Setting, QString> m_values;
    PortMap m_ports;
    QString m_folder;
};

class Settings : public QObject {
    Q_OBJECT
public:
    // programFolder holds config.ini; it is read now, and again whenever it changes on disk. The
    // per-user store is QSettings' user scope for "Wash_KML9"; tests point it elsewhere with
    // XDG_CONFIG_HOME or QSettings::setPath.
    explicit Settings(QString programFolder, QObject* parent = nullptr);

    QString configPath() const { return m_configPath; }
    QString folder() const { return m_folder; }

    // config.ini as last read, and its groups.
    const ConfigValues& config() const { return m_config; }
    ServerSettings server() const { return m_config.server(); }
    QString savedPort() const { return m_config.savedPort(); }
    FtpSettings ftp() const { return m_config.ftp(); }
    AlertSettings alerts() const { return m_config.alerts(); }
    MailSettings mail() const { return m_config.mail(); }
    TelegramSettings telegram() const { return m_config.telegram(); }
    const PortMap& ports() const { return m_config.ports(); }
    FormPlace formPlace() const { return m_config.formPlace(); }

    // The per-user store.
    QString tariffText() const; // as typed; null when never stored
    QString objectName() const;
    // A stored timer choice (Combo2, Combo3): 0..255, the list position being the value.
    std::optional<int> timerChoice(Setting s) const;
    // The stored update period's list position (minutes less one), when it is one.
    std::optional<double> periodPosition() const;
    bool setupOffered() const;

    // Writes one key (config.ini: the file is read again at once, and a change announced).
    void write(Setting s, const QString& value);
    // Writes the given config.ini keys and [PORTS] entries (n -> device path, empty: none) in one
    // go, a section at a time, the file's encoding, line ends and other lines kept. False when the
    // file could not be written.
    bool writeConfig(const QList<std::pair<Setting, QString>>& values, const QMap<int, QString>& ports = {});

    // Reads config.ini again and announces the groups that changed. Called by the file watcher;
    // tests that write the file themselves call it.
    void reload();
    // Another file whose change is announced as SettingsGroup::Secrets (the netrc file).
    void watchSecrets(const QString& path);
    // The secrets were written (the settings window's save).
    void noteSecretsChanged() { Q_EMIT changed(SettingsGroup::Secrets); }

    // Where a setting lives: its section and key, and whether in config.ini (else the per-user store).
    struct Place {
        bool configIni = true;
        QString section;
        QString key;
    };
    static Place place(Setting s);
    // Every config.ini key, in the table's order.
    static const QList<Setting>& configKeys();
    // A site identifier: one path segment of letters, digits, "-", "_", "."; not "." or "..".
    static bool isValidSite(const QString& site);

Q_SIGNALS:
    void changed(SettingsGroup group);

private:
    QString userValue(Setting s) const;
    void watch();

    QString m_folder;
    QString m_configPath;
    QByteArray m_bytes; // config.ini as last read
    ConfigValues m_config;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QStringList m_secretFiles;
    QHash<QString, QByteArray> m_secretBytes;
};
