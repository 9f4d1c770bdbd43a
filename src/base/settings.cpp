// The settings table, its checks and typed groups, and the two stores.
#include "base/settings.h"

#include "base/host_name.h"
#include "base/mod_ini.h"
#include "base/program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <cmath>

namespace {

// Which backing store a row's key lives in: config.ini, read through IniSnapshot and written with
// PutIniValues, or the per-user QSettings store.
enum class Store { ConfigIni, PerUser };

// How a key's text is read and checked.
enum class Kind {
    Text,       // any text without control characters
    Twips,      // a whole number
    ServerName, // a host name with an optional ":port"
    Host,       // a host name
    Site,       // one path segment
    ComName,    // "COMn"
    Port,       // 1..65535
    Tls,        // off | try | require
    Protocol,   // ftp | sftp
    Path,       // a file, absolute or relative to the program folder
    HostKey,    // "SHA256:" and 43 base64 characters
    Minutes,    // a whole number, at least 1
    Flag,       // 1 | 0
    OnOff,      // on | off
    Address,    // one mail address
    Addresses,  // mail addresses separated by commas
    HttpsUrl,   // an https address with a host
    UserText,   // the per-user store's values: whatever the operator typed
};

// One table row ties a Setting to its store, section, key, check and fallback; row() finds it by
// the enumeration's integer value.
struct Row {
    Setting id;
    Store store;
    const char* section;
    const char* key;
    Kind kind;
    const char* fallback; // UTF-8; what a missing key means (nullptr: nothing, a null text)
};

// The table: one row a key, in the order of the Setting enumeration.
const Row kRows[] = {
    {Setting::FormTop, Store::ConfigIni, "FORM", "Top", Kind::Twips, "1000"},
    {Setting::FormLeft, Store::ConfigIni, "FORM", "Left", Kind::Twips, "1000"},
    {Setting::ServerName, Store::ConfigIni, "SERVER", "Name", Kind::ServerName, ""},
    {Setting::Site, Store::ConfigIni, "SERVER", "Site", Kind::Site, ""},
    {Setting::SavedPort, Store::ConfigIni, "com_name", "Name", Kind::ComName, ""},
    {Setting::FtpHost, Store::ConfigIni, "FTP", "Host", Kind::Host, ""},
    {Setting::FtpPort, Store::ConfigIni, "FTP", "Port", Kind::Port, "21"}, // 22 for sftp
    {Setting::FtpUser, Store::ConfigIni, "FTP", "User", Kind::Text, ""},
    {Setting::FtpTls, Store::ConfigIni, "FTP", "TLS", Kind::Tls, "try"},
    {Setting::FtpCaFile, Store::ConfigIni, "FTP", "CAFile", Kind::Path, ""},
    {Setting::FtpProtocol, Store::ConfigIni, "FTP", "Protocol", Kind::Protocol, "ftp"},
    {Setting::FtpKeyFile, Store::ConfigIni, "FTP", "KeyFile", Kind::Path, ""},
    {Setting::FtpHostKey, Store::ConfigIni, "FTP", "HostKey", Kind::HostKey, ""},
    {Setting::FtpStatisticsEvery, Store::ConfigIni, "FTP", "StatisticsEvery", Kind::Minutes, "10"},
    {Setting::FtpCompression, Store::ConfigIni, "FTP", "Compression", Kind::OnOff, "on"},
    {Setting::AlertsAfter, Store::ConfigIni, "ALERTS", "After", Kind::Minutes, "5"},
    {Setting::AlertsSummary, Store::ConfigIni, "ALERTS", "Summary", Kind::Flag, "1"},
    {Setting::AlertsOperator, Store::ConfigIni, "ALERTS", "Operator", Kind::OnOff, "on"},
    {Setting::AlertsCaFile, Store::ConfigIni, "ALERTS", "CAFile", Kind::Path, ""},
    {Setting::MailHost, Store::ConfigIni, "MAIL", "Host", Kind::Host, ""},
    {Setting::MailPort, Store::ConfigIni, "MAIL", "Port", Kind::Port, "587"},
    {Setting::MailTls, Store::ConfigIni, "MAIL", "TLS", Kind::Tls, "try"},
    {Setting::MailUser, Store::ConfigIni, "MAIL", "User", Kind::Text, ""},
    {Setting::MailFrom, Store::ConfigIni, "MAIL", "From", Kind::Address, ""},
    {Setting::MailTo, Store::ConfigIni, "MAIL", "To", Kind::Addresses, ""},
    {Setting::TelegramChat, Store::ConfigIni, "TELEGRAM", "Chat", Kind::Text, ""},
    {Setting::TelegramApi, Store::ConfigIni, "TELEGRAM", "Api", Kind::HttpsUrl, "https://api.telegram.org"},
    {Setting::Tarif, Store::PerUser, "Tarif", "Value", Kind::UserText, nullptr}, // none: no tariff
    {Setting::Combo2, Store::PerUser, "Combo2", "Value", Kind::UserText, "0"},
    {Setting::Combo3, Store::PerUser, "Combo3", "Value", Kind::UserText, "0"},
    {Setting::Combo4, Store::PerUser, "Combo4", "Value", Kind::UserText, "0"},
    {Setting::Names, Store::PerUser, "Names", "Value", Kind::UserText, "Россия, Автомойка"},
    {Setting::SetupOffered, Store::PerUser, "SetupOffered", "Value", Kind::UserText, "0"},
};

// Indexes kRows by the enumerator's value, so the table must list rows in exactly the Setting
// order; the assert catches a row out of place in debug builds. For example, Setting::FtpPort is
// value 6, and kRows[6] is the [FTP] Port row.
const Row& row(Setting s) {
    const Row& r = kRows[int(s)];
    Q_ASSERT(r.id == s);
    return r;
}

// Passed as both the organization and the application name of the per-user store.
const QString kApplication = QStringLiteral("Wash_KML9");
// [PORTS]: outside the keyed rows, one key a port.
const QString kPortsSection = QStringLiteral("PORTS");

// Opens a fresh QSettings on each call, in INI format and user scope; write() syncs its own
// instance so that later readers see the value.
QSettings userStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kApplication, kApplication);
}

