// Netrc reading and writing: the one place a secret is taken from or stored.
#include "net/secrets.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// Splits one line into tokens: blanks separate, double quotes group, a backslash in quotes escapes.
QStringList lineTokens(const QByteArray& line) {
    QStringList out;
    QByteArray token;
    bool inToken = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                token += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
            } else if (ch == '"') {
                quoted = false;
            } else {
                token += ch;
            }
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
            if (inToken)
                out << QString::fromUtf8(token);
            token.clear();
            inToken = false;
        } else if (ch == '"' && !inToken) {
            quoted = true;
            inToken = true;
        } else {
            token += ch;
            inToken = true;
        }
    }
    if (inToken)
        out << QString::fromUtf8(token);
    return out;
}

// The tokens of netrc text with their place in it, by the same rules as lineTokens and the reader
// below: "#" comment lines and macro bodies give none.
struct PlacedToken {
    qsizetype start = 0;
    qsizetype end = 0;
    QString text;
};

QList<PlacedToken> placedTokens(const QByteArray& text) {
    QList<PlacedToken> out;
    bool inMacro = false;
    bool wantMacroName = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype lineEnd = text.indexOf('\n', pos);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QByteArray line = text.mid(pos, lineEnd - pos);
        const qsizetype lineStart = pos;
        pos = lineEnd + 1;
        if (inMacro) {
            if (line.trimmed().isEmpty())
                inMacro = false;
            continue;
        }
        if (line.trimmed().startsWith('#'))
            continue;
        qsizetype i = 0;
        while (i < line.size()) {
            const char ch = line[i];
            if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
                ++i;
                continue;
            }
            const qsizetype start = i;
            bool quoted = false;
            while (i < line.size()) {
                const char c = line[i];
                if (quoted) {
                    if (c == '\\' && i + 1 < line.size())
                        ++i;
                    else if (c == '"')
                        quoted = false;
                } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                    break;
                } else if (c == '"' && i == start) {
                    quoted = true;
                }
                ++i;
            }
            const QStringList parsed = lineTokens(line.mid(start, i - start));
            out.append({lineStart + start, lineStart + i, parsed.value(0)});
            if (wantMacroName) {
                wantMacroName = false;
                inMacro = true;
                break; // the rest of the macdef line belongs to the macro
            }
            if (out.last().text == u"macdef")
                wantMacroName = true;
        }
    }
    return out;
}

QByteArray netrcToken(const QString& value) {
    const bool plain = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
        return c.isSpace() || c == u'"' || c == u'\\' || c == u'#';
    });
    if (plain)
        return value.toUtf8();
    QByteArray out("\"");
    for (const char c : value.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '\n' ? QByteArray("\\n") : c == '\r' ? QByteArray("\\r") : QByteArray(1, c);
    }
    return out + '"';
}

struct Entry {
    bool isDefault = false;
    QString machine;
    QString login;
    QString password;
};

} // namespace

std::optional<NetrcEntry> netrcLookup(const QByteArray& text, const QString& host, const QString& login) {
    enum class Want { Keyword, Machine, Login, Password, Account, MacroName };
    QList<Entry> entries;
    Want want = Want::Keyword;
    bool inMacro = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (inMacro) {
            if (line.trimmed().isEmpty())
                inMacro = false;
            continue;
        }
        if (line.trimmed().startsWith('#'))
            continue;
        for (const QString& token : lineTokens(line)) {
            switch (want) {
            case Want::Keyword:
                if (token == u"machine") {
                    want = Want::Machine;
                } else if (token == u"default") {
                    entries.append(Entry{true, {}, {}, {}});
                } else if (token == u"login") {
                    want = Want::Login;
                } else if (token == u"password") {
                    want = Want::Password;
                } else if (token == u"account") {
                    want = Want::Account;
                } else if (token == u"macdef") {
                    want = Want::MacroName;
                }
                break;
            case Want::Machine:
                entries.append(Entry{false, token, {}, {}});
                want = Want::Keyword;
                break;
            case Want::Login:
                if (!entries.isEmpty())
                    entries.last().login = token;
                want = Want::Keyword;
                break;
            case Want::Password:
                if (!entries.isEmpty())
                    entries.last().password = token;
                want = Want::Keyword;
                break;
            case Want::Account:
                want = Want::Keyword;
                break;
            case Want::MacroName:
                want = Want::Keyword;
                inMacro = true;
                break;
            }
            if (inMacro)
                break; // the rest of the macdef line belongs to the macro
        }
    }
    const auto fits = [&](const Entry& e) {
        return login.isEmpty() || e.login.isEmpty() || e.login == login;
    };
    for (const Entry& e : entries) {
        if (!e.isDefault && e.machine.compare(host, Qt::CaseInsensitive) == 0 && fits(e))
            return NetrcEntry{e.login, e.password};
    }
    for (const Entry& e : entries) {
        if (e.isDefault && fits(e))
            return NetrcEntry{e.login, e.password};
    }
    return std::nullopt;
}

