// The settings window's content and its save.
#include "window/settings_model.h"

#include "publish/server_certificate.h"

#include "alerts/alert_center.h"
#include "base/wash_site.h"
#include "link/port_map.h"
#include "link/serial_link.h"
#include "net/secret_texts.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace {

// canonicalFilePath() is empty for a path that does not resolve (an unplugged device), so such a
// path is compared as written.
QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

} // namespace

const QList<Setting>& SettingsModel::editedSettings() {
    // The order the window is built in; setValue() ignores a setting not in this list, and
    // canSave() and save() check only these.
    static const QList<Setting> list{
        Setting::Site,
        Setting::ServerName,
        Setting::FtpProtocol,
        Setting::FtpHost,
        Setting::FtpPort,
        Setting::FtpUser,
        Setting::FtpTls,
        Setting::FtpCaFile,
        Setting::FtpKeyFile,
        Setting::FtpHostKey,
        Setting::FtpStatisticsEvery,
        Setting::FtpCompression,
        Setting::AlertsAfter,
        Setting::AlertsSummary,
        Setting::AlertsOperator,
        Setting::MailHost,
        Setting::MailPort,
        Setting::MailTls,
        Setting::MailUser,
        Setting::MailFrom,
        Setting::MailTo,
        Setting::TelegramChat,
        Setting::TelegramApi,
    };
    return list;
}