// Refuses C0 controls below 0x20 (tab, CR and LF among them), DEL, the C1 range 0x80..0x9F and the
// Unicode line and paragraph separators: anything that could split an INI line or a line built
// from the value.
bool hasControlCharacter(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0) ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// Checks ASCII only, so a Cyrillic letter fails the site and host-key checks even though Qt counts
// it as a letter.
bool isAsciiAlnum(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Parses as a 64-bit number so the range check happens before the narrowing to int; every caller
// passes bounds that fit an int. For example, "70000" against 1..65535 gives nullopt, and "1.5"
// fails to parse.
std::optional<int> wholeNumber(const QString& text, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return int(v);
}

bool isMailAddress(const QString& text) {
    const qsizetype at = text.lastIndexOf(u'@');
    if (at <= 0 || at == text.size() - 1)
        return false;
    for (QChar c : text) {
        // What would end the SMTP envelope's "<...>" or split a header.
        if (c.isSpace() || c == u'<' || c == u'>' || c == u',' || c == u';' || c == u'"' || c == u'\\')
            return false;
    }
    return isValidHostName(text.mid(at + 1));
}

// "a@b" or "Name <a@b>": the name (possibly empty) and the address, when it is one of these.
std::optional<std::pair<QString, QString>> mailbox(const QString& text) {
    const QString t = text.trimmed();
    if (t.endsWith(u'>')) {
        const qsizetype open = t.lastIndexOf(u'<');
        if (open < 0)
            return std::nullopt;
        const QString name = t.left(open).trimmed();
        const QString address = t.mid(open + 1, t.size() - open - 2).trimmed();
        // The display name may hold spaces, but not a quote, a backslash or an angle bracket.
        for (QChar c : name)
            if (c == u'<' || c == u'>' || c == u'"' || c == u'\\')
                return std::nullopt;
        if (!isMailAddress(address))
            return std::nullopt;
        return std::pair{name, address};
    }
    // The bare form has no display name, so the first member is a null QString.
    if (!isMailAddress(t))
        return std::nullopt;
    return std::pair{QString(), t};
}

// Does no validation. SkipEmptyParts drops ",," and a trailing comma, and parts made only of
// blanks are dropped after trimming, so "a@x, ,b@y," gives ["a@x", "b@y"].
QStringList addressList(const QString& text) {
    QStringList out;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

// Requires exactly 7 + 43 = 50 characters from the base64 alphabet, with no '=' padding; the key
// is not decoded.
bool isHostKey(const QString& text) {
    static const QString prefix = QStringLiteral("SHA256:");
    if (!text.startsWith(prefix) || text.size() != prefix.size() + 43)
        return false;
    for (qsizetype i = prefix.size(); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!(isAsciiAlnum(c) || c == u'+' || c == u'/'))
            return false;
    }
    return true;
}

// Any text other than "sftp" (in any case) means FTP, so an unknown value falls back to FTP here;
// problem() reports it on its own.
PublishProtocol protocol(const QString& text) {
    return text.toLower() == u"sftp" ? PublishProtocol::Sftp : PublishProtocol::Ftp;
}

// Empty and "try" give Try, and "off" gives Off. Every other text, including a misspelling, gives
// Require, the strictest mode.
TlsMode tlsMode(const QString& text) {
    const QString t = text.toLower();
    if (t.isEmpty() || t == u"try")
        return TlsMode::Try;
    if (t == u"off")
        return TlsMode::Off;
    return TlsMode::Require;
}

// A secrets file as far as a change of it matters: its bytes and who may read it (a chmod 600 makes
// an exposed netrc usable without a byte changed).
QByteArray secretState(const QString& path) {
    // Builds the permission bits as a decimal number, then ':', then the contents. A file that
    // cannot be opened contributes only its permissions, so reload() notices a change in either
    // part.
    QFile file(path);
    QByteArray state = QByteArray::number(int(file.permissions())) + ':';
    if (file.open(QIODevice::ReadOnly))
        state += file.readAll();
    return state;
}

} // namespace

