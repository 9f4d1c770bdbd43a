// The error log: a message and one comma-separated record per error in ErrorLog.txt.
#include "reports/error_log.h"

#include "base/app_info.h"
#include "base/cp1251.h"
#include "base/program_folder.h"

#include <QFile>
#include <QFileInfo>

namespace {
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

void ErrorLog::record(const QString& module, const QString& proc, const QString& description) {
    // One record a line: a reason quoted from elsewhere must not break it.
    QString oneLine = description;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    try {
        Err_Handl(false, QString(), oneLine, module, proc);
    } catch (const ErrorLogWriteError&) {
        // Nowhere left to record it; the program carries on.
    }
}

QString ErrorLog::path() const {
    return inFolder(m_folder, QStringLiteral("ErrorLog.txt"));
}

QString ErrorLog::messageTitle() {
    return kAppTitle + QStringLiteral(" - ОШИБКА!");
}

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

void ErrorLog::ErrHandler(bool vblnDisplayError, const QString& vstrErrNumber,
                          const QString& vstrErrDescription, const QString& vstrModuleName,
                          const QString& vstrProcName) {
    report(vblnDisplayError, vstrErrNumber, vstrErrDescription, vstrModuleName, vstrProcName, false);
}

void ErrorLog::Err_Handl(bool vblnDisplayError, const QString& vstrErrNumber,
                         const QString& vstrErrDescription, const QString& vstrModuleName,
                         const QString& vstrProcName) {
    report(vblnDisplayError, vstrErrNumber, vstrErrDescription, vstrModuleName, vstrProcName, true);
}

void ErrorLog::report(bool display, const QString& number, const QString& description, const QString& module,
                      const QString& proc, bool withProcAndVersion) {
    if (display && m_show)
        m_show(messageTitle(), messageText(number, description, module, proc));

    QString record = u'#' + m_now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'#';
    record += u',' + quoted(number) + u',' + quoted(description) + u',' + quoted(module);
    if (withProcAndVersion)
        record += u',' + quoted(proc) + u',' + quoted(kAppTitle + QStringLiteral(" v") + kAppVersion);
    record += QStringLiteral("\r\n");

    // Bounded: a log that reached its size starts again, the previous one kept beside it.
    if (QFileInfo(path()).size() >= kMaxBytes) {
        QFile::remove(oldPath());
        QFile::rename(path(), oldPath());
    }
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw ErrorLogWriteError("ErrorLog.txt cannot be opened: " + file.errorString().toStdString());
    const QByteArray bytes = cp1251::encode(record);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw ErrorLogWriteError("ErrorLog.txt cannot be written: " + file.errorString().toStdString());
    Q_EMIT recorded(module, proc, description);
}