SettingsModel::SettingsModel(Settings& settings, const QList<SerialDevice>& devices, AlertCenter* alerts,
                             QString netrcFile, QObject* parent)
    : QObject(parent), m_settings(settings), m_alerts(alerts), m_netrc(std::move(netrcFile)) {
    // Draft and stored start equal; isChanged() and save() compare them value by value.
    m_stored = settings.config();
    m_draft = m_stored;
    const PortMap& map = settings.ports();

    // The devices present, each with the COM number that reaches it now (its own entry in
    // [PORTS], or the default map), then the entries of [PORTS] whose device is not there.
    for (const SerialDevice& d : devices) {
        PortRow row{d.path, d.device, true, d.allowed, 0};
        // The first COM number whose mapped path is the device's path, or resolves to its device,
        // is taken; the loop stops there, so a device reached by two numbers shows only the
        // lowest.
        for (int n = com::kFirst; n <= com::kLast && row.com == 0; ++n) {
            const QString mapped = portDevicePath(n, map);
            if (mapped == d.path || canonical(mapped) == d.device)
                row.com = n;
        }
        m_ports.append(row);
    }
    // Second pass: [PORTS] entries that no present device matched get a row of their own, keeping
    // their number; present is false only for Absent, allowed false only for Forbidden.
    for (int n = com::kFirst; n <= com::kLast; ++n) {
        const QString custom = map.device(n);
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
    // m_storedComs runs parallel to m_ports, index for index; isChanged() and save() rely on the
    // two lists having the same length.
    for (const PortRow& r : m_ports)
        m_storedComs.append(r.com);
}

void SettingsModel::setValue(Setting s, const QString& value) {
    // The draft is compared with the trimmed text, so adding spaces around an unchanged value sets
    // nothing and emits no changed().
    if (!editedSettings().contains(s) || m_draft.text(s) == value.trimmed())
        return;
    m_draft.set(s, value);
    Q_EMIT changed();
}

// Only this view of the site is softened: canSave() asks m_draft.problem() directly, so an empty
// site does not block the save unless the draft itself refuses it.
QString SettingsModel::problem(Setting s) const {
    // A site that is not there yet is said, not refused: the rest can still be saved.
    if (s == Setting::Site && m_draft.text(s).isEmpty())
        return QStringLiteral("Без идентификатора объекта страницы не отправляются");
    return m_draft.problem(s);
}

bool SettingsModel::canSave() const {
    for (Setting s : editedSettings()) {
        if (!m_draft.problem(s).isEmpty())
            return false;
    }
    return portProblem().isEmpty();
}

QString SettingsModel::secretHost(SecretKind kind) const {
    switch (kind) {
    case SecretKind::Ftp: {
        // An empty FTP host means the web server's name, so the secret then belongs to that host.
        const QString host = m_draft.ftp().host;
        return host.isEmpty() ? m_draft.server().name : host;
    }
    case SecretKind::Mail:
        return m_draft.mail().host;
    case SecretKind::Telegram:
        // The host part of the API address; an address without a host gives an empty host, which
        // secretState() reports as no server.
        return QUrl(m_draft.telegram().api).host();
    }
    return {};
}

QString SettingsModel::secretLogin(SecretKind kind) const {
    switch (kind) {
    case SecretKind::Ftp:
        return m_draft.ftp().user;
    case SecretKind::Mail:
        return m_draft.mail().user;
    case SecretKind::Telegram:
        return {};
    }
    return {};
}

std::optional<SecretKey> SettingsModel::secretKey(SecretKind kind) const {
    // Any kind other than Ftp and Mail is taken as Telegram.
    const SecretService service = kind == SecretKind::Ftp    ? SecretService::Ftp
                                  : kind == SecretKind::Mail ? SecretService::Mail
                                                             : SecretService::Telegram;
    return serviceSecretKey(service, draft());
}

bool SettingsModel::hasStoredSecret(SecretKind kind) const {
    const std::optional<SecretKey> key = secretKey(kind);
    // The key comes from the draft, so after the host or user is edited this reports the entry for
    // the new values, not the saved ones.
    return key && readSecret(*key, m_netrc).status == SecretStatus::Found;
}

QString SettingsModel::removeSecret(SecretKind kind) {
    // The typed text is overwritten with zeros before it is dropped, then the stored entry is
    // removed; NoEntry counts as success and returns an empty text.
    m_secrets[kind].fill(u'\0');
    m_secrets.remove(kind);
    const std::optional<SecretKey> key = secretKey(kind);
    const SecretRemoval removed = key ? ::removeSecret(*key, m_netrc) : SecretRemoval::NoEntry;
    if (removed == SecretRemoval::Removed)
        m_settings.noteSecretsChanged();
    Q_EMIT changed();
    return removed == SecretRemoval::Failed ? QStringLiteral("Не удалось записать %1").arg(m_netrc)
                                            : QString();
}

QString SettingsModel::secretState(SecretKind kind) const {
    const QString host = secretHost(kind);
    if (host.isEmpty())
        return QStringLiteral("не задан (нет имени сервера)");
    const std::optional<SecretKey> key = secretKey(kind);
    // The checks go host, then key, then the file: without a key Mail means no password is needed,
    // any other kind needs a user named.
    if (!key && kind == SecretKind::Mail)
        return QStringLiteral("не нужен: без пользователя вход на сервер почты без пароля; чтобы задать "
                              "пароль, укажите пользователя");
    if (!key)
        return QStringLiteral("не задан: укажите пользователя (этот сервер указан и для другой службы)");
    const Secret secret = readSecret(*key, m_netrc);
    // A typed secret is a non-empty one waiting for the save; it changes only the wording, not the
    // status read from the file.
    const bool typed = !m_secrets.value(kind).isEmpty();
    switch (secret.status) {
    case SecretStatus::Found:
        return typed ? QStringLiteral("задан, будет заменён при сохранении") : QStringLiteral("задан");
    case SecretStatus::NoFile:
    case SecretStatus::NoEntry:
        return typed ? QStringLiteral("будет задан при сохранении") : QStringLiteral("не задан");
    case SecretStatus::Exposed:
        return typed ? QStringLiteral(
                           "файл .netrc открыт другим пользователям; при сохранении он будет закрыт (0600)")
                     : secret_texts::problem(secret.status, QString());
    case SecretStatus::Unreadable:
        return secret_texts::problem(secret.status, QString());
    }
    return {};
}

void SettingsModel::setSecret(SecretKind kind, const QString& secret) {
    // An empty text is stored too; isChanged() and save() pass over empty entries, so clearing the
    // field undoes the typing.
    if (m_secrets.value(kind) == secret)
        return;
    m_secrets.insert(kind, secret);
    Q_EMIT changed();
}

void SettingsModel::setPortCom(int row, int com) {
    // An out-of-range row or the same number again does nothing and emits no changed().
    if (row < 0 || row >= m_ports.size() || m_ports[row].com == com)
        return;
    // A COM name reaches one device: the one that had it gives it up.
    for (PortRow& other : m_ports) {
        // 0 means no COM number and may be held by any number of rows, so it takes nothing from
        // the others.
        if (com > 0 && other.com == com)
            other.com = 0;
    }
    m_ports[row].com = com;
    Q_EMIT changed();
}

QString SettingsModel::portProblem() const {
    QHash<int, int> uses;
    for (const PortRow& r : m_ports) {
        // Stops at the second use of a number, so only the first number given twice is named.
        if (r.com > 0 && ++uses[r.com] == 2)
            return com::name(r.com) + QStringLiteral(" выбран для двух устройств");
    }
    return {};
}

bool SettingsModel::isChanged() const {
    // A change is any of three: a config value, a non-empty typed secret, or a row's COM number.
    if (m_draft != m_stored)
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
    // With any field in error nothing is written, neither config.ini nor the secrets.
    if (!canSave()) {
        outcome.error = QStringLiteral("Исправьте отмеченные поля");
        return outcome;
    }
    // Only the keys whose value was changed.
    QList<std::pair<Setting, QString>> values;
    for (Setting s : editedSettings()) {
        // Example: a draft FTP port of "2121" against a stored empty one writes that key; keys
        // left as read are not passed, so writeConfig() touches nothing else.
        if (m_draft.text(s) != m_stored.text(s))
            values.append({s, m_draft.text(s)});
    }
    QMap<int, QString> ports;
    bool portsChanged = false;
    // Once any row's number differs, every COM number from kFirst to kLast is compared with
    // [PORTS].
    for (qsizetype i = 0; i < m_ports.size(); ++i)
        portsChanged = portsChanged || m_ports[i].com != m_storedComs[i];
    if (portsChanged) {
        const PortMap& map = m_settings.ports();
        for (int n = com::kFirst; n <= com::kLast; ++n) {
            QString wanted;
            // The last row holding n wins; no row gives an empty wanted, which is passed on when
            // [PORTS] had a device for n.
            for (const PortRow& r : std::as_const(m_ports)) {
                if (r.com == n)
                    wanted = r.path;
            }
            const QString current = map.device(n);
            if (wanted == current)
                continue;
            // A device reached by the default map needs no entry of its own.
            if (!wanted.isEmpty() && current.isEmpty() && portDevicePath(n, map) == wanted)
                continue;
            ports.insert(n, wanted);
        }
    }
    // writeConfig() runs only when there is something to write; on failure the secrets are not
    // stored and m_stored is not reread, so the window stays changed.
    if ((!values.isEmpty() || !ports.isEmpty()) && !m_settings.writeConfig(values, ports)) {
        outcome.error = QStringLiteral("Не удалось записать %1").arg(m_settings.configPath());
        return outcome;
    }
    // The secrets, each into its host's entry, before the saved values become the stored ones:
    // they name the host and login as the window had them.
    bool secretsWritten = false;
    // A failing secret does not stop the others; outcome.error keeps the last failure, and the
    // failed secret stays in m_secrets, keeping isChanged() true.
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
        // No key means the service must name a user first, reported as NeedsLogin without touching
        // the file.
        const SecretStore stored = key ? storeSecret(*key, it.value(), m_netrc) : SecretStore::NeedsLogin;
        if (stored == SecretStore::NeedsLogin) {
            outcome.error = QStringLiteral("Пароль для %1 не сохранён: укажите пользователя").arg(host);
            continue;
        }
        if (stored != SecretStore::Stored) {
            outcome.error = QStringLiteral("Не удалось записать %1").arg(m_netrc);
            continue;
        }
        secretsWritten = true;
        // Zeroed, then cleared in place: the entry stays in the map but empty, which isChanged()
        // ignores.
        it.value().fill(u'\0');
        it.value().clear();
    }
    // Reread from the settings so that stored and draft hold what config.ini now holds.
    m_stored = m_settings.config();
    m_draft = m_stored;
    for (qsizetype i = 0; i < m_ports.size(); ++i)
        m_storedComs[i] = m_ports[i].com;
    if (secretsWritten)
        m_settings.noteSecretsChanged();
    // saved is false when any error was set, even if config.ini was written.
    outcome.saved = outcome.error.isEmpty();
    Q_EMIT changed();
    return outcome;
}