// Trims the text and matches "COM" in any case. Anything outside kFirst..kLast, or not a number,
// gives 0, which callers treat as no port; " com3 " gives 3.
int com::number(const QString& name) {
    const QString t = name.trimmed();
    if (!t.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
        return 0;
    return wholeNumber(t.mid(3), kFirst, kLast).value_or(0);
}

// ---- ConfigValues

ConfigValues ConfigValues::parse(const QByteArray& bytes, const QString& folder) {
    ConfigValues v;
    v.m_folder = folder;
    const IniSnapshot ini = IniSnapshot::parse(bytes);
    // Only config.ini rows are read, so per-user settings never enter m_values.
    for (const Row& r : kRows) {
        if (r.store != Store::ConfigIni)
            continue;
        // A control character no file holds: what a missing key reads as.
        static const QString missing = QStringLiteral("\x01");
        // Missing keys are skipped, so text() returns empty for them. A present but empty Twips
        // key is stored as "", which lets formPlace() tell it apart from a missing one. Any other
        // empty key is dropped and reads the same as a missing one.
        const QString value =
            ini.value(QString::fromLatin1(r.section), QString::fromLatin1(r.key), missing).trimmed();
        if (value == missing)
            continue;
        // The window's place: a key that is there but empty is ignored, where a missing one means
        // the default place.
        if (!value.isEmpty() || r.kind == Kind::Twips)
            v.m_values.insert(r.id, value);
    }
    // Reads [PORTS] COMn for every n in range; blank entries leave no map entry.
    for (int n = com::kFirst; n <= com::kLast; ++n) {
        const QString device = ini.value(kPortsSection, com::name(n), QString()).trimmed();
        if (!device.isEmpty())
            v.m_ports.devices.insert(n, device);
    }
    return v;
}

// Removing a blank entry, rather than storing "", keeps ports() equal to a file that lacks the
// key.
void ConfigValues::setPortDevice(int n, const QString& path) {
    if (path.trimmed().isEmpty())
        m_ports.devices.remove(n);
    else
        m_ports.devices.insert(n, path.trimmed());
}

// The FTP port default follows the protocol: "22" for sftp, instead of the row's "21".
// ServerName's row fallback is empty, so the shared default host name is returned instead.
QString ConfigValues::defaultText(Setting s) const {
    if (s == Setting::FtpPort && protocol(text(Setting::FtpProtocol)) == PublishProtocol::Sftp)
        return QStringLiteral("22");
    if (s == Setting::ServerName)
        return kDefaultServerName;
    return QString::fromUtf8(row(s).fallback);
}

// The control-character check runs for every kind before the kind's own check; an empty value
// never has a problem.
QString ConfigValues::problem(Setting s) const {
    const QString v = text(s);
    if (v.isEmpty())
        return {};
    if (hasControlCharacter(v))
        return QStringLiteral("Недопустимый управляющий символ (перевод строки, табуляция)");
    switch (row(s).kind) {
    case Kind::Text:
    case Kind::Path:
    case Kind::UserText:
        return {};
    case Kind::Twips:
        return wholeNumber(v, INT_MIN, INT_MAX) ? QString() : QStringLiteral("Целое число");
    case Kind::ServerName:
        return isValidServerName(v)
                   ? QString()
                   : QStringLiteral("Имя сервера: латинские буквы, цифры, «-» и «.», без пробелов; "
                                    "можно с «:порт»");
    case Kind::Host:
        return isValidHostName(v)
                   ? QString()
                   : QStringLiteral("Имя сервера: латинские буквы, цифры, «-» и «.», без пробелов");
    case Kind::Site:
        return Settings::isValidSite(v)
                   ? QString()
                   : QStringLiteral(
                         "Только латинские буквы, цифры, «-», «_» и «.», одним словом, без пробелов "
                         "(и не «.» или «..»): это имя папки на сервере");
    case Kind::ComName:
        return com::number(v) ? QString() : QStringLiteral("Порт вида COM1 … COM20");
    case Kind::Port:
        return wholeNumber(v, 1, 65535) ? QString() : QStringLiteral("Порт: целое число от 1 до 65535");
    case Kind::Tls: {
        const QString t = v.toLower();
        return t == u"off" || t == u"try" || t == u"require" ? QString()
                                                             : QStringLiteral("TLS: off, try или require");
    }
    case Kind::Protocol: {
        const QString t = v.toLower();
        return t == u"ftp" || t == u"sftp" ? QString() : QStringLiteral("Протокол: ftp или sftp");
    }
    case Kind::HostKey:
        return isHostKey(v) ? QString()
                            : QStringLiteral("Ключ вида SHA256: и 43 знака (буквы, цифры, «+», «/»), без "
                                             "скобок и пробелов");
    case Kind::Minutes:
        // The upper bound 7 * 24 * 60 = 10080 minutes is one week.
        return wholeNumber(v, 1, 7 * 24 * 60) ? QString() : QStringLiteral("Целое число минут, не меньше 1");
    case Kind::Flag:
        // An exact match is required: "0" and "1" only.
        return v == u"0" || v == u"1" ? QString() : QStringLiteral("1 или 0");
    case Kind::OnOff: {
        const QString t = v.trimmed().toLower();
        return t == u"on" || t == u"off" ? QString() : QStringLiteral("on или off");
    }
    case Kind::Address:
        return mailbox(v) ? QString() : QStringLiteral("Адрес вида имя@домен или Имя <имя@домен>");
    case Kind::Addresses:
        // Each part must be a bare address; the "Name <a@b>" form that From accepts is refused
        // here.
        for (const QString& a : addressList(v))
            if (!isMailAddress(a))
                return QStringLiteral("Адреса вида имя@домен через запятую");
        return {};
    case Kind::HttpsUrl: {
        // Requires the https scheme and a non-empty host that passes the host-name check. A path
        // is allowed, and telegram() strips trailing slashes from it.
        const QUrl url(v, QUrl::StrictMode);
        return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() &&
                       isValidHostName(url.host())
                   ? QString()
                   : QStringLiteral("Адрес вида https://api.telegram.org");
    }
    }
    // Reached only for a Kind value outside the listed enumerators.
    return {};
}

QString ConfigValues::problemWithKey(Setting s) const {
    const QString p = problem(s);
    if (p.isEmpty())
        return p;
    // Gives, for example, "[FTP] Port: " followed by the message from problem().
    const Settings::Place place = Settings::place(s);
    return u'[' + place.section + QStringLiteral("] ") + place.key + QStringLiteral(": ") + p;
}

// An empty or refused value gives an empty path, so no file is used. Path has no check of its own,
// so only a control character refuses it. An absolute value is cleaned ("/etc/../ca.pem" becomes
// "/ca.pem"); a relative one is joined to the program folder.
QString ConfigValues::path(Setting s) const {
    const QString v = text(s);
    if (v.isEmpty() || !problem(s).isEmpty())
        return {};
    return QDir::isAbsolutePath(v) ? QDir::cleanPath(v) : inFolder(m_folder, v);
}

// A stored number in 1..65535 wins; otherwise the default is used. For example, FtpPort "0" with
// Protocol sftp gives 22.
int ConfigValues::port(Setting s) const {
    if (const auto n = wholeNumber(text(s), 1, 65535))
        return *n;
    return defaultText(s).toInt();
}

// A missing and a refused name both fall back to the default host, but separate flags let callers
// tell the two apart. A refused site becomes empty.
ServerSettings ConfigValues::server() const {
    ServerSettings g;
    const QString name = text(Setting::ServerName);
    g.nameMissing = name.isEmpty();
    g.nameRefused = !g.nameMissing && !problem(Setting::ServerName).isEmpty();
    g.name = g.nameMissing || g.nameRefused ? kDefaultServerName : name;
    const QString site = text(Setting::Site);
    g.siteRefused = !site.isEmpty() && !Settings::isValidSite(site);
    g.site = g.siteRefused ? QString() : site;
    return g;
}

// Normalises through com::number and com::name, so " com3" and "COM3" give the same result and an
// invalid value gives empty.
QString ConfigValues::savedPort() const {
    const QString port = text(Setting::SavedPort);
    const int n = com::number(port);
    return n ? com::name(n) : QString();
}

FtpSettings ConfigValues::ftp() const {
    FtpSettings g;
    g.protocol = protocol(text(Setting::FtpProtocol));
    // A refused host becomes empty, the same as a missing one.
    g.host = problem(Setting::FtpHost).isEmpty() ? text(Setting::FtpHost) : QString();
    g.port = port(Setting::FtpPort);
    g.user = text(Setting::FtpUser);
    g.tls = tlsMode(text(Setting::FtpTls));
    g.caFile = path(Setting::FtpCaFile);
    g.keyFile = path(Setting::FtpKeyFile);
    g.hostKey = text(Setting::FtpHostKey);
    // A bad or missing interval falls back to 10 minutes; compression is off only for "off".
    g.statisticsEvery = wholeNumber(text(Setting::FtpStatisticsEvery), 1, 7 * 24 * 60).value_or(10);
    g.compression = text(Setting::FtpCompression).trimmed().toLower() != u"off";
    // What would reach a command, a URL or a key check as it is, or name the wrong server.
    for (Setting s :
         {Setting::FtpHost, Setting::FtpUser, Setting::FtpCaFile, Setting::FtpKeyFile, Setting::FtpHostKey}) {
        if (g.problem.isEmpty())
            g.problem = problemWithKey(s);
    }
    // An empty host means the server name stands in, so a refused server name becomes FTP's
    // problem only in that case.
    if (g.problem.isEmpty() && g.host.isEmpty() && server().nameRefused)
        g.problem = problemWithKey(Setting::ServerName);
    return g;
}

AlertSettings ConfigValues::alerts() const {
    AlertSettings g;
    // Falls back to 5 minutes. The summary stays on unless the value is exactly "0", and operator
    // reports stay on unless it is "off".
    g.afterMinutes = wholeNumber(text(Setting::AlertsAfter), 1, 7 * 24 * 60).value_or(5);
    g.summary = text(Setting::AlertsSummary) != u"0";
    g.operatorActions = text(Setting::AlertsOperator).trimmed().toLower() != u"off";
    g.caFile = path(Setting::AlertsCaFile);
    return g;
}

MailSettings ConfigValues::mail() const {
    MailSettings g;
    g.host = text(Setting::MailHost);
    g.to = addressList(text(Setting::MailTo));
    g.port = port(Setting::MailPort);
    g.tls = tlsMode(text(Setting::MailTls));
    g.user = text(Setting::MailUser);
    g.from = text(Setting::MailFrom);
    for (Setting s :
         {Setting::MailHost, Setting::MailUser, Setting::MailFrom, Setting::MailTo, Setting::AlertsCaFile}) {
        if (g.problem.isEmpty())
            g.problem = problemWithKey(s);
    }
    if (const auto box = mailbox(g.from)) {
        g.fromName = box->first;
        g.from = box->second;
    } else {
        g.from = isMailAddress(g.user) ? g.user : g.to.value(0);
    }
    return g;
}

TelegramSettings ConfigValues::telegram() const {
    TelegramSettings g;
    g.chat = text(Setting::TelegramChat);
    g.api = text(Setting::TelegramApi);
    // An empty Api gives the default address.
    if (g.api.isEmpty())
        g.api = defaultText(Setting::TelegramApi);
    while (g.api.endsWith(u'/'))
        g.api.chop(1);
    for (Setting s : {Setting::TelegramChat, Setting::TelegramApi, Setting::AlertsCaFile}) {
        if (g.problem.isEmpty())
            g.problem = problemWithKey(s);
    }
    return g;
}

FormPlace ConfigValues::formPlace() const {
    const auto number = [this](Setting s) -> std::optional<int> {
        const QString v = m_values.contains(s) ? text(s) : defaultText(s);
        bool ok = false;
        const double d = v.toDouble(&ok);
        // Written so that "nan" fails too.
        if (!ok || !(d >= -2147483648.0 && d <= 2147483647.0))
            return std::nullopt;
        // Decimal text is rounded, so "1000.6" gives 1001, and "1e10" falls outside the range and
        // gives nullopt.
        return int(std::lround(d));
    };
    return {number(Setting::FormTop), number(Setting::FormLeft)};
}

// ---- Settings

Settings::Settings(QString programFolder, QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)),
      m_configPath(inFolder(m_folder, QStringLiteral("config.ini"))) {
    // The first read happens before the watch is set up. Because m_config has no folder yet,
    // reload() announces nothing for it.
    reload();
    // A change on disk is read once it has settled: an editor writes a file in several steps.
    m_settle.setSingleShot(true);
    // Each change restarts this single-shot timer, so a burst of writes less than 200 ms apart
    // causes one reload.
    m_settle.setInterval(200);
    connect(&m_settle, &QTimer::timeout, this, &Settings::reload);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
    // A file replaced by a rename leaves the watch; its folder tells when it is back.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        const QStringList watched = m_watcher.files();
        // A file replaced by a rename is missing from files(). Once it exists again, the reload's
        // watch() adds it back.
        if (!watched.contains(m_configPath) && QFileInfo::exists(m_configPath))
            m_settle.start();
        for (const QString& f : std::as_const(m_secretFiles))
            if (!watched.contains(f) && QFileInfo::exists(f))
                m_settle.start();
    });
    watch();
}

