// The upload cycle and upoads.
#include "upload_cycle.h"

#include "ftp_account.h"
#include "numbers.h"
#include "program_folder.h"
#include "sleep.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kConfirmTests = 100;
constexpr int kUploadTick = 5;
constexpr int kIdleTick = 8;
// The seconds counter must not wrap however large a period is typed.
constexpr double kLongestPeriodSeconds = 1e8;

const char* const kPages[] = {"wash.html", "wash2s.html", "mobile.html"};

} // namespace

UploadCycle::UploadCycle(WindowModel& model, Timers& timers, Settings& settings, std::function<void()> poll,
                         std::function<void()> formates, QString programFolder, QObject* parent)
    : QObject(parent), m_model(model), m_timers(timers), m_settings(settings), m_poll(std::move(poll)),
      m_formates(std::move(formates)), m_folder(std::move(programFolder)) {}

int UploadCycle::periodSeconds() const {
    double minutes = leadingNumber(m_model.text(Ctl::combo(4)));
    if (!(minutes > 0) || !std::isfinite(minutes))
        minutes = 1;
    return int(std::clamp(std::round(minutes * 60), 1.0, kLongestPeriodSeconds));
}

void UploadCycle::tick() {
    const int period = periodSeconds();
    if (m_seconds >= period) {
        if (m_poll)
            m_poll();
        m_seconds = 0;
    }
    ++m_seconds;
    m_model.setText(Ctl::labS(23), QString::number(period - m_seconds + 1));
    if (m_seconds == kUploadTick && !m_model.text(Ctl::text2()).isEmpty()) {
        if (m_formates)
            m_formates();
        upoads();
    }
    if (m_seconds == kIdleTick)
        m_model.setPanel(1, texts::waiting);
}

void UploadCycle::sendsFtpClick() {
    if (m_formates)
        m_formates();
    upoads();
}

void UploadCycle::upoads() {
    m_sentFiles = 0;
    m_waits = 0;
    m_model.setPanel(1, texts::sendingFile);

    const QString site = m_model.text(Ctl::text2());
    // The identifier becomes a folder name on the server: anything that could climb out of
    // "/wash/" is refused.
    if (!site.isEmpty() && !Settings::isValidSite(site)) {
        m_model.setPanel(1, texts::badSite);
        return;
    }
    // No password to offer: three refused logins would only hide the reason.
    const AccountLookup lookup = ftpAccountFromSettings(m_settings, m_model.serverName());
    if (!lookup.account) {
        m_model.setPanel(1, lookup.problem);
        return;
    }

    std::unique_ptr<FTP> ftp;
    for (int file = 0; file < 3; ++file) {
        // The previous session ends only once the next one is open.
        auto next = std::make_unique<FTP>(m_model, *lookup.account, m_timeouts);
        ftp = std::move(next);
        const QString name = QString::fromLatin1(kPages[file]);
        ftp->PutRemoteFile(inFolder(m_folder, name), QStringLiteral("/wash/") + site + u'/' + name);

        bool confirmed = false;
        for (int test = 0; test < kConfirmTests; ++test) {
            Sleep(0);
            ++m_waits;
            if (m_model.panel(1) == texts::sendDone) {
                ++m_sentFiles;
                m_model.setPanel(1, texts::sendDone + u' ' + QString::number(m_sentFiles));
                confirmed = true;
                break;
            }
        }
        if (file < 2) {
            m_waits = 0;
            m_model.setPanel(1, texts::sendingFile);
        } else if (!confirmed) {
            m_model.setPanel(1, texts::sendFailed);
        }
    }
}
