// The window's own texts: the captions that tell the link state, and what the status line says for
// each note of the terminal's state.
#pragma once

#include "base/wash_texts.h"
#include "terminal/wash_state.h"

#include <QString>

namespace texts {
inline const QString connected = wash_texts::converterConnected;
inline const QString disconnected = wash_texts::converterDisconnected;
inline const QString connectCaption = QStringLiteral("ПОДКЛЮЧИТЬ");
inline const QString disconnectCaption = QStringLiteral("Отключить");
inline const QString waiting = QStringLiteral("Ожидание...");
inline const QString preparing = QStringLiteral("Подготовка к отправке...");
inline const QString sendingFile = QStringLiteral("Отправка файла...");
inline const QString sendDone = QStringLiteral("Отправка завершена");
inline const QString fileNotSent = QStringLiteral("Ошибка. Файл не передан");
inline const QString sendFailed = QStringLiteral("Ошибка отправки файлов...");
inline const QString ftpError = QStringLiteral("Ошибка FTP: ");
inline const QString uploadBusy = QStringLiteral("Предыдущая отправка ещё не закончена");
// Where the owner sets the site identifier.
inline const QString siteField =
    QStringLiteral("поле «Идентификатор объекта» на странице «Объект» окна ⚙ «Настройки»");
inline const QString badSite =
    QStringLiteral("Идентификатор объекта не годится для адреса страниц: исправьте ") + siteField;
inline const QString noSite = QStringLiteral("Не задан идентификатор объекта: впишите его в ") + siteField;
inline const QString netrcExposed =
    QStringLiteral("Файл .netrc доступен другим пользователям: пароль FTP не взят (chmod 600 ~/.netrc)");
inline const QString netrcUnreadable = QStringLiteral("Файл .netrc не читается: пароль FTP не взят");
inline const QString settingInvalid = QStringLiteral("Публикация остановлена: %1 (⚙ Настройки)");
inline const QString noFtpPassword = QStringLiteral(
    "Нет пароля FTP для %1: впишите его в поле «Пароль» на странице «Публикация» окна ⚙ «Настройки»");
// While every upload fails: in place of "Ожидание...", why.
inline const QString uploadsFailing = QStringLiteral("Отправка не проходит: %1");
inline const QString controllerSilent = QStringLiteral("Контроллер не отвечает (%1)");
inline const QString resetRefused = QStringLiteral("Контроллер не отвечает: счётчики не обнулены");
inline const QString tariffRefused =
    QStringLiteral("Тариф не принят: нужно число, например 5 или 2,5; в расчёте остаётся прежний");
// The controller's own timer, beside a picked one that is not yet saved.
inline const QString controllerTimer = QStringLiteral("В контроллере: %1");
inline const QString badTimers = QStringLiteral("Таймеры не отправлены: нужно целое число от 0 до 255");
inline const QString notConnected = QStringLiteral("Нет связи с конвертером: нажмите ПОДКЛЮЧИТЬ");
inline const QString noPortChosen = QStringLiteral("Не выбран COM порт");
inline const QString portMissing = QStringLiteral("Порт %1 не найден: проверьте подключение конвертера");
inline const QString portOpenFailed = QStringLiteral("Порт %1 не открывается: он занят или нет доступа");
// A port that is there but closed to this user: its entry in the port list, and what choosing it says.
inline const QString forbiddenPortItem = QStringLiteral("%1 — нет доступа");
inline const QString joinDialout =
    QStringLiteral("выполните sudo adduser $USER dialout и войдите в систему заново");
inline const QString portForbidden = QStringLiteral("Нет доступа к порту %1: ") + joinDialout;
// Short enough for panel 1: the button it names is the settings button beside the site field.
inline const QString setupNeeded = QStringLiteral("Задайте объект и COM порт: ⚙");

// The status line's text for what the upload says, and for any note.
QString uploadText(const UploadStatus& status);
QString statusText(const StatusNote& note);
} // namespace texts
