// What the state of a netrc secret means, in the owner's words: the one text the settings window, the
// status line, the logs and the alerts use for it.
#pragma once

#include "net/secrets.h"

#include <QString>

namespace secret_texts {
// Why a secret of host was not taken; empty when it was (Found).
inline QString problem(SecretStatus status, const QString& host) {
    switch (status) {
    case SecretStatus::Exposed:
        return QStringLiteral("файл .netrc открыт другим пользователям и не читается: введите пароль в окне "
                              "«Настройки» и сохраните (файл будет закрыт) или выполните chmod 600 ~/.netrc");
    case SecretStatus::Unreadable:
        return QStringLiteral("файл .netrc не читается");
    case SecretStatus::NoFile:
    case SecretStatus::NoEntry:
        return QStringLiteral("нет пароля для %1: введите его в окне «Настройки»").arg(host);
    case SecretStatus::Found:
        break;
    }
    return {};
}
} // namespace secret_texts
