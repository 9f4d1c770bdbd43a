// The check without a window.
#include "terminal/publishing_check.h"

#include "alerts/alert_center.h"
#include "base/clock.h"
#include "base/settings.h"
#include "publish/account_check.h"
#include "publish/publish_outcome.h"
#include "publish/server_certificate.h"
#include "reports/event_journal.h"
#include "web/owner_report.h"

// Only stores its arguments; nothing is read or started until start().
PublishingCheck::PublishingCheck(QString programFolder, bool sendTest,
                                 std::function<void(const QString&)> print, QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)), m_sendTest(sendTest), m_print(std::move(print)) {}

PublishingCheck::~PublishingCheck() = default;

void PublishingCheck::start() {
    m_settings = std::make_unique<Settings>(m_folder);
    const ConfigValues& config = m_settings->config();
    // The count of parts is set before either part starts, so an early answer cannot bring it to
    // zero while the other part is still out: with the test message, two calls to partDone() are
    // needed before finished().
    m_outstanding = m_sendTest ? 2 : 1;

    const AccountLookup lookup = ftpAccountFor(config);
    // Without an account the part is already decided: the reason is printed and the part counts as
    // failed.
    if (!lookup.account) {
        m_print(QStringLiteral("Публикация: ") + accountProblemText(lookup));
        // After this call returns, as every other answer.
        QMetaObject::invokeMethod(
            this, [this] { partDone(false); }, Qt::QueuedConnection);
    } else {
        OutcomeContext context;
        // The place is printed and passed on as "host:port", taken from the account found in the
        // settings.
        context.where = QStringLiteral("%1:%2").arg(lookup.account->host).arg(lookup.account->port);
        context.folder = checkFolderFor(config.server().site);
        context.sftp = config.ftp().protocol == PublishProtocol::Sftp;
        context.check = true;
        context.trustedCertificate = trustedFingerprint(config.ftp().caFile);
        m_print(QStringLiteral("Публикация: проверка %1 (%2), папка %3...")
                    .arg(context.where, context.sftp ? QStringLiteral("SFTP") : QStringLiteral("FTP"),
                         context.folder));
        // The check is kept as a member so that it is still alive when its finished signal arrives
        // after start() has returned.
        m_check = std::make_unique<AccountCheck>();
        // Host and port are copied out because the lookup is local to start(), and the lambdas run
        // later.
        const QString host = lookup.account->host;
        const int port = lookup.account->port;
        connect(m_check.get(), &AccountCheck::finished, this,
                [this, context, host, port](const FtpFileResult& result) {
                    const PublishOutcome outcome = publishOutcome(result, context);
                    // The four certificate outcomes hand both the message and the part's answer to
                    // a certificate fetch from the same host and port.
                    const bool certificate = outcome == PublishOutcome::CertificateUntrusted ||
                                             outcome == PublishOutcome::CertificateExpired ||
                                             outcome == PublishOutcome::CertificateWrongHost ||
                                             outcome == PublishOutcome::CertificateChanged;
                    // A certificate's sentence waits for the certificate: it may be refused outright.
                    if (!certificate)
                        m_print(QStringLiteral("Публикация: ") + outcomeMessage(result, context));
                    // What the window would show to be trusted; here it is only told.
                    const QString type = result.keyType.isEmpty() ? QString() : result.keyType + u' ';
                    // The host-key outcomes only add the key lines; they still reach partDone()
                    // below, where the result's failure decides the part.
                    switch (outcome) {
                    case PublishOutcome::HostKeyUnknown:
                        m_print(QStringLiteral("  Ключ сервера: ") + type + result.detail);
                        break;
                    case PublishOutcome::HostKeyChanged:
                        m_print(QStringLiteral("  Прежний ключ сервера: ") + result.knownKey);
                        m_print(QStringLiteral("  Новый ключ сервера: ") + type + result.detail);
                        break;
                    case PublishOutcome::CertificateUntrusted:
                    case PublishOutcome::CertificateExpired:
                    case PublishOutcome::CertificateWrongHost:
                    case PublishOutcome::CertificateChanged:
                        m_fetch = std::make_unique<CertificateFetch>();
                        connect(m_fetch.get(), &CertificateFetch::finished, this,
                                [this, host, result, context, outcome](const ServerCertificate& c) {
                                    // The fetched certificate can change the verdict: if
                                    // certificateOutcome() agrees with the first one, the first
                                    // message is printed, otherwise the advice for what was
                                    // actually seen.
                                    const PublishOutcome seen =
                                        certificateOutcome(outcome, c, host, QDateTime::currentDateTimeUtc());
                                    m_print(QStringLiteral("Публикация: ") +
                                            (seen == outcome ? outcomeMessage(result, context)
                                                             : outcomeAdvice(seen, context)));
                                    // An empty PEM means the certificate could not be fetched, and
                                    // the fetch's error text is printed instead of its
                                    // description.
                                    if (c.pem.isEmpty()) {
                                        m_print(QStringLiteral("  Сертификат сервера получить не удалось: ") +
                                                c.error);
                                    } else {
                                        // The description can run to several lines, and each is
                                        // printed with a two-space indent.
                                        for (const QString& line : describeCertificate(c).split(u'\n'))
                                            m_print(QStringLiteral("  ") + line);
                                        const QString problem =
                                            certificateProblem(c, host, QDateTime::currentDateTimeUtc());
                                        if (!problem.isEmpty())
                                            m_print(QStringLiteral(
                                                        "  Такому сертификату программа не доверяет: ") +
                                                    problem);
                                    }
                                    // A check that stopped at a certificate counts as failed,
                                    // whatever the fetch found.
                                    partDone(false);
                                });
                        m_fetch->start(host, port);
                        // Returning here keeps the partDone() below from answering a second time
                        // for this part.
                        return;
                    default:
                        break;
                    }
                    // The part passes only when the check reported no failure.
                    partDone(result.failure == FtpFailure::None);
                });
        // The check starts only after its finished signal is connected, so its answer cannot be
        // missed.
        m_check->start(*lookup.account, checkOptionsFor(config.ftp()), context.folder);
    }

    if (!m_sendTest)
        return;
    // Without a temporary folder there is nowhere to put the test's own journal and outbox, so the
    // test part fails, again through a queued call.
    if (!m_scratch.isValid()) {
        m_print(QStringLiteral("Оповещения: нет временной папки для тестового сообщения"));
        QMetaObject::invokeMethod(
            this, [this] { partDone(false); }, Qt::QueuedConnection);
        return;
    }
    // The terminal's outbox and journal stay untouched: the test goes through a center of its own.
    m_journal = std::make_unique<EventJournal>(m_scratch.path(), systemClock());
    // m_alerts is declared after m_settings and m_journal, so it is destroyed before the settings
    // and journal it holds references to.
    m_alerts = std::make_unique<AlertCenter>(m_scratch.path(), *m_settings, *m_journal, systemClock());
    Settings* settings = m_settings.get();
    // The object source is called later by the alert center; it reads the settings at that moment,
    // through a pointer that lives as long as m_settings.
    m_alerts->setObjectSource([settings] {
        return AlertObject{settings->server().site, settings->objectName(),
                           owner_report::address(settings->server().name, settings->server().site)};
    });
    m_alerts->sendTest(config, [this](const QList<ChannelAnswer>& answers) {
        // The window's words, a line a channel.
        for (const QString& line : AlertCenter::testSummary(answers).split(u'\n'))
            m_print(QStringLiteral("Оповещения: ") + line);
        // An empty answer list fails the test, since no channel was tried; otherwise every channel
        // must have accepted. With two channels, one accepted and one refused, the result is
        // false.
        bool passed = !answers.isEmpty();
        for (const ChannelAnswer& a : answers)
            passed = passed && a.accepted;
        partDone(passed);
    });
}

// m_allPassed only ever turns false. With sendTest, a passed check and a failed test give 2→1
// while still true, then 1→0 false, and finished(1) is emitted.
void PublishingCheck::partDone(bool passed) {
    m_allPassed = m_allPassed && passed;
    if (--m_outstanding == 0)
        Q_EMIT finished(m_allPassed ? 0 : 1);
}
