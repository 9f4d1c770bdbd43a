// `washterm --check`: the publishing account's check as the settings window's check button runs it,
// with the saved settings of the program folder, and on request the alerts' test message; every
// outcome printed in the owner's words. It trusts nothing and saves nothing: the test message goes
// through an alert center of its own over a throwaway folder, never the terminal's outbox.
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class AccountCheck;
class AlertCenter;
class CertificateFetch;
class EventJournal;
class Settings;

class PublishingCheck : public QObject {
    Q_OBJECT
public:
    // print: one line of the outcome at a time.
    PublishingCheck(QString programFolder, bool sendTest, std::function<void(const QString&)> print,
                    QObject* parent = nullptr);
    ~PublishingCheck() override;

    // Returns at once; finished() follows once every part has its answer.
    void start();

Q_SIGNALS:
    // exitCode 0: every part passed; 1: something did not.
    void finished(int exitCode);

private:
    void partDone(bool passed);

    QString m_folder;
    bool m_sendTest = false;
    std::function<void(const QString&)> m_print;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AccountCheck> m_check;
    std::unique_ptr<CertificateFetch> m_fetch;
    QTemporaryDir m_scratch;
    std::unique_ptr<EventJournal> m_journal;
    std::unique_ptr<AlertCenter> m_alerts;
    int m_outstanding = 0;
    bool m_allPassed = true;
};
