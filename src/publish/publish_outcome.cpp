// The outcomes of publishing and their words.
#include "publish/publish_outcome.h"

#include <QRegularExpression>

namespace {

// Searches the detail for the pattern, ignoring case, and compiles the pattern anew on each call.
// An unanchored alternation such as "timed out|timeout" matches when any branch occurs anywhere in
// the text. Only a pattern that begins with "^" is tied to the start of the server's reply.
bool says(const QString& detail, const char* pattern) {
    return detail.contains(
        QRegularExpression(QLatin1String(pattern), QRegularExpression::CaseInsensitiveOption));
}

// Where the owner changes a value: the field on the settings window's page.
QString field(const QString& name, const QString& page = QStringLiteral("Публикация")) {
    // Both values go into one multi-argument arg() call, so a "%1" inside the name is not
    // substituted a second time.
    return QStringLiteral("«%1» на странице «%2» окна ⚙ «Настройки»").arg(name, page);
}

// " 127.0.0.1:21" or nothing: the server's place in a sentence.
QString at(const OutcomeContext& c) {
    // The leading space lets callers put the result straight after a word with no space of their
    // own, as in "Сервер" + at(c). An empty where adds nothing, so no double space appears.
    return c.where.isEmpty() ? QString() : u' ' + c.where;
}

} // namespace

// Starts from the failure class and reads the detail text only where one class covers several
// outcomes: certificates, refused logins, unreachable servers and transfers. Within each case the
// order of the tests decides which outcome wins when a detail fits more than one.
PublishOutcome publishOutcome(const FtpFileResult& r, const OutcomeContext& c) {
    const QString& d = r.detail;
    switch (r.failure) {
    case FtpFailure::None:
        // The sftp flag is tested before secured, so an SFTP result is always PassedSsh, whatever
        // secured holds.
        return c.sftp      ? PublishOutcome::PassedSsh
               : r.secured ? PublishOutcome::PassedTls
                           : PublishOutcome::Passed;
    case FtpFailure::HostKeyUnknown:
        return PublishOutcome::HostKeyUnknown;
    case FtpFailure::HostKeyChanged:
        return PublishOutcome::HostKeyChanged;
    // The expiry test comes before the host-name test, so a detail that mentions both yields
    // CertificateExpired.
    case FtpFailure::CertificateUntrusted:
        // The TLS library's reason, as libcurl passes it on.
        if (says(d, "expired|not yet valid"))
            return PublishOutcome::CertificateExpired;
        if (says(d, "does not match target host|no alternative certificate subject name"))
            return PublishOutcome::CertificateWrongHost;
        // It verified against the certificate the owner trusted, and no longer does.
        return c.trustedCertificate.isEmpty() ? PublishOutcome::CertificateUntrusted
                                              : PublishOutcome::CertificateChanged;
    case FtpFailure::TlsUnavailable:
        return PublishOutcome::TlsUnavailable;
    // The pattern needs a 4xx or 5xx reply code at the very start, followed later by SSL, TLS or
    // AUTH as whole words, or by "encrypt" anywhere. "530 Login incorrect" stays LoginRefused.
    // SFTP results skip the test, because the FTP TLS choice does not apply to them.
    case FtpFailure::LoginRefused:
        // "550 SSL/TLS required on the control channel", "530 Non-anonymous sessions must use
        // encryption": the server wants TLS first, the password was never the matter.
        if (!c.sftp && says(d, "^[45]\\d\\d.*(\\bSSL\\b|\\bTLS\\b|encrypt|\\bAUTH\\b)"))
            return PublishOutcome::TlsRequired;
        return PublishOutcome::LoginRefused;
    case FtpFailure::Unreachable:
        // Both timeout wordings are checked, so a connect that timed out reads as Timeout rather
        // than Unreachable.
        return says(d, "timed out|timeout") ? PublishOutcome::Timeout : PublishOutcome::Unreachable;
    // The order of tests is timeout first, then check mode, then reply codes. During a check, any
    // other transfer failure means the listing failed. Take "553 Could not create file": in an
    // upload it gives FolderNotWritable, in a check it gives FolderUnreadable. The "\b" after the
    // code keeps a longer number such as "5501" from matching.
    case FtpFailure::Transfer:
        if (says(d, "timed out|timeout"))
            return PublishOutcome::Timeout;
        if (c.check)
            return PublishOutcome::FolderUnreadable;
        if (says(d, "^(550|551|552|553|532|450)\\b|permission denied"))
            return PublishOutcome::FolderNotWritable;
        return PublishOutcome::Failed;
    case FtpFailure::SizeMismatch:
        // During a check, a size mismatch counts as a folder that could not be read properly.
        return c.check ? PublishOutcome::FolderUnreadable : PublishOutcome::SizeMismatch;
    case FtpFailure::LocalFile:
        return PublishOutcome::LocalFile;
    case FtpFailure::Aborted:
        return PublishOutcome::Aborted;
    }
    // Reached only for a value that none of the cases names.
    return PublishOutcome::Failed;
}

