// The program folder: where config.ini, stat.ini, LOG/, ErrorLog.txt and the pages live.
#pragma once

#include <QString>

// The folder that holds the executable when it is writable, otherwise the per-user data folder
// (created when missing).
QString resolveProgramFolder();

// Joins the program folder and a relative name with the platform's separator rules of Qt ("/").
QString inFolder(const QString& folder, const QString& name);
