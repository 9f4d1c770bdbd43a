// Netrc reading and writing: the one place a secret is taken from or stored. The reader and the writer
// stand on one parser, so the entry the writer rewrites is the one the reader takes, and the writer
// knows each entry's bytes.
#include "net/secrets.h"

#include "base/settings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <array>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

struct Token {
    qsizetype start = 0; // bytes of the text it stands on, quotation marks included
    qsizetype end = 0;
    QString text;
};

// One line's tokens: blanks separate, a double quotation mark at a token's start opens a quoted part
// (up to the next unescaped one, or the line's end) in which blanks belong to the token and a
// backslash escapes the next character.
void lineTokens(const QByteArray& text, qsizetype from, qsizetype to, QList<Token>& out) {
    qsizetype i = from;
    while (i < to) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        QByteArray token;
        bool quoted = false;
        for (; i < to; ++i) {
            const char c = text[i];
            if (quoted) {
                if (c == '\\' && i + 1 < to) {
                    const char next = text[++i];
                    token += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    token += c;
                }
            } else if (isBlank(c)) {
                break;
            } else if (c == '"' && i == start) {
                quoted = true;
            } else {
                token += c;
            }
        }
        out.append({start, i, QString::fromUtf8(token)});
    }
}

using Entry = NetrcRecord;

struct Parsed {
    QList<Entry> entries;
    // Where the text ends: inside a macro's body (an empty line must end it before anything else can
    // be read), or after a keyword still waiting for its value (where that keyword begins; else -1).
    bool endsInMacro = false;
    qsizetype waitingKeyword = -1;
};

// The entries of netrc text. Tokens run over lines; a line whose first non-blank is "#" is a comment;
// "macdef NAME" skips the rest of its line and the following lines up to an empty one. A macro ends
// the entry before it: a "login" or "password" after it and before the next "machine" or "default"
// belongs to no entry.
Parsed parse(const QByteArray& text) {
    enum class Want { Keyword, Machine, Login, Password, Account, MacroName };
    Parsed p;
    Want want = Want::Keyword;
    bool inMacro = false;
    bool entryOpen = false;
    qsizetype keywordStart = 0; // of the keyword whose value comes next
    QList<Token> tokens;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype lineEnd = text.indexOf('\n', pos);
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype contentEnd = lineEnd;
        if (contentEnd > pos && text[contentEnd - 1] == '\r')
            --contentEnd;
        const QByteArray line = text.mid(pos, contentEnd - pos);
        const qsizetype lineStart = pos;
        pos = lineEnd + 1;
        if (inMacro) {
            if (line.trimmed().isEmpty())
                inMacro = false;
            continue;
        }
        if (line.trimmed().startsWith('#'))
            continue;
        tokens.clear();
        lineTokens(text, lineStart, contentEnd, tokens);
        for (const Token& t : std::as_const(tokens)) {
            switch (want) {
            case Want::Keyword:
                keywordStart = t.start;
                if (t.text == u"machine") {
                    want = Want::Machine;
                } else if (t.text == u"default") {
                    Entry e;
                    e.isDefault = true;
                    e.start = t.start;
                    e.end = t.end;
                    p.entries.append(e);
                    entryOpen = true;
                } else if (t.text == u"login") {
                    want = Want::Login;
                } else if (t.text == u"password") {
                    want = Want::Password;
                } else if (t.text == u"account") {
                    want = Want::Account;
                } else if (t.text == u"macdef") {
                    want = Want::MacroName;
                    entryOpen = false;
                }
                break;
            case Want::Machine: {
                Entry e;
                e.machine = t.text;
                e.start = keywordStart;
                e.end = t.end;
                p.entries.append(e);
                entryOpen = true;
                want = Want::Keyword;
                break;
            }
            case Want::Login:
            case Want::Password:
            case Want::Account:
                if (entryOpen) {
                    Entry& e = p.entries.last();
                    if (want == Want::Login) {
                        e.login = t.text;
                    } else if (want == Want::Password) {
                        e.password = t.text;
                    } else {
                        e.account = t.text;
                        e.hasAccount = true;
                    }
                    e.end = t.end;
                }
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
    p.endsInMacro = inMacro;
    if (want != Want::Keyword)
        p.waitingKeyword = keywordStart;
    return p;
}

bool fits(const Entry& e, const SecretKey& key) {
    if (key.takesLogin)
        return !key.othersLogins.contains(e.login);
    return e.login == key.login;
}

// The entry netrcLookup takes for key: the first "machine" entry of the host that fits, else the first
// "default" entry that fits; -1 for none.
qsizetype entryOf(const QList<Entry>& entries, const SecretKey& key) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!e.isDefault && e.machine.compare(key.host, Qt::CaseInsensitive) == 0 && fits(e, key))
            return i;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].isDefault && fits(entries[i], key))
            return i;
    }
    return -1;
}