QString netrcPath() {
#ifdef Q_OS_WIN
    return QDir::homePath() + QStringLiteral("/_netrc");
#else
    return QDir::homePath() + QStringLiteral("/.netrc");
#endif
}

Secret readSecret(const QString& host, const QString& login, const QString& path) {
    Secret result;
    QFile file(path);
    if (!file.exists())
        return result;
#ifndef Q_OS_WIN
    // A password others can read is no longer a secret; using it would hide the leak.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        result.status = SecretStatus::Exposed;
        return result;
    }
#endif
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = SecretStatus::Unreadable;
        return result;
    }
    QByteArray text = file.readAll();
    const std::optional<NetrcEntry> entry = netrcLookup(text, host, login);
    text.fill('\0'); // the other entries' secrets do not stay in freed memory
    if (!entry) {
        result.status = SecretStatus::NoEntry;
        return result;
    }
    result.status = SecretStatus::Found;
    result.login = entry->login;
    result.secret = entry->password;
    return result;
}

QByteArray netrcWithSecret(const QByteArray& text, const QString& host, const QString& login,
                           const QString& secret) {
    // The entries as the reader sees them: where each begins and ends (its first and last token).
    struct Placed {
        bool isDefault = false;
        QString machine;
        QString login;
        qsizetype start = 0;
        qsizetype end = 0;
    };
    QList<Placed> entries;
    const QList<PlacedToken> tokens = placedTokens(text);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens[i].text;
        if (t == u"machine" || t == u"default") {
            Placed e;
            e.isDefault = t == u"default";
            e.start = tokens[i].start;
            e.end = tokens[i].end;
            if (!e.isDefault && i + 1 < tokens.size()) {
                e.machine = tokens[++i].text;
                e.end = tokens[i].end;
            }
            entries.append(e);
        } else if (t == u"macdef") {
            // A macro ends the entry before it; its name is the last token it has.
            if (i + 1 < tokens.size())
                ++i;
        } else if ((t == u"login" || t == u"password" || t == u"account") && i + 1 < tokens.size()) {
            ++i;
            if (!entries.isEmpty()) {
                if (t == u"login")
                    entries.last().login = tokens[i].text;
                entries.last().end = tokens[i].end;
            }
        }
    }
    QByteArray entry = "machine " + netrcToken(host);
    if (!login.isEmpty())
        entry += " login " + netrcToken(login);
    entry += " password " + netrcToken(secret);

    for (const Placed& e : entries) {
        const bool fits = login.isEmpty() || e.login.isEmpty() || e.login == login;
        if (!e.isDefault && e.machine.compare(host, Qt::CaseInsensitive) == 0 && fits) {
            QByteArray out = text;
            // The entry's own login stays when none is given, so the reader still finds it by it.
            if (login.isEmpty() && !e.login.isEmpty())
                entry = "machine " + netrcToken(host) + " login " + netrcToken(e.login) + " password " +
                        netrcToken(secret);
            return out.replace(e.start, e.end - e.start, entry);
        }
    }
    for (const Placed& e : entries) {
        if (e.isDefault) {
            QByteArray out = text;
            return out.insert(e.start, entry + '\n');
        }
    }
    QByteArray out = text;
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    return out + entry + '\n';
}

bool storeSecret(const QString& host, const QString& login, const QString& secret, const QString& path) {
    QByteArray text;
    QFile current(path);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly))
            return false;
        text = current.readAll();
        current.close();
    }
    QByteArray updated = netrcWithSecret(text, host, login, secret);
    text.fill('\0');
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
#ifndef Q_OS_WIN
    // Owner only before a byte is written, whatever the old file's mode or the umask.
    ok = ok && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0;
#endif
    ok = ok && file.write(updated) == updated.size();
    updated.fill('\0');
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