// The result is read only by the host-key cases and by FolderUnreadable. Callers that pass the
// default empty result get "?" for the fingerprints and the generic folder wording.
OutcomeWords outcomeWords(PublishOutcome outcome, const OutcomeContext& c, const FtpFileResult& r) {
    using O = PublishOutcome;
    const QString server = QStringLiteral("Сервер") + at(c);
    const QString folder = c.folder.isEmpty() ? QStringLiteral("папка") : QStringLiteral("папка ") + c.folder;
    // With no server named, " сервером" fills the slot. Otherwise at(c) supplies the address with
    // its leading space, since "%1" sits directly after "с".
    const QString done = QStringLiteral("Соединение с%1 установлено, вход выполнен, %2 прочитана")
                             .arg(c.where.isEmpty() ? QStringLiteral(" сервером") : at(c), folder);
    switch (outcome) {
    case O::Passed:
        return {done + QStringLiteral("; соединение не зашифровано"),
                QStringLiteral("Если сервер умеет TLS, выберите «require: только TLS» в поле ") +
                    field(QStringLiteral("TLS"))};
    case O::PassedTls:
        // An empty next step makes outcomeMessage and outcomeAdvice append nothing after the
        // sentence.
        return {done + QStringLiteral("; соединение зашифровано (TLS), сертификат сервера проверен"),
                QString()};
    case O::PassedSsh:
        return {done + QStringLiteral("; соединение зашифровано (SSH)"), QString()};
    // The detail carries the fingerprint of the offered key. A check points to the button in the
    // window already open, while an upload sends the owner to the settings page to run a check
    // first.
    case O::HostKeyUnknown:
        return {
            server + QStringLiteral(" предъявил ключ, которого программа ещё не знает: ") +
                (r.detail.isEmpty() ? QStringLiteral("?") : r.detail),
            c.check
                ? QStringLiteral("Сверьте отпечаток с тем, что сообщает хостинг; если он тот же, "
                                 "нажмите «Доверять этому ключу»")
                : QStringLiteral(
                      "Сверьте отпечаток с тем, что сообщает хостинг; если он тот же, нажмите "
                      "«Проверить» и «Доверять этому ключу» на странице «Публикация» окна ⚙ «Настройки»")};
    // knownKey is the fingerprint confirmed earlier and detail is the one offered now. "другой" or
    // "?" stands in for whichever is empty.
    case O::HostKeyChanged:
        return {QStringLiteral("Ключ сервера%1 изменился: был %2, теперь %3; отправка остановлена, "
                               "так выглядит и подмена сервера")
                    .arg(at(c), r.knownKey.isEmpty() ? QStringLiteral("другой") : r.knownKey,
                         r.detail.isEmpty() ? QStringLiteral("?") : r.detail),
                QStringLiteral("Узнайте у хостинга, менял ли он ключ сервера; только если да, впишите новый "
                               "отпечаток в поле ") +
                    field(QStringLiteral("Ключ сервера SFTP"))};
    case O::CertificateUntrusted:
        return {QStringLiteral("Сертификат сервера%1 не подтверждён известным системе центром "
                               "(например, самоподписанный)")
                    .arg(at(c)),
                c.check ? QStringLiteral("Сверьте отпечаток сертификата с тем, что сообщает хостинг; если он "
                                         "тот же, нажмите «Доверять этому сертификату»")
                        : QStringLiteral(
                              "Нажмите «Проверить» на странице «Публикация» окна ⚙ «Настройки», сверьте "
                              "отпечаток сертификата с тем, что сообщает хостинг, и нажмите «Доверять этому "
                              "сертификату»")};
    case O::CertificateChanged:
        // With no fetched server certificate only the trusted fingerprint can be named. Once it
        // was fetched, both fingerprints are shown side by side.
        return {
            c.serverCertificate.isEmpty()
                ? QStringLiteral(
                      "Сертификат сервера%1 изменился: он больше не тот, которому вы доверили (SHA-256 %2); "
                      "отправка остановлена")
                      .arg(at(c), c.trustedCertificate)
                : QStringLiteral("Сертификат сервера%1 изменился: вы доверили SHA-256 %2, а сервер теперь "
                                 "показывает SHA-256 %3; отправка остановлена")
                      .arg(at(c), c.trustedCertificate, c.serverCertificate),
            c.check ? QStringLiteral("Узнайте у хостинга, менял ли он сертификат; только если да, сверьте "
                                     "новый отпечаток и нажмите «Доверять этому сертификату»")
                    : QStringLiteral("Узнайте у хостинга, менял ли он сертификат; только если да, нажмите "
                                     "«Проверить», сверьте новый отпечаток и нажмите «Доверять этому "
                                     "сертификату» на странице «Публикация» окна ⚙ «Настройки»")};
    case O::CertificateExpired:
        return {
            QStringLiteral("Срок действия сертификата сервера%1 истёк или ещё не начался").arg(at(c)),
            QStringLiteral("Сертификат должен обновить хостинг; такому сертификату программа не доверяет, "
                           "и проверьте дату и время этого компьютера")};
    case O::CertificateWrongHost:
        return {QStringLiteral("Сертификат сервера%1 выдан на другое имя").arg(at(c)),
                QStringLiteral("Впишите имя, на которое выдан сертификат (его сообщает хостинг), в поле ") +
                    field(QStringLiteral("Сервер"))};
    case O::TlsRequired:
        return {server + QStringLiteral(
                             " принимает вход только по зашифрованному соединению (TLS), а TLS выключен"),
                QStringLiteral("Выберите «require: только TLS» в поле ") + field(QStringLiteral("TLS"))};
    case O::TlsUnavailable:
        return {server + QStringLiteral(" не предлагает TLS, а выбрано «require: только TLS»"),
                QStringLiteral("Включите TLS на сервере или выберите другой режим в поле ") +
                    field(QStringLiteral("TLS"))};
    case O::LoginRefused:
        return {server + QStringLiteral(" отклонил имя пользователя или пароль"),
                QStringLiteral(
                    "Проверьте поля «Пользователь» и «Пароль» на странице «Публикация» окна ⚙ «Настройки»")};
    case O::Unreachable:
        return {
            server + QStringLiteral(" недоступен"),
            QStringLiteral("Проверьте поля «Сервер» и «Порт» на странице «Публикация» окна ⚙ «Настройки» и "
                           "связь с интернетом")};
    case O::Timeout:
        return {
            server + QStringLiteral(" не ответил вовремя"),
            QStringLiteral("Проверьте связь с интернетом и поле ") + field(QStringLiteral("Порт")) +
                QStringLiteral("; если так повторяется, порт закрыт сетевым экраном или сервер перегружен")};
    // The detail is read again here, so a missing folder is reported as not yet created, with no
    // warning. Through outcomeAdvice the detail is always empty, so that path always yields the
    // "не читается" wording.
    case O::FolderUnreadable:
        // A new account has no folder of the site yet: the first upload makes it, nothing is wrong.
        if (says(r.detail, "no such file|not found|does not exist|doesn't exist"))
            return {QStringLiteral("Вход на%1 выполнен; папки%2 на сервере ещё нет")
                        .arg(c.where.isEmpty() ? QStringLiteral(" сервер") : at(c),
                             c.folder.isEmpty() ? QString() : u' ' + c.folder),
                    QStringLiteral("Её создаст первая отправка страниц")};
        return {
            QStringLiteral("Вход на%1 выполнен, но %2 не читается")
                .arg(c.where.isEmpty() ? QStringLiteral(" сервер") : at(c), folder),
            QStringLiteral("Недостающие папки создаются при первой отправке; если папка есть, проверьте у "
                           "хостинга права пользователя на неё")};
    case O::FolderNotWritable:
        return {server + QStringLiteral(" не дал записать файл в ") +
                    (c.folder.isEmpty() ? QStringLiteral("папку") : QStringLiteral("папку ") + c.folder),
                QStringLiteral("Проверьте у хостинга права пользователя на папку /wash и место на сервере")};
    case O::LocalFile:
        return {QStringLiteral("Страница не читается на этом компьютере"),
                QStringLiteral("Проверьте место на диске и права на папку программы")};
    case O::SizeMismatch:
        return {QStringLiteral("Файл на сервере не совпал по размеру с отправленным"),
                QStringLiteral("Отправка повторится; если так повторяется, проверьте место на сервере")};
    // The same outcome is worded differently for a check and for an upload.
    case O::Aborted:
        return {c.check ? QStringLiteral("Проверка прервана") : QStringLiteral("Отправка прервана"),
                QString()};
    case O::Failed:
        // There is no next step. outcomeMessage appends the server's own words after a colon, and
        // those words carry the meaning.
        return {server + QStringLiteral(" ответил отказом"), QString()};
    }
    // Reached only for a value that none of the cases names.
    return {};
}

