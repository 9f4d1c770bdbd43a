// Remote paths, commands and URLs.
#include "publish/ftp_remote_path.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace {

// Other_Control is the Unicode category Cc: U+0000 to U+001F, U+007F and U+0080 to U+009F.
bool isControl(QChar c) {
    return c.category() == QChar::Other_Control;
}

} // namespace

bool hasControlCharacter(const QString& s) {
    return std::any_of(s.begin(), s.end(), isControl);
}

// Text without a control character comes back unchanged; otherwise each one becomes "\x" and two
// uppercase hex digits, so a line feed becomes "\x0A" and U+0085 becomes "\x85".
QString withControlsShown(const QString& text) {
    if (!hasControlCharacter(text))
        return text;
    QString out;
    for (QChar c : text) {
        if (isControl(c))
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

bool isPlainName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !hasControlCharacter(name);
}

// Empty parts from doubled slashes are dropped, so "/a.html" gives folder "/" (an empty join after
// the leading slash), while "/" and "/wash/" are refused because no file name is left.
bool splitRemotePath(const QString& path, QString* folder, QString* name) {
    if (!path.startsWith(u'/') || hasControlCharacter(path))
        return false;
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || path.endsWith(u'/'))
        return false;
    for (const QString& part : parts) {
        if (part == u"." || part == u"..")
            return false;
    }
    *name = parts.takeLast();
    *folder = u'/' + parts.join(u'/');
    return true;
}

// Folder "/" with name "a.html" gives "/a.html", not "//a.html".
QString joinedPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// The path goes out as UTF-8 without quoting, and nothing here checks it for line breaks.
QByteArray ftpCommand(const char* verb, const QString& path) {
    return QByteArray(verb) + ' ' + path.toUtf8();
}

// Backslashes are doubled before quotes are escaped; the other order would double the backslash
// just added before each quote. For example, a"b becomes "a\"b".
QByteArray sftpQuotedPath(const QString& path) {
    QByteArray p = path.toUtf8();
    p.replace('\\', "\\\\");
    p.replace('"', "\\\"");
    return '"' + p + '"';
}

// In a libcurl quote command a leading "*" lets the transfer go on when that command fails.
QByteArray deleteCommand(bool sftp, const QString& path) {
    return sftp ? QByteArray("*rm " + sftpQuotedPath(path)) : ftpCommand("*DELE", path);
}

QByteArray serverUrl(bool sftp, const QString& host, int port) {
    QUrl base;
    base.setScheme(sftp ? QStringLiteral("sftp") : QStringLiteral("ftp"));
    base.setHost(host);
    base.setPort(port);
    return base.toEncoded();
}

QByteArray remoteUrl(const QByteArray& server, bool sftp, const QString& folder, const QString& name) {
    // "%2F" makes the path absolute on the server; curl then walks one CWD per folder, which is what
    // lets it create the missing ones.
    // An SFTP path after the host is absolute already.
    QByteArray url = server + (sftp ? "/" : "/%2F");
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            url += '/';
        url += QUrl::toPercentEncoding(parts[i]);
    }
    url += '/';
    if (!name.isEmpty())
        url += QUrl::toPercentEncoding(name);
    return url;
}