// Adds each wanted file once it exists and is not already watched, and its folder whenever that
// folder exists. Paths are never removed, so a file that is missing now is picked up later through
// its folder's change.
void Settings::watch() {
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    QStringList wanted{m_configPath};
    wanted += m_secretFiles;
    for (const QString& file : std::as_const(wanted)) {
        const QString dir = QFileInfo(file).absolutePath();
        if (QFileInfo::exists(file) && !watched.contains(file))
            m_watcher.addPath(file);
        if (QFileInfo(dir).isDir() && !watched.contains(dir))
            m_watcher.addPath(dir);
    }
}

// A missing or unreadable config.ini reads as empty bytes and parses to all defaults.
void Settings::reload() {
    QFile file(m_configPath);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Each secrets file whose state changed emits Secrets, so one reload can emit it more than
    // once.
    for (const QString& f : std::as_const(m_secretFiles)) {
        const QByteArray now = secretState(f);
        if (m_secretBytes.value(f) != now) {
            m_secretBytes.insert(f, now);
            Q_EMIT changed(SettingsGroup::Secrets);
        }
    }
    watch();
    // Skips parsing when the bytes are unchanged, but not on the first call, when m_config's
    // folder is still empty and differs from m_folder.
    if (bytes == m_bytes && !m_folder.isEmpty() && m_config.folder() == m_folder)
        return;
    m_bytes = bytes;
    const ConfigValues before = m_config;
    m_config = ConfigValues::parse(bytes, m_folder);
    if (before.folder().isEmpty())
        return; // the first read: nothing was in force before it
    // A group is announced only when its typed result differs. Editing a comment line, or clearing
    // MailPort "587" so that it defaults to 587 again, announces nothing.
    if (before.formPlace() != m_config.formPlace())
        Q_EMIT changed(SettingsGroup::Form);
    if (before.server() != m_config.server())
        Q_EMIT changed(SettingsGroup::Server);
    if (before.savedPort() != m_config.savedPort())
        Q_EMIT changed(SettingsGroup::SavedPort);
    if (before.ftp() != m_config.ftp())
        Q_EMIT changed(SettingsGroup::Ftp);
    if (before.alerts() != m_config.alerts())
        Q_EMIT changed(SettingsGroup::Alerts);
    if (before.mail() != m_config.mail())
        Q_EMIT changed(SettingsGroup::Mail);
    if (before.telegram() != m_config.telegram())
        Q_EMIT changed(SettingsGroup::Telegram);
    if (before.ports() != m_config.ports())
        Q_EMIT changed(SettingsGroup::Ports);
}

