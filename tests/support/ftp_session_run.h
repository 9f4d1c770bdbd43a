// One FtpSession run to its end, with what it told on the way: each file's result, the rename mode it
// learned and whether it finished once, after the last file. The FTP and SFTP tests share it.
#pragma once

#include "publish/ftp_session.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

Q_DECLARE_METATYPE(FtpFailure)

// Names in QCOMPARE's messages instead of numbers.
inline char* toString(FtpFailure failure) {
    return qstrdup(qPrintable(ftpFailureName(failure)));
}

struct FtpOutcome {
    QList<FtpFileResult> results;
    QList<FtpRenameMode> learned;
    int finished = 0;
    bool finishedAfterLastResult = false;

    QString failures() const {
        QStringList out;
        for (const FtpFileResult& r : results)
            out << ftpFailureName(r.failure) + u'(' + r.detail + u')';
        return out.join(QStringLiteral(", "));
    }
};

inline FtpOutcome runFtpSession(const FtpAccount& account, const FtpOptions& options,
                                const QList<FtpFile>& files) {
    FtpSession session(account, options);
    FtpOutcome out;
    QObject::connect(&session, &FtpSession::fileFinished, &session,
                     [&out](const FtpFileResult& r) { out.results << r; });
    QObject::connect(&session, &FtpSession::renameModeLearned, &session,
                     [&out](FtpRenameMode mode) { out.learned << mode; });
    QObject::connect(&session, &FtpSession::finished, &session, [&] {
        ++out.finished;
        out.finishedAfterLastResult = out.results.size() == files.size() && !session.isRunning();
    });
    // An event loop of its own, not QTest::qWaitFor: that one sleeps 10 ms between its looks, which
    // would stretch every server reply.
    QEventLoop loop;
    QObject::connect(&session, &FtpSession::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    session.start(files);
    loop.exec();
    if (out.finished == 0)
        qWarning("the session did not finish");
    return out;
}
