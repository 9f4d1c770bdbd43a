// The program folder: where config.ini, stat.ini, LOG/, ErrorLog.txt and the pages live.
#pragma once

#include <QString>

// The folder that holds the executable when it is writable and not a system folder of programs,
// otherwise the per-user data folder (created when missing).
QString resolveProgramFolder();
// The same rule for an executable in the given folder.
QString resolveProgramFolder(const QString& exeFolder);

// Whether the folder is one where installed programs live (/usr/bin, /usr/local/bin, /bin, the
// build's configured bindir): such a folder is shared by every user and is never a program folder,
// even when the user (root) may write to it.
bool isSystemProgramFolder(const QString& folder);

// Joins the program folder and a relative name with the platform's separator rules of Qt ("/").
QString inFolder(const QString& folder, const QString& name);