// Empty or already-watched paths are ignored. The current state is recorded so that the next
// reload does not announce a change that has not happened.
void Settings::watchSecrets(const QString& path) {
    if (path.isEmpty() || m_secretFiles.contains(path))
        return;
    m_secretFiles << path;
    m_secretBytes.insert(path, secretState(path));
    watch();
}

// Looks up "section/key" (for example "Tarif/Value") and returns the row's fallback when the key
// is absent.
QString Settings::userValue(Setting s) const {
    const Row& r = row(s);
    return userStore()
        .value(QString::fromLatin1(r.section) + u'/' + QString::fromLatin1(r.key),
               QString::fromUtf8(r.fallback))
        .toString();
}

QString Settings::tariffText() const {
    return userValue(Setting::Tarif);
}

QString Settings::objectName() const {
    return userValue(Setting::Names);
}

std::optional<int> Settings::timerChoice(Setting s) const {
    bool ok = false;
    // Decimal text is rounded, so "3.6" gives 4. Non-numeric text, NaN or anything outside 0..255
    // gives nullopt.
    const double v = userValue(s).trimmed().toDouble(&ok);
    if (!ok || !(v >= 0 && v <= 255))
        return std::nullopt;
    return int(std::lround(v));
}

std::optional<double> Settings::periodPosition() const {
    bool ok = false;
    const double position = userValue(Setting::Combo4).trimmed().toDouble(&ok);
    // The longest period is a day.
    if (!ok || !(position > -1 && position < 24 * 60))
        return std::nullopt;
    return position;
}

