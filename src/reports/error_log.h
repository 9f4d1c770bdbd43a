// ErrHandler and Err_Handl: report an error in a message box when asked, and always append a
// record to ErrorLog.txt in the program folder.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <stdexcept>

// Raised when ErrorLog.txt cannot be opened or written; the caller decides what follows.
class ErrorLogWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ErrorLog {
public:
    // Shows a modal error box with the given title and message; the window supplies it.
    using MessageBox = std::function<void(const QString& title, const QString& message)>;

    ErrorLog(QString programFolder, MessageBox showMessage, std::function<QDateTime()> now);

    void ErrHandler(bool vblnDisplayError, const QString& vstrErrNumber, const QString& vstrErrDescription,
                    const QString& vstrModuleName, const QString& vstrProcName);
    void Err_Handl(bool vblnDisplayError, const QString& vstrErrNumber, const QString& vstrErrDescription,
                   const QString& vstrModuleName, const QString& vstrProcName);

    QString path() const;
    void setMessageBox(MessageBox showMessage) { m_show = std::move(showMessage); }

    // The message box's title and text for the given arguments.
    static QString messageTitle();
    static QString messageText(const QString& number, const QString& description, const QString& module,
                               const QString& proc);

private:
    void report(bool display, const QString& number, const QString& description, const QString& module,
                const QString& proc, bool withProcAndVersion);

    QString m_folder;
    MessageBox m_show;
    std::function<QDateTime()> m_now;
};
