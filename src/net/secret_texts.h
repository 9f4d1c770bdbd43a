// What the state of a netrc secret means, in the owner's words: the one text the settings window, the
// status line, the logs and the alerts use for it.
#pragma once

#include "net/secrets.h"

#include <QString>

namespace secret_texts {
// Where the owner types a secret when the caller names no field of its own.
inline const QString kSettingsWindow = QStringLiteral("в окне «Настройки»");

// Why a secret of host was not taken; empty when it was (Found). field: where the owner types it, as
// "в поле «Пароль» на странице «Публикация» окна ⚙ «Настройки»".
inline QString problem(SecretStatus status, const QString& host, const QString& field = kSettingsWindow) {
    switch (status) {
    case SecretStatus::Exposed:
        return QStringLiteral("файл .netrc открыт другим пользователям и не читается: введите пароль ") +
               field + QStringLiteral(" и сохраните (файл будет закрыт) или выполните chmod 600 ~/.netrc");
    case SecretStatus::Unreadable:
        return QStringLiteral("файл .netrc не читается");
    case SecretStatus::NoFile:
    case SecretStatus::NoEntry:
        return QStringLiteral("нет пароля для %1: введите его ").arg(host) + field;
    case SecretStatus::Found:
        break;
    }
    return {};
}

// The same as a sentence of its own: its first letter a capital.
inline QString sentence(SecretStatus status, const QString& host, const QString& field = kSettingsWindow) {
    QString text = problem(status, host, field);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}
} // namespace secret_texts
