// Netrc reading and the FTP account from the settings.
#include "publish/ftp_account.h"

#include "base/program_folder.h"

#include <QDir>
#include <QFile>
#include <QStringList>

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

struct Entry {
    bool isDefault = false;
    QString machine;
    QString login;
    QString password;
};

} // namespace

std::optional<NetrcEntry> netrcLookup(const QByteArray& text, const QString& host, const QString& user) {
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
    const auto fits = [&](const Entry& e) { return user.isEmpty() || e.login.isEmpty() || e.login == user; };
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

NetrcResult readNetrc(const QString& path, const QString& host, const QString& user) {
    NetrcResult result;
    QFile file(path);
    if (!file.exists())
        return result;
#ifndef Q_OS_WIN
    // A password others can read is no longer a secret; using it would hide the leak.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        result.status = NetrcStatus::Exposed;
        return result;
    }
#endif
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = NetrcStatus::Unreadable;
        return result;
    }
    const std::optional<NetrcEntry> entry = netrcLookup(file.readAll(), host, user);
    if (!entry) {
        result.status = NetrcStatus::NoEntry;
        return result;
    }
    result.status = NetrcStatus::Found;
    result.entry = *entry;
    return result;
}

AccountLookup ftpAccountFromSettings(const Settings& settings, const QString& serverName) {
    AccountLookup lookup;
    FtpAccount account;
    account.host = settings.read(Setting::FtpHost).trimmed();
    if (account.host.isEmpty())
        account.host = serverName.trimmed();
    bool ok = false;
    const int port = settings.read(Setting::FtpPort).trimmed().toInt(&ok);
    account.port = ok && port > 0 && port <= 65535 ? port : 21;
    account.user = settings.read(Setting::FtpUser).trimmed();
    lookup.host = account.host;

    const NetrcResult netrc = readNetrc(netrcPath(), account.host, account.user);
    switch (netrc.status) {
    case NetrcStatus::Exposed:
        lookup.problem = AccountProblem::NetrcExposed;
        return lookup;
    case NetrcStatus::Unreadable:
        lookup.problem = AccountProblem::NetrcUnreadable;
        return lookup;
    case NetrcStatus::Found:
        if (account.user.isEmpty())
            account.user = netrc.entry.login;
        account.password = netrc.entry.password;
        break;
    case NetrcStatus::NoFile:
    case NetrcStatus::NoEntry:
        if (!account.user.isEmpty()) {
            lookup.problem = AccountProblem::NoPassword;
            return lookup;
        }
        break;
    }
    lookup.account = account;
    return lookup;
}

FtpOptions ftpOptionsFromSettings(const Settings& settings) {
    FtpOptions options;
    const QString tls = settings.read(Setting::FtpTls).trimmed().toLower();
    if (tls.isEmpty() || tls == u"try")
        options.tls = FtpTls::Try;
    else if (tls == u"off")
        options.tls = FtpTls::Off;
    else
        options.tls = FtpTls::Require;
    const QString caFile = settings.read(Setting::FtpCaFile).trimmed();
    if (!caFile.isEmpty())
        options.caFile =
            QDir::isAbsolutePath(caFile) ? QDir::cleanPath(caFile) : inFolder(settings.folder(), caFile);
    return options;
}
