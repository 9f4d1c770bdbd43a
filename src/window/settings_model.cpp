// The settings window's content and its save.
#include "window/settings_model.h"

#include "base/mod_ini.h"
#include "link/port_map.h"
#include "link/serial_link.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace {

bool isAlertSetting(Setting s) {
    switch (s) {
    case Setting::AlertsAfter:
    case Setting::AlertsSummary:
    case Setting::MailHost:
    case Setting::MailPort:
    case Setting::MailTls:
    case Setting::MailUser:
    case Setting::MailFrom:
    case Setting::MailTo:
    case Setting::TelegramChat:
    case Setting::TelegramApi:
        return true;
    default:
        return false;
    }
}

bool isPortNumber(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= 1 && n <= 65535;
}

QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

} // namespace

const QList<Setting>& SettingsModel::editedSettings() {
    static const QList<Setting> list{
        Setting::Site,       Setting::ServerName, Setting::FtpProtocol,  Setting::FtpHost,
        Setting::FtpPort,    Setting::FtpUser,    Setting::FtpTls,       Setting::FtpCaFile,
        Setting::FtpKeyFile, Setting::FtpHostKey, Setting::AlertsAfter,  Setting::AlertsSummary,
        Setting::MailHost,   Setting::MailPort,   Setting::MailTls,      Setting::MailUser,
        Setting::MailFrom,   Setting::MailTo,     Setting::TelegramChat, Setting::TelegramApi,
    };
    return list;
}

SettingsModel::SettingsModel(Settings& settings, const QList<SerialDevice>& devices, QString netrcFile,
                             QObject* parent)
    : QObject(parent), m_settings(settings), m_netrc(std::move(netrcFile)) {
    for (Setting s : editedSettings())
        m_stored.insert(s, settings.read(s));
    m_values = m_stored;

    // The devices present, each with the COM number that reaches it now (its own entry in
    // [PORTS], or the default map), then the entries of [PORTS] whose device is not there.
    for (const SerialDevice& d : devices) {
        PortRow row{d.path, d.device, true, d.allowed, 0};
        for (int n = SerialLink::kFirstPort; n <= SerialLink::kLastPort && row.com == 0; ++n) {
            const QString mapped = portDevicePath(n, settings);
            if (mapped == d.path || canonical(mapped) == d.device)
                row.com = n;
        }
        m_ports.append(row);
    }
    for (int n = SerialLink::kFirstPort; n <= SerialLink::kLastPort; ++n) {
        const QString custom = settings.portOverride(n).trimmed();
        if (custom.isEmpty())
            continue;
        const bool listed = std::any_of(m_ports.cbegin(), m_ports.cend(), [&](const PortRow& r) {
            return r.path == custom || r.device == canonical(custom);
        });
        if (listed)
            continue;
        const PortPresence presence = probePortPath(custom);
        m_ports.append({custom, canonical(custom), presence != PortPresence::Absent,
                        presence != PortPresence::Forbidden, n});
    }
    for (const PortRow& r : m_ports)
        m_storedComs.append(r.com);
}

void SettingsModel::setValue(Setting s, const QString& value) {
    if (!m_values.contains(s) || m_values.value(s) == value)
        return;
    m_values.insert(s, value);
    Q_EMIT changed();
}

QString SettingsModel::problem(Setting s) const {
    const QString v = m_values.value(s).trimmed();
    switch (s) {
    case Setting::Site:
        if (v.isEmpty())
            return QStringLiteral("Без идентификатора объекта страницы не отправляются");
        if (!Settings::isValidSite(m_values.value(s)))
            return QStringLiteral("Только латинские буквы, цифры, «-», «_» и «.», одним словом, без пробелов "
                                  "(и не «.» или «..»): это имя папки на сервере");
        return {};
    case Setting::FtpPort:
    case Setting::MailPort:
        return v.isEmpty() || isPortNumber(v) ? QString() : QStringLiteral("Порт: целое число от 1 до 65535");
    case Setting::AlertsAfter: {
        bool ok = false;
        const int minutes = v.toInt(&ok);
        return v.isEmpty() || (ok && minutes >= 1) ? QString()
                                                   : QStringLiteral("Целое число минут, не меньше 1");
    }
    case Setting::TelegramApi: {
        const QUrl url(v);
        return v.isEmpty() || (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty())
                   ? QString()
                   : QStringLiteral("Адрес вида https://api.telegram.org");
    }
    default:
        return {};
    }
}

