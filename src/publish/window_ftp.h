// FTP: the blocking client the current upload cycle calls on the window's thread, one logged-in
// session per instance, telling every outcome through status panel 1. It leaves with that cycle.
#pragma once

#include "ftp.h"
#include "window_model.h"

#include <QString>

class FTP {
public:
    // Logs in; a refused login or an unreachable host shows in panel 1 through ShowError, and the
    // instance then stays dead: every operation returns its empty result and writes nothing.
    FTP(WindowModel& model, const FtpAccount& account, const FtpTimeouts& timeouts = {});
    ~FTP();
    FTP(const FTP&) = delete;
    FTP& operator=(const FTP&) = delete;

    // 0 sent and sizes agree (or no session), 1 the upload failed, 2 sent but the sizes differ.
    // Panel 1 ends "Отправка завершена" for 0, "Ошибка. Файл не передан" for 1, untouched for 2.
    // Missing remote folders on the way are created.
    long PutRemoteFile(const QString& FLocal, const QString& FRemote);
    // The listed size of the last entry of a listing of FRemote; 0 with "Директория пустая" when the
    // listing is empty, with "Не найден файл" when it fails.
    long RemoteSizeOf(const QString& FRemote);
    // The server's current directory; "" without a session, "0" after a failure.
    QString GetRemoteDir();
    // Changes the directory relative remote paths are taken from; a failure shows in panel 1.
    void SetRemoteDir(const QString& RemoteDir);
    // An error text in panel 1 quoting the server's last reply (or the client's own reason).
    void ShowError();

    bool isLoggedIn() const { return m_bInitialize; }
    QString curRemoteDir() const { return m_curRemoteDir; }

private:
    struct Request;
    bool perform(const Request& request);
    QByteArray urlFor(const QString& absolutePath, bool directory) const;
    QString absolutePath(const QString& path) const;
    void noteReply(const char* data, size_t size);
    QString scrubbed(QString text) const;

    struct Callbacks;
    friend struct Callbacks;

    WindowModel& m_model;
    bool m_bInitialize = false;
    QString m_curRemoteDir;
    void* m_curl = nullptr; // CURL*, kept out of the header so callers need no libcurl headers
    QByteArray m_base;      // ftp://host:port
    QString m_password;     // only to keep it out of every text this class writes
    QString m_workDir = QStringLiteral("/");
    QString m_lastReply; // the server's last reply line
    QString m_lastFailure;
    QByteArray m_listing;
    char m_errorBuffer[256] = {};
};
