// The settings table and its two stores.
#include "base/settings.h"

#include "base/mod_ini.h"
#include "base/program_folder.h"

#include <QSettings>

namespace {

enum class Store { ConfigIni, PerUser };

struct Row {
    Store store;
    const char* section;
    const char* key;
    const char* defaultValue; // UTF-8
};

const Row& row(Setting s) {
    static const Row rows[] = {
        {Store::ConfigIni, "FORM", "Top", "1000"},
        {Store::ConfigIni, "FORM", "Left", "1000"},
        {Store::ConfigIni, "SERVER", "Name", ""},
        {Store::ConfigIni, "SERVER", "Site", ""},
        {Store::ConfigIni, "com_name", "Name", ""},
        {Store::ConfigIni, "FTP", "Host", ""},
        {Store::ConfigIni, "FTP", "Port", "21"},
        {Store::ConfigIni, "FTP", "User", ""},
        {Store::ConfigIni, "FTP", "TLS", "try"},
        {Store::ConfigIni, "FTP", "CAFile", ""},
        {Store::ConfigIni, "FTP", "Protocol", "ftp"},
        {Store::ConfigIni, "FTP", "KeyFile", ""},
        {Store::ConfigIni, "FTP", "HostKey", ""},
        {Store::ConfigIni, "ALERTS", "After", "5"},
        {Store::ConfigIni, "ALERTS", "Summary", "1"},
        {Store::ConfigIni, "ALERTS", "CAFile", ""},
        {Store::ConfigIni, "MAIL", "Host", ""},
        {Store::ConfigIni, "MAIL", "Port", "587"},
        {Store::ConfigIni, "MAIL", "TLS", "try"},
        {Store::ConfigIni, "MAIL", "User", ""},
        {Store::ConfigIni, "MAIL", "From", ""},
        {Store::ConfigIni, "MAIL", "To", ""},
        {Store::ConfigIni, "TELEGRAM", "Chat", ""},
        {Store::ConfigIni, "TELEGRAM", "Api", "https://api.telegram.org"},
        {Store::PerUser, "Tarif", "Value", "0"},
        {Store::PerUser, "Combo2", "Value", "0"},
        {Store::PerUser, "Combo3", "Value", "0"},
        {Store::PerUser, "Combo4", "Value", "0"},
        {Store::PerUser, "Names", "Value", "Россия, Автомойка"},
        {Store::PerUser, "SetupOffered", "Value", "0"},
    };
    return rows[int(s)];
}

const QString kApplication = QStringLiteral("Wash_KML9");

QSettings userStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kApplication, kApplication);
}

} // namespace

Settings::Settings(QString programFolder)
    : m_folder(std::move(programFolder)), m_configPath(inFolder(m_folder, QStringLiteral("config.ini"))) {}

QString Settings::read(Setting s) const {
    return read(s, QString::fromUtf8(row(s).defaultValue));
}

QString Settings::read(Setting s, const QString& defaultValue) const {
    if (const auto given = m_values.constFind(s); given != m_values.cend())
        return *given;
    const Row& r = row(s);
    const QString section = QString::fromLatin1(r.section);
    const QString key = QString::fromLatin1(r.key);
    if (r.store == Store::ConfigIni)
        return GetIniValue(m_configPath, section, key, defaultValue);
    return userStore().value(section + u'/' + key, defaultValue).toString();
}

void Settings::write(Setting s, const QString& value) {
    const Row& r = row(s);
    const QString section = QString::fromLatin1(r.section);
    const QString key = QString::fromLatin1(r.key);
    if (r.store == Store::ConfigIni) {
        PutIniValue(m_configPath, section, key, value);
        return;
    }
    QSettings store = userStore();
    store.setValue(section + u'/' + key, value);
    store.sync();
}

Settings::Place Settings::place(Setting s) {
    const Row& r = row(s);
    return {r.store == Store::ConfigIni, QString::fromLatin1(r.section), QString::fromLatin1(r.key)};
}

Settings Settings::withValues(const QHash<Setting, QString>& values) const {
    Settings copy = *this;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        copy.m_values.insert(it.key(), it.value());
    return copy;
}

QString Settings::portOverride(int n) const {
    return GetIniValue(m_configPath, QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n), QString());
}

bool Settings::isValidSite(const QString& site) {
    if (site.isEmpty() || site == u"." || site == u"..")
        return false;
    for (QChar c : site) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'-' || c == u'_' || c == u'.';
        if (!ok)
            return false;
    }
    return true;
}

QString Settings::validSite(bool* refused) const {
    const QString site = read(Setting::Site);
    const bool bad = !site.isEmpty() && !isValidSite(site);
    if (refused)
        *refused = bad;
    return bad ? QString() : site;
}