bool Settings::setupOffered() const {
    // Only "1" after trimming counts; the default is "0".
    return userValue(Setting::SetupOffered).trimmed() == u"1";
}

// config.ini keys go through writeConfig, which reloads the file and announces the changed groups.
// Per-user keys are set and synced, and no signal is emitted for them.
void Settings::write(Setting s, const QString& value) {
    const Row& r = row(s);
    if (r.store == Store::ConfigIni) {
        writeConfig({{s, value}});
        return;
    }
    QSettings store = userStore();
    store.setValue(QString::fromLatin1(r.section) + u'/' + QString::fromLatin1(r.key), value);
    store.sync();
}

// Keys are grouped by section in order of first appearance, with one PutIniValues call per
// section. Values are trimmed, and [PORTS] entries are keyed by com::name.
bool Settings::writeConfig(const QList<std::pair<Setting, QString>>& values,
                           const QMap<int, QString>& ports) {
    QList<QString> sections;
    QHash<QString, QList<std::pair<QString, QString>>> writes;
    const auto add = [&](const QString& section, const QString& key, const QString& value) {
        if (!writes.contains(section))
            sections.append(section);
        writes[section].append({key, value});
    };
    for (const auto& [s, value] : values) {
        const Row& r = row(s);
        Q_ASSERT(r.store == Store::ConfigIni);
        add(QString::fromLatin1(r.section), QString::fromLatin1(r.key), value.trimmed());
    }
    for (auto it = ports.cbegin(); it != ports.cend(); ++it)
        add(kPortsSection, com::name(it.key()), it.value().trimmed());
    bool ok = true;
    for (const QString& section : std::as_const(sections))
        ok = PutIniValues(m_configPath, section, writes.value(section)) && ok;
    // Always rereads the file, so m_config and the signals reflect what actually reached the file.
    reload();
    return ok;
}

// For per-user rows, configIni is false and the section and key are the QSettings group and name.
Settings::Place Settings::place(Setting s) {
    const Row& r = row(s);
    return {r.store == Store::ConfigIni, QString::fromLatin1(r.section), QString::fromLatin1(r.key)};
}

// The list is built once, on the first call.
const QList<Setting>& Settings::configKeys() {
    static const QList<Setting> keys = [] {
        QList<Setting> list;
        for (const Row& r : kRows)
            if (r.store == Store::ConfigIni)
                list << r.id;
        return list;
    }();
    return keys;
}

// "." and ".." would name the current or the parent folder, so they are refused. For example,
// "site_1.a" passes and "my site" fails on its space.
bool Settings::isValidSite(const QString& site) {
    if (site.isEmpty() || site == u"." || site == u"..")
        return false;
    for (QChar c : site) {
        if (!(isAsciiAlnum(c) || c == u'-' || c == u'_' || c == u'.'))
            return false;
    }
    return true;
}
