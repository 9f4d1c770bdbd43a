// Netrc reading: the one place a secret is taken from.
#include "publish/secrets.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

namespace {

// Splits one line into tokens: blanks separate, double quotes group, a backslash in quotes escapes.
QStringList lineTokens(const QByteArray& line) {
    // Tracks two flags. quoted means the parser is inside double quotes. inToken means a token has
    // begun, even an empty one. A quote opens only at the start of a token, so in ab"c it is a
    // literal character. A closing quote does not end the token: "ab"cd gives abcd. An empty ""
    // gives an empty token, and a quote left unclosed runs to the end of the line.
    QStringList out;
    QByteArray token;
    bool inToken = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            // Only \n, \r and \t are translated. Any other escaped character is taken as it is, so
            // \" gives a quote. A backslash as the last character of the line is kept literally.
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
        // Newline is absent from the blanks because the caller has already split the text into
        // lines.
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

struct Entry {
    // Marks the "default" entry, which has no machine name and is consulted only when no machine
    // entry fits.
    bool isDefault = false;
    QString machine;
    QString login;
    QString password;
};

} // namespace

// The want state carries over from one line to the next, so "machine" and its name may sit on
// different lines. Login and password attach to the most recent entry and are dropped when no
// entry has started yet. The value after "account" is read and discarded, and unknown keywords are
// ignored. Lookup runs in two passes: machine entries in file order, first fit wins, then default
// entries.
std::optional<NetrcEntry> netrcLookup(const QByteArray& text, const QString& host, const QString& login) {
    enum class Want { Keyword, Machine, Login, Password, Account, MacroName };
    QList<Entry> entries;
    Want want = Want::Keyword;
    bool inMacro = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (inMacro) {
            // A blank line ends the macro body, and that blank line is itself skipped.
            if (line.trimmed().isEmpty())
                inMacro = false;
            continue;
        }
        // Only a line whose first non-blank character is '#' is a comment. A '#' later in a line
        // stays part of a token.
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
        // An empty requested login matches every entry, and an entry without a login matches every
        // requested login. With host "Example.org" and login "bob", an entry for example.org with
        // login alice is skipped and a later one with bob is returned.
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
    // A missing file returns the default-constructed result without touching any other state.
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
