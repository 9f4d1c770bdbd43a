// ErrHandler and Err_Handl: report an error in a message box when asked, and always append a
// record to ErrorLog.txt in the program folder.
#pragma once

#include <QDateTime>
#include <QHash>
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

    // How a step that runs again and again went (a file written at every poll): each failure is
    // recorded as record() does, and the first success after failures records that the fault is
    // over. A lasting fault is news twice, when it begins and when it ends (`recorded`), however
    // often it repeats in between. A step is its module, its procedure and the subject it works on
    // (a page's name, when one procedure writes several files).
    void recordOutcome(bool ok, const QString& module, const QString& proc, const QString& description,
                       const QString& subject = QString());
    // Whether the step is failing now.
    bool failing(const QString& module, const QString& proc, const QString& subject = QString()) const;

    QString path() const;
    QString oldPath() const;
    void setMessageBox(MessageBox showMessage) { m_show = std::move(showMessage); }

    // The message box's title and text for the given arguments.
    static QString messageTitle();
    static QString messageText(const QString& number, const QString& description, const QString& module,
                               const QString& proc);

Q_SIGNALS:
    // News from the log, for the event journal: every record of record(), and of a lasting fault
    // (recordOutcome) the first failure and the end, not the repeats. Emitted even when the file
    // itself cannot be written, so the journal still hears of it.
    void recorded(const QString& module, const QString& proc, const QString& description);

private:
    void report(bool display, const QString& number, const QString& description, const QString& module,
                const QString& proc, bool withProcAndVersion);

    // Writes a record of record()'s form; false when the file refused it.
    bool writeRecord(const QString& module, const QString& proc, const QString& description);

    struct Fault {
        QDateTime since;
        QString description; // of the first failure
        qint64 repeats = 0;
    };
    static QString faultKey(const QString& module, const QString& proc, const QString& subject);

    QString m_folder;
    MessageBox m_show;
    std::function<QDateTime()> m_now;
    QHash<QString, Fault> m_faults;
};
