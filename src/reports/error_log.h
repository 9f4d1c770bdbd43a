// ErrHandler and Err_Handl: report an error in a message box when asked, and always append a
// record to ErrorLog.txt in the program folder.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>

// Raised when ErrorLog.txt cannot be opened or written; the caller decides what follows.
class ErrorLogWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ErrorLog : public QObject {
    Q_OBJECT
public:
    // At this size the log moves to ErrorLog.old.txt (replacing an older one) and starts again.
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    // Shows a modal error box with the given title and message; the window supplies it.
    using MessageBox = std::function<void(const QString& title, const QString& message)>;

    ErrorLog(QString programFolder, MessageBox showMessage, std::function<QDateTime()> now,
             QObject* parent = nullptr);

    void ErrHandler(bool vblnDisplayError, const QString& vstrErrNumber, const QString& vstrErrDescription,
                    const QString& vstrModuleName, const QString& vstrProcName);
    void Err_Handl(bool vblnDisplayError, const QString& vstrErrNumber, const QString& vstrErrDescription,
                   const QString& vstrModuleName, const QString& vstrProcName);

    // A failure the program rides out: recorded (never shown), and a log that cannot be written
    // is not a failure of the caller's.
    void record(const QString& module, const QString& proc, const QString& description);

    QString path() const;
    QString oldPath() const;
    void setMessageBox(MessageBox showMessage) { m_show = std::move(showMessage); }

    // The message box's title and text for the given arguments.
    static QString messageTitle();
    static QString messageText(const QString& number, const QString& description, const QString& module,
                               const QString& proc);

Q_SIGNALS:
    // A record went into the log: its description, module and procedure.
    void recorded(const QString& module, const QString& proc, const QString& description);

private:
    void report(bool display, const QString& number, const QString& description, const QString& module,
                const QString& proc, bool withProcAndVersion);

    QString m_folder;
    MessageBox m_show;
    std::function<QDateTime()> m_now;
};
