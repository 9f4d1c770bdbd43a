// What the settings window edits, without the window: the values of config.ini it shows, the
// secrets of the netrc file (set, never shown), the port map, what is wrong with a value, and the
// save, which writes only what was changed.
#pragma once

#include "base/settings.h"
#include "net/secrets.h"
#include "publish/account_check.h"
#include "publish/ftp_account.h"
#include "publish/publish_outcome.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

class AlertCenter;
struct SerialDevice;

class SettingsModel : public QObject {
    Q_OBJECT
public:
    // The secrets, each the netrc entry of its service's host.
    enum class SecretKind { Ftp, Mail, Telegram };

    // One serial device of the port map.
    struct PortRow {
        QString path;   // the name config.ini keeps: the stable one where there is one
        QString device; // the device it stands for
        bool present = true;
        bool allowed = true; // this user may open it
        int com = 0;         // the COM number it is reached by, 0: none
    };

    // What save() did.
    struct SaveOutcome {
        bool saved = false;
        QString error; // why nothing, or not everything, was saved
    };

    // settings: the terminal's; devices: the serial devices present (listSerialDevices()); alerts:
    // the running terminal's, which send the test message (none: no test).
    SettingsModel(Settings& settings, const QList<SerialDevice>& devices, AlertCenter* alerts = nullptr,
                  QString netrcFile = netrcPath(), QObject* parent = nullptr);

    // The config.ini values the window edits, in its order.
    static const QList<Setting>& editedSettings();

    QString value(Setting s) const { return m_draft.text(s); }
    // What an empty field means (the FTP port follows the protocol).
    QString placeholder(Setting s) const { return m_draft.defaultText(s); }
    void setValue(Setting s, const QString& value);
    // Why the value cannot be saved, in words; empty when it can.
    QString problem(Setting s) const;
    bool canSave() const;

    // The host and login the secret belongs to, from the values as they are now.
    QString secretHost(SecretKind kind) const;
    QString secretLogin(SecretKind kind) const;
    // The netrc entry the secret is read from and stored into (net/secrets.h); empty when the service
    // needs its user named first.
    std::optional<SecretKey> secretKey(SecretKind kind) const;
    // "задан", "не задан", or why it cannot be told, for the netrc file as it is.
    QString secretState(SecretKind kind) const;
    // A secret typed in: stored at the save; an empty one leaves the stored one as it is.
    void setSecret(SecretKind kind, const QString& secret);
    // Whether the netrc file holds the secret for the host and login as they are now.
    bool hasStoredSecret(SecretKind kind) const;
    // Removes the stored secret at once: the netrc entry of that host and login only, every other
    // entry as it was; a typed one is dropped too. Empty, or why it could not.
    QString removeSecret(SecretKind kind);

    QList<PortRow> portRows() const { return m_ports; }
    // Gives the device of the row the COM number com (0: none), taken from any other device that had it.
    void setPortCom(int row, int com);
    // Why the port map cannot be saved (a COM number given twice); empty when it can.
    QString portProblem() const;

    // Writes what was changed into config.ini (one section at a time, its encoding, line ends and
    // other keys kept) and the typed secrets into the netrc file; the terminal takes it from the
    // settings' announcement.
    SaveOutcome save();
    bool isChanged() const;

    // The settings as they are in the window, before the save.
    const ConfigValues& draft() const { return m_draft; }
    // The account the check logs in with: the window's values, the typed password or else the
    // netrc's. The folder it lists: the site's under "/wash/", or "/wash" without a valid site.
    AccountLookup checkAccount() const;
    FtpOptions checkOptions() const;
    QString checkFolder() const;
    // What a check's outcome means, in words for the owner (the outcomes' table).
    QString checkText(const FtpFileResult& result) const;
    OutcomeContext checkContext() const;
    static QString accountProblemText(const AccountLookup& lookup);

    // The test message can go: the terminal's alerts are there and a channel is set in the window.
    bool canTestAlerts() const {
        return m_alerts != nullptr && (m_draft.mail().isSet() || m_draft.telegram().isSet());
    }
    // Sends the test message with the values as they are in the window; done gets every channel's
    // answer in words, once.
    void testAlerts(std::function<void(const QString& answer)> done);

Q_SIGNALS:
    void changed();

private:
    Settings& m_settings;
    AlertCenter* m_alerts = nullptr;
    QString m_netrc;
    ConfigValues m_stored; // as read when the window opened, or last saved
    ConfigValues m_draft;
    QMap<SecretKind, QString> m_secrets;
    QList<PortRow> m_ports;
    QList<int> m_storedComs;
};