bool SettingsModel::canSave() const {
    for (Setting s : editedSettings()) {
        // A site that is not there yet is said, not refused: the rest can still be saved.
        if (s == Setting::Site && m_values.value(s).trimmed().isEmpty())
            continue;
        if (!problem(s).isEmpty())
            return false;
    }
    return portProblem().isEmpty();
}

QString SettingsModel::secretHost(SecretKind kind) const {
    switch (kind) {
    case SecretKind::Ftp: {
        const QString host = m_values.value(Setting::FtpHost).trimmed();
        if (!host.isEmpty())
            return host;
        const QString server = m_values.value(Setting::ServerName).trimmed();
        return server.isEmpty() ? kDefaultServerName : server;
    }
    case SecretKind::Mail:
        return m_values.value(Setting::MailHost).trimmed();
    case SecretKind::Telegram: {
        const QString api = m_values.value(Setting::TelegramApi).trimmed();
        return QUrl(api.isEmpty() ? QStringLiteral("https://api.telegram.org") : api).host();
    }
    }
    return {};
}

QString SettingsModel::secretLogin(SecretKind kind) const {
    switch (kind) {
    case SecretKind::Ftp:
        return m_values.value(Setting::FtpUser).trimmed();
    case SecretKind::Mail:
        return m_values.value(Setting::MailUser).trimmed();
    case SecretKind::Telegram:
        return {};
    }
    return {};
}

std::optional<SecretKey> SettingsModel::secretKey(SecretKind kind) const {
    const SecretService service = kind == SecretKind::Ftp    ? SecretService::Ftp
                                  : kind == SecretKind::Mail ? SecretService::Mail
                                                             : SecretService::Telegram;
    return serviceSecretKey(service, draft());
}

QString SettingsModel::secretState(SecretKind kind) const {
    const QString host = secretHost(kind);
    if (host.isEmpty())
        return QStringLiteral("не задан (нет имени сервера)");
    const std::optional<SecretKey> key = secretKey(kind);
    if (!key)
        return QStringLiteral("не задан: укажите пользователя (этот сервер указан и для другой службы)");
    const Secret secret = readSecret(*key, m_netrc);
    const bool typed = !m_secrets.value(kind).isEmpty();
    switch (secret.status) {
    case SecretStatus::Found:
        return typed ? QStringLiteral("задан, будет заменён при сохранении") : QStringLiteral("задан");
    case SecretStatus::NoFile:
    case SecretStatus::NoEntry:
        return typed ? QStringLiteral("будет задан при сохранении") : QStringLiteral("не задан");
    case SecretStatus::Exposed:
        return typed
                   ? QStringLiteral(
                         "файл .netrc открыт другим пользователям; при сохранении он будет закрыт (0600)")
                   : QStringLiteral("файл .netrc открыт другим пользователям и не читается: введите пароль и "
                                    "сохраните (файл будет закрыт) или выполните chmod 600 ~/.netrc");
    case SecretStatus::Unreadable:
        return QStringLiteral("файл .netrc не читается");
    }
    return {};
}

void SettingsModel::setSecret(SecretKind kind, const QString& secret) {
    if (m_secrets.value(kind) == secret)
        return;
    m_secrets.insert(kind, secret);
    Q_EMIT changed();
}

void SettingsModel::setPortCom(int row, int com) {
    if (row < 0 || row >= m_ports.size() || m_ports[row].com == com)
        return;
    // A COM name reaches one device: the one that had it gives it up.
    for (PortRow& other : m_ports) {
        if (com > 0 && other.com == com)
            other.com = 0;
    }
    m_ports[row].com = com;
    Q_EMIT changed();
}

QString SettingsModel::portProblem() const {
    QHash<int, int> uses;
    for (const PortRow& r : m_ports) {
        if (r.com > 0 && ++uses[r.com] == 2)
            return QStringLiteral("COM%1 выбран для двух устройств").arg(r.com);
    }
    return {};
}