// A value as one token that the parser reads back as it is: quoted when it is empty, is a keyword
// (another reader may take one for what it says), or holds a blank, a quotation mark, a backslash or
// "#"; inside quotes '"' and "\" are escaped and line breaks written as \n and \r.
QByteArray netrcToken(const QString& value) {
    static const std::array<QString, 6> keywords = {QStringLiteral("machine"), QStringLiteral("default"),
                                                    QStringLiteral("login"),   QStringLiteral("password"),
                                                    QStringLiteral("account"), QStringLiteral("macdef")};
    const QByteArray utf8 = value.toUtf8();
    const bool plain = !utf8.isEmpty() && std::none_of(utf8.begin(), utf8.end(), [](char c) {
        return isBlank(c) || c == '\n' || c == '"' || c == '\\' || c == '#';
    }) && std::find(keywords.begin(), keywords.end(), value) == keywords.end();
    if (plain)
        return utf8;
    QByteArray out("\"");
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out + '"';
}

// Whether a text survives UTF-8 and back: a lone surrogate half does not.
bool writable(const QString& text) {
    return QString::fromUtf8(text.toUtf8()) == text;
}

} // namespace

std::optional<SecretKey> secretKeyAmong(SecretService service, const QList<ServiceAccount>& accounts) {
    const auto own = std::find_if(accounts.cbegin(), accounts.cend(),
                                  [&](const ServiceAccount& a) { return a.service == service; });
    if (own == accounts.cend() || own->host.isEmpty())
        return std::nullopt;
    if (!own->login.isEmpty())
        return SecretKey::exact(own->host, own->login);

    QList<const ServiceAccount*> others;
    for (const ServiceAccount& a : accounts) {
        if (a.service != service && !a.host.isEmpty() && a.host.compare(own->host, Qt::CaseInsensitive) == 0)
            others.append(&a);
    }
    // Which of the host's services without a login takes the entry: the FTP account, else the mail,
    // else the bot.
    const auto rank = [](SecretService s) {
        return s == SecretService::Ftp ? 0 : s == SecretService::Mail ? 1 : 2;
    };
    bool taker = true;
    bool anotherWithout = false;
    for (const ServiceAccount* a : std::as_const(others)) {
        if (a->login.isEmpty()) {
            anotherWithout = true;
            if (rank(a->service) < rank(service))
                taker = false;
        }
    }
    if (taker) {
        SecretKey key;
        key.host = own->host;
        key.takesLogin = true;
        for (const ServiceAccount* a : std::as_const(others)) {
            if (!a->login.isEmpty() && !key.othersLogins.contains(a->login))
                key.othersLogins.append(a->login);
        }
        if (anotherWithout)
            key.othersLogins.append(QString());
        return key;
    }
    if (service == SecretService::Telegram)
        return SecretKey::exact(own->host, QString());
    return std::nullopt;
}

QList<ServiceAccount> serviceAccounts(const ConfigValues& config) {
    const FtpSettings ftp = config.ftp();
    const MailSettings mail = config.mail();
    return {
        {SecretService::Ftp, ftp.host.isEmpty() ? config.server().name : ftp.host, ftp.user},
        // A mail account without a user logs in with nothing: it keeps no secret.
        {SecretService::Mail, mail.user.isEmpty() ? QString() : mail.host, mail.user},
        {SecretService::Telegram, QUrl(config.telegram().api).host(), QString()},
    };
}

std::optional<SecretKey> serviceSecretKey(SecretService service, const ConfigValues& config) {
    return secretKeyAmong(service, serviceAccounts(config));
}

std::optional<NetrcEntry> netrcLookup(const QByteArray& text, const SecretKey& key) {
    const Parsed p = parse(text);
    const qsizetype i = entryOf(p.entries, key);
    if (i < 0)
        return std::nullopt;
    return NetrcEntry{p.entries[i].login, p.entries[i].password};
}

QList<NetrcRecord> netrcRecords(const QByteArray& text) {
    return parse(text).entries;
}