AccountLookup SettingsModel::checkAccount() const {
    const FtpSettings ftp = m_draft.ftp();
    AccountLookup lookup = ftpAccountFor(m_draft, m_netrc);
    const QString typed = m_secrets.value(SecretKind::Ftp);
    // Without a typed password, or with a setting the lookup refused, the netrc's answer stands.
    if (typed.isEmpty() || lookup.problem == AccountProblem::BadSetting)
        return lookup;
    if (lookup.account) {
        // The typed password replaces the netrc's for the check only; nothing is stored here.
        lookup.account->password = typed;
        return lookup;
    }
    // The netrc has no usable entry: the typed password makes the account.
    FtpAccount account;
    account.host = lookup.host;
    account.port = ftp.port;
    account.user = ftp.user;
    account.password = typed;
    lookup.account = account;
    lookup.problem = AccountProblem::None;
    return lookup;
}

FtpOptions SettingsModel::checkOptions() const {
    return checkOptionsFor(m_draft.ftp());
}

QString SettingsModel::checkFolder() const {
    return checkFolderFor(m_draft.server().site);
}

QString SettingsModel::accountProblemText(const AccountLookup& lookup) {
    return ::accountProblemText(lookup);
}

OutcomeContext SettingsModel::checkContext() const {
    const AccountLookup lookup = checkAccount();
    OutcomeContext context;
    // With an account the place is shown as host:port, otherwise the bare host the lookup found.
    context.where = lookup.account
                        ? QStringLiteral("%1:%2").arg(lookup.account->host).arg(lookup.account->port)
                        : lookup.host;
    context.folder = checkFolder();
    context.sftp = m_draft.ftp().protocol == PublishProtocol::Sftp;
    context.check = true;
    context.trustedCertificate = trustedFingerprint(m_draft.ftp().caFile);
    return context;
}

QString SettingsModel::checkText(const FtpFileResult& result) const {
    return outcomeMessage(result, checkContext());
}

void SettingsModel::testAlerts(std::function<void(const QString& answer)> done) {
    // Without an AlertCenter done is called at once, before testAlerts() returns.
    if (!m_alerts) {
        done(QStringLiteral("Отправка оповещений в этой версии недоступна"));
        return;
    }
    // done is copied into the callback, so it outlives this call until the center answers.
    m_alerts->sendTest(
        m_draft, [done](const QList<ChannelAnswer>& answers) { done(AlertCenter::testSummary(answers)); });
}
