// "Настройки": the settings window over SettingsModel, and the launcher that opens it from the main
// window and, once, by itself at a first start.
#pragma once

#include "window/settings_model.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <memory>

class AccountCheck;
class Form2;
class QLabel;
class QLineEdit;
class QPushButton;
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
    void sendTestMessage();

Q_SIGNALS:
    // The settings were saved and the terminal has taken what it can.
    void saved();
    // A check of the account ended; its outcome is in the window.
    void checked();
    void testMessageAnswered();

private:
    QWidget* buildObjectPage();
    QWidget* buildPublishingPage();
    QWidget* buildPortsPage();
    QWidget* buildAlertsPage();
    QLineEdit* lineEdit(Setting s, const QString& name, const QString& placeholder = QString());
    QWidget* choice(Setting s, const QString& name, const QList<std::pair<QString, QString>>& entries);
    QWidget* secretEdit(SettingsModel::SecretKind kind, const QString& name);
    QWidget* fileField(QLineEdit* edit, const QString& title);
    QLabel* problemLabel(Setting s);
    void refresh();

    Terminal& m_terminal;
    std::unique_ptr<SettingsModel> m_model;
    std::unique_ptr<AccountCheck> m_check;
    QHash<Setting, QLabel*> m_problems;
    QHash<int, QLabel*> m_secretStates; // by SecretKind
    QHash<int, QLineEdit*> m_secretEdits;
    QTableWidget* m_ports = nullptr;
    QLabel* m_portProblem = nullptr;
    QLabel* m_checkResult = nullptr;
    QPushButton* m_checkButton = nullptr;
    QLabel* m_testResult = nullptr;
    QPushButton* m_testButton = nullptr;
    QLabel* m_saveResult = nullptr;
    QPushButton* m_saveButton = nullptr;
};

class AlertCenter;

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
    // The alerts' test message and whether the alerts take their settings at once (see SettingsModel).
    void setAlertTest(SettingsModel::AlertTest test) { m_alertTest = std::move(test); }
    void setAlertsLive(bool live) { m_alertsLive = live; }
    // The running terminal's alerts: they read their settings as they send, and the test button
    // sends their test message on the channels as the window sets them.
    void useAlerts(AlertCenter& alerts);

Q_SIGNALS:
    void opened(SettingsWindow* window);

private:
    Terminal& m_terminal;
    Form2& m_form;
    QPointer<SettingsWindow> m_window;
    std::function<QList<SerialDevice>()> m_devices;
    SettingsModel::AlertTest m_alertTest;
    bool m_alertsLive = false;
};