QString netrcPath() {
#ifdef Q_OS_WIN
    return QDir::homePath() + QStringLiteral("/_netrc");
#else
    return QDir::homePath() + QStringLiteral("/.netrc");
#endif
}

Secret readSecret(const SecretKey& key, const QString& path) {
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
    const std::optional<NetrcEntry> entry = netrcLookup(text, key);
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

NetrcWrite netrcWithSecret(QByteArray& text, const SecretKey& key, const QString& secret) {
    if (!writable(key.host) || !writable(key.login) || !writable(secret))
        return NetrcWrite::Unwritable;
    const Parsed p = parse(text);
    const qsizetype i = entryOf(p.entries, key);
    const auto entryText = [&](const QString& login, const Entry* old) {
        QByteArray e = "machine " + netrcToken(key.host);
        if (!login.isEmpty())
            e += " login " + netrcToken(login);
        e += " password " + netrcToken(secret);
        if (old && old->hasAccount)
            e += " account " + netrcToken(old->account);
        return e;
    };
    if (i >= 0 && !p.entries[i].isDefault) {
        const Entry& e = p.entries[i];
        text.replace(e.start, e.end - e.start, entryText(e.login, &e));
        return NetrcWrite::Written;
    }
    // A new entry has the key's login. One that takes its login from the entry keeps the login it
    // logged in with by the "default" entry, or has none, unless an entry without one is another's.
    QString login = key.login;
    if (key.takesLogin) {
        login = i >= 0 ? p.entries[i].login : QString();
        if (i < 0 && key.othersLogins.contains(QString()))
            return NetrcWrite::NeedsLogin;
    }
    const QByteArray entry = entryText(login, nullptr);
    for (const Entry& e : p.entries) {
        if (e.isDefault) {
            text.insert(e.start, entry + '\n');
            return NetrcWrite::Written;
        }
    }
    // A keyword at the end still waits for its value and would take the entry's first word: the
    // entry goes before that keyword, which then waits after it as it waited before, for nothing.
    if (p.waitingKeyword >= 0) {
        text.insert(p.waitingKeyword, entry + '\n');
        return NetrcWrite::Written;
    }
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    if (p.endsInMacro)
        text += '\n'; // the empty line that ends the macro's body
    text += entry + '\n';
    return NetrcWrite::Written;
}

namespace {

// Replaces the netrc file with text, readable and writable by its owner only.
bool writeNetrc(const QString& path, QByteArray& text) {
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
#ifndef Q_OS_WIN
    // Owner only before a byte is written, whatever the old file's mode or the umask.
    ok = ok && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0;
#endif
    ok = ok && file.write(text) == text.size();
    text.fill('\0');
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool readNetrc(const QString& path, QByteArray& text) {
    QFile current(path);
    if (!current.exists())
        return true;
    if (!current.open(QIODevice::ReadOnly))
        return false;
    text = current.readAll();
    return true;
}

} // namespace

SecretStore storeSecret(const SecretKey& key, const QString& secret, const QString& path) {
    QByteArray text;
    if (!readNetrc(path, text))
        return SecretStore::Failed;
    const NetrcWrite written = netrcWithSecret(text, key, secret);
    if (written != NetrcWrite::Written) {
        text.fill('\0');
        return written == NetrcWrite::NeedsLogin ? SecretStore::NeedsLogin : SecretStore::Failed;
    }
    return writeNetrc(path, text) ? SecretStore::Stored : SecretStore::Failed;
}

bool netrcWithoutSecret(QByteArray& text, const SecretKey& key) {
    const Parsed p = parse(text);
    const qsizetype i = entryOf(p.entries, key);
    if (i < 0)
        return false;
    const qsizetype start = p.entries[i].start;
    qsizetype end = p.entries[i].end;
    // The rest of its last line goes with it.
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
        ++end;
    if (end < text.size() && text[end] == '\r')
        ++end;
    if (end < text.size() && text[end] == '\n')
        ++end;
    text.remove(start, end - start);
    return true;
}

SecretRemoval removeSecret(const SecretKey& key, const QString& path) {
    QByteArray text;
    if (!readNetrc(path, text))
        return SecretRemoval::Failed;
    if (!netrcWithoutSecret(text, key)) {
        text.fill('\0');
        return SecretRemoval::NoEntry;
    }
    return writeNetrc(path, text) ? SecretRemoval::Removed : SecretRemoval::Failed;
}
