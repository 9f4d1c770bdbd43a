// The upload cycle: Timer1's countdown to the next poll, the page build and upload after it, and
// the upload itself (upoads), one FTP login per page.
#pragma once

#include "settings.h"
#include "timers.h"
#include "window_ftp.h"
#include "window_model.h"

#include <QObject>
#include <QString>
#include <functional>

class UploadCycle : public QObject {
    Q_OBJECT
public:
    // poll runs the poll command; formates writes the three pages into programFolder.
    UploadCycle(WindowModel& model, Timers& timers, Settings& settings, std::function<void()> poll,
                std::function<void()> formates, QString programFolder, QObject* parent = nullptr);

    // Timer1's timeout.
    void tick();
    // Sends the three pages formates last wrote to "/wash/" + site identifier + "/".
    void upoads();
    // SENDS_FTP's click: build, then send, whatever the site identifier.
    void sendsFtpClick();

    // The seconds counter: ticks since the last poll. The clock synchronisation resets it.
    void resetSeconds() { m_seconds = 0; }
    int seconds() const { return m_seconds; }
    void setSeconds(int s) { m_seconds = s; }

    // The update period in seconds as the next tick takes it from Combo4: a text that is not a
    // positive number counts as 1 minute.
    int periodSeconds() const;

    int sentFiles() const { return m_sentFiles; }
    void setFtpTimeouts(const FtpTimeouts& t) { m_timeouts = t; }

private:
    WindowModel& m_model;
    Timers& m_timers;
    Settings& m_settings;
    std::function<void()> m_poll;
    std::function<void()> m_formates;
    QString m_folder;
    FtpTimeouts m_timeouts;
    int m_seconds = 0;
    int m_sentFiles = 0;
    int m_waits = 0;
};
