// "Настройки": the settings window over SettingsModel, and the launcher that opens it from the main
// window and, once, by itself at a first start.
#pragma once

#include "publish/server_certificate.h"
#include "window/settings_model.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <memory>

class AccountCheck;
class CertificateFetch;
class Form2;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;
class Terminal;

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(Terminal& terminal, const QList<SerialDevice>& devices, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsModel& model() { return *m_model; }

    // The buttons' work, also for the tests.
    void save();
    void check();
    // "Доверять этому сертификату" / "Доверять этому ключу": what the last check showed is kept for
    // the account, and the check runs again.
    void trustShown();
    // "Создать ключ": an Ed25519 key pair made by ssh-keygen in the user's data folder, its private
    // half the account's key file; the public line shown to be copied into the hosting panel.
    void makeKey();
    void sendTestMessage();
    // "Закрыть", Esc and the window's close: with unsaved changes it asks first (save / drop / stay).
    void reject() override;

Q_SIGNALS:
    // The settings were saved and the terminal has taken what it can.
    void saved();
    // A check of the account ended; its outcome is in the window.
    void checked();
    void testMessageAnswered();
    // The certificate a check met was fetched and is shown (or why it could not be).
    void certificateShown();
    // makeKey() ended; the key file field holds the new key, or the page says why not.
    void keyMade();

private:
    QWidget* buildObjectPage();
    QWidget* buildPublishingPage();
    QWidget* buildPortsPage();
    QWidget* buildAlertsPage();
    QLineEdit* lineEdit(Setting s, const QString& name, const QString& placeholder = QString());
    QWidget* choice(Setting s, const QString& name, const QList<std::pair<QString, QString>>& entries);
    QWidget* secretEdit(SettingsModel::SecretKind kind, const QString& name);
    // startIn: the folder the file dialog opens in when the field is empty; hidden: it shows hidden files.
    QWidget* fileField(QLineEdit* edit, const QString& title, const QString& startIn = QString(),
                       bool hidden = false);
    QLabel* problemLabel(Setting s);
    // The field with its problem's note below it.
    QWidget* noted(QWidget* field, Setting s);
    void refresh();
    void enableKeepingFocus(QPushButton* button, bool enabled);
    // What the check's outcome depends on, as it is now: a result for other values is cleared.
    QString checkInputs() const;
    // After a check: what the server showed that the owner may trust, or why not.
    void offerTrust(const FtpFileResult& result);
    void hideTrust();
    // Taller when the texts need it, never wider: the buttons stay where they are.
    void fitHeight();
    // Sets a field as if typed.
    void setField(Setting s, const QString& name, const QString& value);

    Terminal& m_terminal;
    std::unique_ptr<SettingsModel> m_model;
    std::unique_ptr<AccountCheck> m_check;
    std::unique_ptr<CertificateFetch> m_fetch;
    QLabel* m_trustDetails = nullptr;
    QLabel* m_keyNote = nullptr;
    QLineEdit* m_publicKey = nullptr;
    QPushButton* m_copyKey = nullptr;
    QPushButton* m_makeKey = nullptr;
    QPushButton* m_trustButton = nullptr;
    ServerCertificate m_shownCertificate; // fetched after the check, while it may be trusted
    QString m_shownHostKey;               // the unknown host key the check met
    QHash<Setting, QLabel*> m_problems;
    QHash<Setting, QLineEdit*> m_placeholders; // fields that show the default the program takes
    QHash<int, QLabel*> m_secretStates;        // by SecretKind
    QHash<int, QLineEdit*> m_secretEdits;
    QTableWidget* m_ports = nullptr;
    QLabel* m_portProblem = nullptr;
    QLabel* m_checkResult = nullptr;
    QPushButton* m_checkButton = nullptr;
    QString m_checkedInputs; // checkInputs() of the check shown or running
    QFormLayout* m_publishing = nullptr;
    QList<QWidget*> m_ftpOnly;                 // fields of the publishing page that plain FTP and FTPS use
    QList<QWidget*> m_sftpOnly;                // and those that SFTP uses
    QHash<int, QPushButton*> m_secretRemovers; // by SecretKind
    QLabel* m_pagesAddress = nullptr;
    bool m_testRunning = false;
    QLabel* m_testResult = nullptr;
    QPushButton* m_testButton = nullptr;
    QLabel* m_saveResult = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QTabWidget* m_tabs = nullptr;
};

class SettingsLauncher : public QObject {
    Q_OBJECT
public:
    // Opens the window when the main window asks for it (its settings button).
    SettingsLauncher(Terminal& terminal, Form2& form, QObject* parent = nullptr);
    ~SettingsLauncher() override;

    // Opens the window, or raises the one that is open.
    void open();
    // After start-up: with nothing set (no site, no saved port) the window opens by itself, once
    // for this user; never again once it did, or once something is set.
    void offerAtFirstStart();
    SettingsWindow* window() const { return m_window; }
    // Where the serial devices come from (the tests give a pseudo-terminal).
    void setDeviceLister(std::function<QList<SerialDevice>()> lister) { m_devices = std::move(lister); }

Q_SIGNALS:
    void opened(SettingsWindow* window);

private:
    Terminal& m_terminal;
    Form2& m_form;
    QPointer<SettingsWindow> m_window;
    std::function<QList<SerialDevice>()> m_devices;
};
