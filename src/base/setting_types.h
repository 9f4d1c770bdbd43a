// The settings as the program uses them: typed groups, each parsed once from config.ini by the
// settings module (base/settings.h) and handed to the part that needs it. Nothing here reads a file.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// config.ini [FTP] TLS and [MAIL] TLS: off | try (the default) | require. Any other value counts as
// require, so that a typing error never sends a password in clear.
enum class TlsMode { Off, Try, Require };

// config.ini [FTP] Protocol: ftp (FTP and explicit FTPS, the default) or sftp.
enum class PublishProtocol { Ftp, Sftp };

// The serial ports the operator picks from: "COM1" to "COM20".
namespace com {
inline constexpr int kFirst = 1;
inline constexpr int kLast = 20;
// "COM<n>".
inline QString name(int n) {
    return QStringLiteral("COM%1").arg(n);
}
// n of "COMn" (any case, blanks around it allowed) when 1..20, else 0.
int number(const QString& name);
} // namespace com

// [SERVER]: where the pages are published and what they link to.
struct ServerSettings {
    // The web host of the pages: the configured one when it is a host name, else the built-in
    // default (nameRefused tells a configured name that is no host name: no page links to it).
    QString name;
    bool nameMissing = true;  // nothing configured: the start writes the default into config.ini
    bool nameRefused = false; // configured, but no host name (with an optional ":port")
    // The site identifier when it is one path segment, else empty (siteRefused: a configured one
    // was refused).
    QString site;
    bool siteRefused = false;
    friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

// [FTP]: the publishing account, without its password (that lives in the netrc file).
struct FtpSettings {
    QString host; // empty: the server name
    int port = 21;
    QString user;
    TlsMode tls = TlsMode::Try;
    QString caFile; // absolute; empty: the system's certificate store
    PublishProtocol protocol = PublishProtocol::Ftp;
    QString keyFile;          // absolute; SFTP's private key
    QString hostKey;          // SFTP's server key as "SHA256:<base64>"; empty: known_hosts decides
    int statisticsEvery = 10; // minutes: wash2s.html waits this long while only today's row changes
    bool compression = true;  // SFTP asks the server for compression
    // A value that cannot be used (a control character in a name, say), with its key: nothing is
    // published with it.
    QString problem;
    friend bool operator==(const FtpSettings&, const FtpSettings&) = default;
};

// [ALERTS]: when a trouble is told and what is trusted for it.
struct AlertSettings {
    int afterMinutes = 5;
    bool summary = true;
    bool operatorActions = true; // [ALERTS] Operator
    QString caFile;              // absolute; empty: the system's store
    friend bool operator==(const AlertSettings&, const AlertSettings&) = default;
};

// [MAIL]: the SMTP account, without its password.
struct MailSettings {
    QString host;
    int port = 587; // 465: TLS from the first byte
    TlsMode tls = TlsMode::Try;
    QString user;
    QString from;     // the sender's address; [MAIL] From empty: the user when it is an address, else
                      // the first recipient
    QString fromName; // the name before "<address>" in [MAIL] From, or empty
    QStringList to;
    QString problem; // a value that cannot be used, with its key: the channel sends nothing
    bool isSet() const { return !host.isEmpty() && !to.isEmpty(); }
    friend bool operator==(const MailSettings&, const MailSettings&) = default;
};

// [TELEGRAM]: the bot's chat and the Bot API, without the token.
struct TelegramSettings {
    QString chat;
    QString api; // without a trailing "/"
    QString problem;
    bool isSet() const { return !chat.isEmpty(); }
    friend bool operator==(const TelegramSettings&, const TelegramSettings&) = default;
};

// [PORTS] COMn: the device that port n stands for, where it differs from the default map.
struct PortMap {
    QMap<int, QString> devices; // n -> device path, only the ports set
    QString device(int n) const { return devices.value(n); }
    friend bool operator==(const PortMap&, const PortMap&) = default;
};

// [FORM]: the window's place at the last close, in twips.
struct FormPlace {
    std::optional<int> top;
    std::optional<int> left;
    friend bool operator==(const FormPlace&, const FormPlace&) = default;
};
