// Runs Debian's Python on a short script, for tests that read our files back with Python's own
// readers (csv, json, jsonschema) rather than with the code that wrote them.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct PythonRun {
    bool finished = false; // ran to the end with exit code 0
    QByteArray out;
    QByteArray err;
};

// The script gets args as sys.argv[1:] and input on its standard input.
inline PythonRun runPython(const QString& script, const QStringList& args = {},
                           const QByteArray& input = {}) {
    QProcess p;
    // Debian's interpreter: the one on PATH may lack the distribution's modules.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    PythonRun run;
    if (!p.waitForStarted(10000))
        return run;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    run.finished = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return run;
}