bool SettingsModel::isChanged() const {
    if (m_values != m_stored)
        return true;
    for (const QString& s : m_secrets) {
        if (!s.isEmpty())
            return true;
    }
    for (qsizetype i = 0; i < m_ports.size(); ++i) {
        if (m_ports[i].com != m_storedComs[i])
            return true;
    }
    return false;
}

SettingsModel::SaveOutcome SettingsModel::save() {
    SaveOutcome outcome;
    if (!canSave()) {
        outcome.error = QStringLiteral("Исправьте отмеченные поля");
        return outcome;
    }
    // config.ini, a section at a time: only the keys whose value was changed.
    QList<QString> sections;
    QHash<QString, QList<std::pair<QString, QString>>> writes;
    for (Setting s : editedSettings()) {
        if (m_values.value(s) == m_stored.value(s))
            continue;
        const Settings::Place place = Settings::place(s);
        if (!writes.contains(place.section))
            sections.append(place.section);
        writes[place.section].append({place.key, m_values.value(s).trimmed()});
        if (isAlertSetting(s) && !m_alertsLive)
            outcome.restartNeeded = true;
    }
    bool portsChanged = false;
    for (qsizetype i = 0; i < m_ports.size(); ++i)
        portsChanged = portsChanged || m_ports[i].com != m_storedComs[i];
    if (portsChanged) {
        const QString section = QStringLiteral("PORTS");
        for (int n = SerialLink::kFirstPort; n <= SerialLink::kLastPort; ++n) {
            QString wanted;
            for (const PortRow& r : m_ports) {
                if (r.com == n)
                    wanted = r.path;
            }
            const QString current = m_settings.portOverride(n).trimmed();
            if (wanted == current || (wanted.isEmpty() && current.isEmpty()))
                continue;
            // A device reached by the default map needs no entry of its own.
            if (!wanted.isEmpty() && current.isEmpty() && portDevicePath(n, m_settings) == wanted)
                continue;
            if (!writes.contains(section))
                sections.append(section);
            writes[section].append({QStringLiteral("COM%1").arg(n), wanted});
        }
    }
    for (const QString& section : sections) {
        if (!PutIniValues(m_settings.configPath(), section, writes.value(section))) {
            outcome.error = QStringLiteral("Не удалось записать %1").arg(m_settings.configPath());
            return outcome;
        }
    }
    for (Setting s : editedSettings())
        m_stored.insert(s, m_settings.read(s));
    m_values = m_stored;
    for (qsizetype i = 0; i < m_ports.size(); ++i)
        m_storedComs[i] = m_ports[i].com;

    // The secrets, each into its host's entry.
    for (auto it = m_secrets.begin(); it != m_secrets.end(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QString host = secretHost(it.key());
        if (host.isEmpty()) {
            outcome.error = QStringLiteral("Пароль не сохранён: не указано имя сервера");
            continue;
        }
        // A service without a user on a host another service uses cannot have a password of its own.
        const std::optional<SecretKey> key = secretKey(it.key());
        const SecretStore stored = key ? storeSecret(*key, it.value(), m_netrc) : SecretStore::NeedsLogin;
        if (stored == SecretStore::NeedsLogin) {
            outcome.error = QStringLiteral("Пароль для %1 не сохранён: укажите пользователя").arg(host);
            continue;
        }
        if (stored != SecretStore::Stored) {
            outcome.error = QStringLiteral("Не удалось записать %1").arg(m_netrc);
            continue;
        }
        if (it.key() != SecretKind::Ftp && !m_alertsLive)
            outcome.restartNeeded = true;
        it.value().fill(u'\0');
        it.value().clear();
    }
    outcome.saved = outcome.error.isEmpty();
    Q_EMIT changed();
    return outcome;
}

Settings SettingsModel::draft() const {
    QHash<Setting, QString> values;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        values.insert(it.key(), it.value().trimmed());
    return m_settings.withValues(values);
}

AccountLookup SettingsModel::checkAccount() const {
    const Settings settings = draft();
    const QString serverName = settings.read(Setting::ServerName).trimmed();
    AccountLookup lookup =
        ftpAccountFromSettings(settings, serverName.isEmpty() ? kDefaultServerName : serverName);
    const QString typed = m_secrets.value(SecretKind::Ftp);
    if (typed.isEmpty())
        return lookup;
    if (lookup.account) {
        lookup.account->password = typed;
        return lookup;
    }
    // The netrc has no usable entry: the typed password makes the account.
    FtpAccount account;
    account.host = lookup.host;
    const QString port = settings.read(Setting::FtpPort).trimmed();
    account.port = isPortNumber(port) ? port.toInt() : 21;
    account.user = settings.read(Setting::FtpUser).trimmed();
    account.password = typed;
    lookup.account = account;
    lookup.problem = AccountProblem::None;
    return lookup;
}

FtpOptions SettingsModel::checkOptions() const {
    FtpOptions options = ftpOptionsFromSettings(draft());
    // A check should answer soon: an unreachable server is told after seconds, not a quarter minute.
    options.timeouts.connectSeconds = std::min(options.timeouts.connectSeconds, 10);
    options.timeouts.responseSeconds = std::min(options.timeouts.responseSeconds, 10);
    return options;
}

QString SettingsModel::checkFolder() const {
    const QString site = m_values.value(Setting::Site).trimmed();
    return Settings::isValidSite(site) ? QStringLiteral("/wash/") + site : QStringLiteral("/wash");
}

QString SettingsModel::accountProblemText(const AccountLookup& lookup) {
    switch (lookup.problem) {
    case AccountProblem::NetrcExposed:
        return QStringLiteral("Файл .netrc открыт другим пользователям: пароль не взят. Введите пароль и "
                              "сохраните (файл будет закрыт) или выполните chmod 600 ~/.netrc");
    case AccountProblem::NetrcUnreadable:
        return QStringLiteral("Файл .netrc не читается: пароль не взят");
    case AccountProblem::NoPassword:
        return QStringLiteral("Нет пароля для %1: введите его в поле «Пароль»").arg(lookup.host);
    case AccountProblem::None:
        break;
    }
    return {};
}

QString SettingsModel::checkText(const FtpFileResult& result) const {
    const AccountLookup lookup = checkAccount();
    const QString where = lookup.account
                              ? QStringLiteral("%1:%2").arg(lookup.account->host).arg(lookup.account->port)
                              : lookup.host;
    const QString folder = checkFolder();
    const QString detail = result.detail.isEmpty() ? QString() : QStringLiteral(" (") + result.detail + u')';
    switch (result.failure) {
    case FtpFailure::None:
        if (result.secured)
            return QStringLiteral("Соединение с %1 установлено, сертификат сервера проверен, вход выполнен, "
                                  "папка %2 прочитана")
                .arg(where, folder);
        return QStringLiteral("Соединение с %1 установлено, вход выполнен, папка %2 прочитана; соединение не "
                              "зашифровано (сервер не предлагает TLS или TLS выключен)")
            .arg(where, folder);
    case FtpFailure::LoginRefused:
        return QStringLiteral("Сервер %1 отклонил имя пользователя или пароль%2").arg(where, detail);
    case FtpFailure::CertificateUntrusted:
        return QStringLiteral("Сертификат сервера %1 не проверен: укажите его файл (или файл центра, который "
                              "его выпустил) в поле «Файл CA» или установите на сервер сертификат, которому "
                              "доверяет система%2")
            .arg(where, detail);
    case FtpFailure::TlsUnavailable:
        return QStringLiteral(
                   "Сервер %1 не поддерживает TLS, а выбрано «require»: включите TLS на сервере или "
                   "выберите «try»%2")
            .arg(where, detail);
    case FtpFailure::Unreachable:
        return QStringLiteral("Сервер %1 недоступен: проверьте имя сервера, порт и связь с интернетом%2")
            .arg(where, detail);
    case FtpFailure::Aborted:
        return QStringLiteral("Проверка прервана");
    case FtpFailure::Transfer:
    case FtpFailure::SizeMismatch:
        return QStringLiteral(
                   "Вход на %1 выполнен, но папка %2 не читается%3; недостающие папки создаются при "
                   "первой отправке")
            .arg(where, folder, detail);
    default:
        return QStringLiteral("Проверка %1 не прошла: %2%3")
            .arg(where, ftpFailureName(result.failure), detail);
    }
}

void SettingsModel::testAlerts(std::function<void(const QString& answer)> done) {
    if (!m_alertTest) {
        done(QStringLiteral("Отправка оповещений в этой версии недоступна"));
        return;
    }
    m_alertTest(draft(), std::move(done));
}
