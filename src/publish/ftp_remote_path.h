// Remote paths as a session sends them: split and checked where they are read, joined, and put into
// FTP commands, SFTP quote commands and URLs.
#pragma once

#include <QByteArray>
#include <QString>

// Whether text holds a control character (C0, DEL or C1): a line break would end the command it is
// sent in and start another; the others have no business in a path or a login either.
bool hasControlCharacter(const QString& text);

// text with every control character written as "\xHH", so that a refused value or a server's reply
// can be quoted in a log line, a journal field or a message without breaking it.
QString withControlsShown(const QString& text);

// Whether a name from a folder's listing may be joined to the folder: not empty, no control
// character, no folder separator ('/' or '\'), not "." or "..".
bool isPlainName(const QString& name);

// "/wash//site1/wash.html" -> folder "/wash/site1", name "wash.html". False for a path that is not
// absolute, names no file, climbs with "." or "..", or holds control characters.
bool splitRemotePath(const QString& path, QString* folder, QString* name);

QString joinedPath(const QString& folder, const QString& name);

// One command for the control connection ("RNFR /wash/site1/.wash.html.tmp-..."); the path in it has
// been checked for line breaks.
QByteArray ftpCommand(const char* verb, const QString& path);

// An SFTP quote command's path argument: double-quoted, its quotes and backslashes escaped.
QByteArray sftpQuotedPath(const QString& path);

// Deletes a file, where a file that is not there is no failure ("*").
QByteArray deleteCommand(bool sftp, const QString& path);

// "ftp://host:port" or "sftp://host:port".
QByteArray serverUrl(bool sftp, const QString& host, int port);

// The URL of name in the absolute folder (the folder itself when name is empty), after serverUrl.
QByteArray remoteUrl(const QByteArray& server, bool sftp, const QString& folder, const QString& name);