// Builds the message from the outcome, then its words, then the server's detail, then the next
// step.
QString outcomeMessage(const FtpFileResult& r, const OutcomeContext& c) {
    const PublishOutcome outcome = publishOutcome(r, c);
    const OutcomeWords words = outcomeWords(outcome, c, r);
    QString text = words.sentence;
    // A host key's fingerprints are in the sentence already.
    const bool keyShown =
        outcome == PublishOutcome::HostKeyUnknown || outcome == PublishOutcome::HostKeyChanged;
    // The detail is added only on failure, and never for host keys, whose sentence already quotes
    // the fingerprints.
    if (!r.detail.isEmpty() && !keyShown && r.failure != FtpFailure::None)
        text += QStringLiteral(": ") + r.detail;
    if (!words.nextStep.isEmpty())
        text += (text.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + words.nextStep;
    return text;
}

QString outcomeAdvice(PublishOutcome outcome, const OutcomeContext& c) {
    // Passes no result, so outcomeWords sees an empty detail and an empty known key.
    const OutcomeWords words = outcomeWords(outcome, c);
    return words.nextStep.isEmpty() ? words.sentence : words.sentence + QStringLiteral(". ") + words.nextStep;
}

// Each returned name is spelled exactly like its enumerator. Any value not named in the switch
// gives an empty string.
QString publishOutcomeName(PublishOutcome outcome) {
    using O = PublishOutcome;
    switch (outcome) {
    case O::Passed:
        return QStringLiteral("Passed");
    case O::PassedTls:
        return QStringLiteral("PassedTls");
    case O::PassedSsh:
        return QStringLiteral("PassedSsh");
    case O::HostKeyUnknown:
        return QStringLiteral("HostKeyUnknown");
    case O::HostKeyChanged:
        return QStringLiteral("HostKeyChanged");
    case O::CertificateUntrusted:
        return QStringLiteral("CertificateUntrusted");
    case O::CertificateExpired:
        return QStringLiteral("CertificateExpired");
    case O::CertificateWrongHost:
        return QStringLiteral("CertificateWrongHost");
    case O::CertificateChanged:
        return QStringLiteral("CertificateChanged");
    case O::TlsRequired:
        return QStringLiteral("TlsRequired");
    case O::TlsUnavailable:
        return QStringLiteral("TlsUnavailable");
    case O::LoginRefused:
        return QStringLiteral("LoginRefused");
    case O::Unreachable:
        return QStringLiteral("Unreachable");
    case O::Timeout:
        return QStringLiteral("Timeout");
    case O::FolderUnreadable:
        return QStringLiteral("FolderUnreadable");
    case O::FolderNotWritable:
        return QStringLiteral("FolderNotWritable");
    case O::LocalFile:
        return QStringLiteral("LocalFile");
    case O::SizeMismatch:
        return QStringLiteral("SizeMismatch");
    case O::Aborted:
        return QStringLiteral("Aborted");
    case O::Failed:
        return QStringLiteral("Failed");
    }
    return QString();
}

// The default context names no server or folder, is neither SFTP nor a check, and holds no trusted
// certificate. So an untrusted certificate here is always CertificateUntrusted and never
// CertificateChanged.
QString ftpFailureReason(const FtpFileResult& r) {
    return ftpFailureReason(r, OutcomeContext());
}

QString ftpFailureReason(const FtpFileResult& r, const OutcomeContext& upload) {
    // Returns the raw detail for a success, for an outcome of Failed and for a size mismatch.
    // Every other failure gets the full message.
    if (r.failure == FtpFailure::None || publishOutcome(r, upload) == PublishOutcome::Failed ||
        r.failure == FtpFailure::SizeMismatch)
        return r.detail;
    return outcomeMessage(r, upload);
}
