// The error log: a message and one comma-separated record per error in ErrorLog.txt.
#include "reports/error_log.h"

#include "base/app_info.h"
#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "base/program_folder.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {
// Wraps a field in double quotes without doubling any quote inside it; report() uses it for every
// field after the time.
QString quoted(const QString& s) {
    return u'"' + s + u'"';
}
} // namespace

ErrorLog::ErrorLog(QString programFolder, MessageBox showMessage, std::function<QDateTime()> now,
                   QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)), m_show(std::move(showMessage)),
      m_now(std::move(now)) {}

QString ErrorLog::oldPath() const {
    return inFolder(m_folder, QStringLiteral("ErrorLog.old.txt"));
}

namespace {
// One record a line: a reason quoted from elsewhere must not break it.
QString oneLine(QString description) {
    // CR and LF each become one space, so "a\r\nb" turns into "a  b" with two spaces.
    return description.replace(u'\r', u' ').replace(u'\n', u' ');
}
} // namespace

// Emits recorded whether or not the write succeeded, since writeRecord's result is not looked at;
// the signal carries the one-line text.
void ErrorLog::record(const QString& module, const QString& proc, const QString& description) {
    const QString text = oneLine(description);
    writeRecord(module, proc, text);
    Q_EMIT recorded(module, proc, text);
}

// Always writes the six-field form with an empty number and never shows a message box; only
// ErrorLogWriteError is caught, so callers never see that exception.
bool ErrorLog::writeRecord(const QString& module, const QString& proc, const QString& description) {
    try {
        report(false, QString(), oneLine(description), module, proc, true);
        return true;
    } catch (const ErrorLogWriteError&) {
        // Nowhere left to record it; the program carries on.
        return false;
    }
}

// Joins the three parts with LF, so one module, procedure and subject name one entry of m_faults.
QString ErrorLog::faultKey(const QString& module, const QString& proc, const QString& subject) {
    return module + u'\n' + proc + u'\n' + subject;
}

bool ErrorLog::failing(const QString& module, const QString& proc, const QString& subject) const {
    return m_faults.contains(faultKey(module, proc, subject));
}

// Every failure is written to the file, but only the first of a run inserts a Fault and emits;
// later ones only count repeats.
void ErrorLog::recordOutcome(bool ok, const QString& module, const QString& proc, const QString& description,
                             const QString& subject) {
    const QString key = faultKey(module, proc, subject);
    const auto fault = m_faults.find(key);
    if (!ok) {
        writeRecord(module, proc, description);
        if (fault != m_faults.end()) {
            ++fault->repeats;
            return;
        }
        // The first failure's time and text are kept for the closing record; repeats starts at 0
        // because this failure opens the run and is not a repeat.
        m_faults.insert(key, Fault{m_now(), oneLine(description), 0});
        Q_EMIT recorded(module, proc, oneLine(description));
        return;
    }
    // A success with no open fault writes nothing and emits nothing.
    if (fault == m_faults.end())
        return;
    // Clamped at 0 so a clock set back between failure and success gives no negative duration; for
    // example, a first failure at 10:00:00, two more failures, then success at 10:00:30 gives 30
    // seconds and 2 repeats.
    const qint64 seconds = std::max<qint64>(0, fault->since.secsTo(m_now()));
    const QString end = QStringLiteral("Сбой устранён (длился %1 с, повторов %2): %3")
                            .arg(seconds)
                            .arg(fault->repeats)
                            .arg(fault->description);
    // Erased before record() so that failing() reports the step as sound from here on.
    m_faults.erase(fault);
    record(module, proc, end);
}

QString ErrorLog::path() const {
    return inFolder(m_folder, QStringLiteral("ErrorLog.txt"));
}

QString ErrorLog::messageTitle() {
    return kAppTitle + QStringLiteral(" - ОШИБКА!");
}

// The number line always appears, even when the number is empty; the other lines appear only when
// their text is not empty, and the procedure line has no trailing CR LF.
QString ErrorLog::messageText(const QString& number, const QString& description, const QString& module,
                              const QString& proc) {
    QString msg = QStringLiteral("Произошла ошибка: ") + number + QStringLiteral("\r\n");
    if (!description.isEmpty())
        msg += QStringLiteral("Описание: ") + description + QStringLiteral("\r\n");
    if (!module.isEmpty())
        msg += QStringLiteral("Модуль: ") + module + QStringLiteral("\r\n");
    if (!proc.isEmpty())
        msg += QStringLiteral("Функция: ") + proc;
    return msg;
}

// Writes the four-field record, without procedure and version.
void ErrorLog::ErrHandler(bool vblnDisplayError, const QString& vstrErrNumber,
                          const QString& vstrErrDescription, const QString& vstrModuleName,
                          const QString& vstrProcName) {
    // An ErrorLogWriteError from report() leaves this method before the emit, so recorded goes out
    // only after a written record.
    report(vblnDisplayError, vstrErrNumber, vstrErrDescription, vstrModuleName, vstrProcName, false);
    Q_EMIT recorded(vstrModuleName, vstrProcName, vstrErrDescription);
}

// Same as ErrHandler, but the record also carries the procedure and the program title with its
// version.
void ErrorLog::Err_Handl(bool vblnDisplayError, const QString& vstrErrNumber,
                         const QString& vstrErrDescription, const QString& vstrModuleName,
                         const QString& vstrProcName) {
    report(vblnDisplayError, vstrErrNumber, vstrErrDescription, vstrModuleName, vstrProcName, true);
    Q_EMIT recorded(vstrModuleName, vstrProcName, vstrErrDescription);
}

// The box is shown first, so the user sees the error even when the file write then throws.
void ErrorLog::report(bool display, const QString& number, const QString& description, const QString& module,
                      const QString& proc, bool withProcAndVersion) {
    if (display && m_show)
        m_show(messageTitle(), messageText(number, description, module, proc));

    // The time sits between # signs, then comma-separated quoted fields, e.g. #<time>#,"5","Disk
    // full","Main", followed in the long form by ,"Poll","<title> v<version>".
    QString record = u'#' + m_now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'#';
    record += u',' + quoted(number) + u',' + quoted(description) + u',' + quoted(module);
    if (withProcAndVersion)
        record += u',' + quoted(proc) + u',' + quoted(kAppTitle + QStringLiteral(" v") + kAppVersion);
    record += QStringLiteral("\r\n");

    // Bounded: a log that reached its size starts again, the previous one kept beside it.
    if (QFileInfo(path()).size() >= kMaxBytes) {
        // A missing log has size 0 and is never rotated; the old file is removed first so the
        // rename has a free name, which drops any older history.
        QFile::remove(oldPath());
        QFile::rename(path(), oldPath());
    }
    // Opened for each record and closed on return, so after a rotation this creates a new empty
    // log.
    QFile file(path());
    // Unbuffered and whole: on a full disk a record is missing, never half there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw ErrorLogWriteError("ErrorLog.txt cannot be opened: " + file.errorString().toStdString());
    // The settings window's sign (⚙) is not in the file's code page: left out, not written as "?".
    if (!appendWhole(file, cp1251::encode(record.replace(QStringLiteral("⚙ "), QString()))))
        throw ErrorLogWriteError("ErrorLog.txt cannot be written: " + file.errorString().toStdString());
}
