// The channels the terminal has: the one place that lists them.
#include "alerts/alert_channel.h"
#include "alerts/mail_channel.h"
#include "alerts/telegram_channel.h"

std::vector<std::unique_ptr<AlertChannel>> makeAlertChannels() {
    std::vector<std::unique_ptr<AlertChannel>> channels;
    channels.push_back(std::make_unique<MailChannel>());
    channels.push_back(std::make_unique<TelegramChannel>());
    return channels;
}
