// The alert rules and the messages' texts.
#include "alerts/alert_rules.h"

#include "base/record_text.h"
#include "base/wash_site.h"

#include <algorithm>
#include <cmath>

namespace {

// Formats only hours and minutes, for example 14:05, with no date, so a trouble that began the day
// before shows just its clock time.
QString clockTime(const QDateTime& t) {
    return t.toString(QStringLiteral("HH:mm"));
}

// Shows a figure with a comma as the decimal mark, the Russian way. For example, a plainDecimal
// result of 12.5 becomes "12,5".
QString number(double value) {
    return QString::fromLatin1(plainDecimal(value)).replace(u'.', u',');
}

} // namespace

// Negative spans count as zero, and seconds are cut down to whole minutes. For example, 3725 s is
// 62 min and gives "1 ч 2 мин". From 48 hours up the text switches to days and hours: 200000 s is
// 3333 min, so 3333/1440 = 2 days and 3333/60 % 24 = 7 hours, giving "2 сут 7 ч".
QString AlertRules::duration(qint64 seconds) {
    const qint64 minutes = std::max<qint64>(0, seconds) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 мин").arg(minutes);
    if (minutes < 48 * 60)
        return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1 сут %2 ч").arg(minutes / 1440).arg(minutes / 60 % 24);
}

// Blank name and site are dropped after trimming. Name "Север" with site "A1" gives "Мойка «Север»
// (A1)". A site alone gives "Мойка A1", and with neither the line is just "Мойка".
QString AlertRules::objectLine() const {
    const QString name = m_object.name.trimmed();
    const QString site = m_object.site.trimmed();
    QString line = QStringLiteral("Мойка");
    if (!name.isEmpty())
        line += QStringLiteral(" «") + name + u'»';
    if (!site.isEmpty())
        line += name.isEmpty() ? QString(u' ' + site) : QString(QStringLiteral(" (") + site + u')');
    return line;
}

// The subject is led by the site, or the name when there is no site, or "Мойка" when both are
// blank, so short subjects still say which object they are from. The text always starts with
// objectLine() and the full date and time.
Alert AlertRules::make(const QDateTime& now, const QString& subject, const QString& body) const {
    const QString site = m_object.site.trimmed();
    const QString who = site.isEmpty() ? m_object.name.trimmed() : site;
    Alert a;
    a.at = now;
    a.subject = (who.isEmpty() ? QStringLiteral("Мойка") : who) + QStringLiteral(": ") + subject;
    a.text = objectLine() + u'\n' + now.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + u'\n' + body;
    return a;
}

// A trouble is due once it has not been told yet and has lasted at least After minutes. With After
// at 0 it is due on the first tick after it starts.
bool AlertRules::due(const Trouble& t, const QDateTime& now) const {
    return !t.told && t.since.secsTo(now) >= qint64(m_afterMinutes) * 60;
}

// The first loss sets the start time and how the link was lost. Later calls while the trouble is
// open change neither, so the message counts from the first loss.
QList<Alert> AlertRules::linkLost(const QDateTime& now, LinkTrouble how) {
    if (!m_link)
        m_link = Trouble{now, false, QString(), how};
    // A silence not told yet is the link's now; one already told ends when the controller answers.
    if (m_silent && !m_silent->told)
        m_silent.reset();
    return tick(now);
}

// An end message comes only for a trouble that was told. A short outage that never reached After
// minutes ends with no message at all.
QList<Alert> AlertRules::linkUp(const QDateTime& now) {
    QList<Alert> out;
    if (m_operatorAway && m_operatorAway->told)
        out << make(now, QStringLiteral("конвертер снова подключён"),
                    QStringLiteral("Конвертер снова подключён (был отключён оператором %1).")
                        .arg(duration(m_operatorAway->since.secsTo(now))));
    // Both watches are cleared whether or not they were told, so the next loss starts a fresh
    // count.
    m_operatorAway.reset();
    if (m_link && m_link->told)
        out << make(now, QStringLiteral("конвертер снова на связи"),
                    QStringLiteral("Конвертер снова на связи (связи не было %1).")
                        .arg(duration(m_link->since.secsTo(now))));
    m_link.reset();
    return out;
}

// An open link fault is dropped with no message even if it was told. The operator's watch restarts
// from now on every call.
void AlertRules::linkLeftByOperator(const QDateTime& now) {
    m_link.reset();
    m_operatorAway = Trouble{now, false, QString(), {}};
    if (m_silent && !m_silent->told)
        m_silent.reset();
}

// Only the first silent poll sets the start time. Further calls just give tick() a chance to
// report it.
QList<Alert> AlertRules::controllerSilent(const QDateTime& now) {
    if (!m_silent)
        m_silent = Trouble{now, false, QString(), {}};
    return tick(now);
}

QList<Alert> AlertRules::controllerAnswering(const QDateTime& now) {
    QList<Alert> out;
    // The silence is reported as over only if its start was told; otherwise it disappears without
    // a word.
    if (m_silent && m_silent->told)
        out << make(now, QStringLiteral("контроллер снова отвечает"),
                    QStringLiteral("Контроллер снова отвечает (молчал %1).")
                        .arg(duration(m_silent->since.secsTo(now))));
    m_silent.reset();
    return out;
}

// The start time is kept from the first failure, but the reason is replaced each time, so the
// message carries the most recent reason.
QList<Alert> AlertRules::uploadFailed(const QDateTime& now, const QString& reason) {
    if (!m_upload)
        m_upload = Trouble{now, false, QString(), {}};
    m_upload->detail = reason;
    return tick(now);
}

// Same shape as the other recoveries: a message only if the failure was told, then the watch is
// cleared.
QList<Alert> AlertRules::uploadSucceeded(const QDateTime& now) {
    QList<Alert> out;
    if (m_upload && m_upload->told)
        out << make(now, QStringLiteral("страницы снова публикуются"),
                    QStringLiteral("Страницы снова отправляются на сервер (перерыв %1).")
                        .arg(duration(m_upload->since.secsTo(now))));
    m_upload.reset();
    return out;
}

// Each open trouble is marked told when it is reported, so every later tick skips it until its
// recovery call clears it. Several troubles that come due together give several alerts from one
// call.
QList<Alert> AlertRules::tick(const QDateTime& now) {
    QList<Alert> out;
    if (m_link && due(*m_link, now)) {
        m_link->told = true;
        // The way the link was lost picks both the subject and the wording of the body.
        const bool unplugged = m_link->how == LinkTrouble::Unplugged;
        out << make(
            now, unplugged ? QStringLiteral("конвертер отсоединён") : QStringLiteral("порт не работает"),
            (unplugged ? QStringLiteral("Конвертер отсоединён с %1 (%2): машины не считаются.")
                       : QStringLiteral("Порт конвертера не работает с %1 (%2): машины не считаются."))
                .arg(clockTime(m_link->since), duration(m_link->since.secsTo(now))));
    }
    if (m_silent && due(*m_silent, now)) {
        m_silent->told = true;
        out << make(now, QStringLiteral("контроллер не отвечает"),
                    QStringLiteral("Контроллер не отвечает на опрос с %1 (%2).")
                        .arg(clockTime(m_silent->since), duration(m_silent->since.secsTo(now))));
    }
    // While operator alerts are off the disconnect stays untold, so linkUp() later says nothing
    // about it either.
    if (m_operatorAway && m_operatorAlerts && due(*m_operatorAway, now)) {
        m_operatorAway->told = true;
        out << make(now, QStringLiteral("конвертер отключён оператором"),
                    QStringLiteral("Оператор отключил конвертер в %1 (%2): машины не считаются.")
                        .arg(clockTime(m_operatorAway->since), duration(m_operatorAway->since.secsTo(now))));
    }
    if (m_upload && due(*m_upload, now)) {
        m_upload->told = true;
        QString body = QStringLiteral("Страницы не отправляются на сервер с %1 (%2)")
                           .arg(clockTime(m_upload->since), duration(m_upload->since.secsTo(now)));
        // An empty reason ends the sentence with a full stop; otherwise the reason follows a
        // colon.
        body += m_upload->detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + m_upload->detail;
        out << make(now, QStringLiteral("страницы не публикуются"), body);
    }
    return out;
}

Alert AlertRules::uncleanEnd(const QDateTime& now, const QDateTime& lastLine) const {
    QString body = QStringLiteral("Терминал запущен после аварийного завершения (сбой, снятие задачи или "
                                  "отключение питания).");
    // An invalid time of the last journal line gets its own sentence instead of a date.
    body += lastLine.isValid() ? QStringLiteral(" Последняя запись журнала: ") +
                                     lastLine.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + u'.'
                               : QStringLiteral(" Последняя запись журнала неизвестна.");
    return make(now, QStringLiteral("перезапуск после сбоя"), body);
}

// The low and back limits are apart, so the state only flips at the edges. At 150 MiB a low-space
// message goes out, at 210 MiB nothing happens, and at 220 MiB the back message goes out. Negative
// bytes never count as low.
QList<Alert> AlertRules::freeSpace(const QDateTime& now, qint64 bytes) {
    QList<Alert> out;
    // Whole mebibytes, rounded down: 209715199 bytes show as 199.
    const qint64 mib = bytes / (1024 * 1024);
    if (!m_lowSpace && bytes >= 0 && bytes < kLowSpaceBytes) {
        m_lowSpace = true;
        out << make(now, QStringLiteral("мало места на диске"),
                    QStringLiteral("На диске программы осталось %1 МБ (меньше 200 МБ): отчёты и журнал "
                                   "могут не записаться.")
                        .arg(mib));
    } else if (m_lowSpace && bytes >= kSpaceBackBytes) {
        m_lowSpace = false;
        out << make(now, QStringLiteral("место на диске есть"),
                    QStringLiteral("На диске программы снова свободно %1 МБ.").arg(mib));
    }
    return out;
}

Alert AlertRules::daySummary(const QDateTime& now, const DaySummary& summary) const {
    const DayFigures& f = summary.figures;
    const QString day = f.day.toString(QStringLiteral("dd.MM.yyyy"));
    QString body = QStringLiteral("Итоги дня %1").arg(day);
    // A day without any controller answer in this run gets a one-line summary with no figures.
    if (!summary.counted) {
        body += QStringLiteral(": за день нет ответов контроллера.");
        return make(now, QStringLiteral("итоги дня %1").arg(day), body);
    }
    body += u':';
    for (int p = 0; p < kPosts; ++p)
        body += QStringLiteral("\nПост %1: %2 маш., %3 мин").arg(p + 1).arg(f.cars[p]).arg(f.minutes[p]);
    body += QStringLiteral("\nВсего: %1 маш., %2 мин").arg(f.totalCars()).arg(f.totalMinutes());
    // The sum is total minutes times the tariff. For example, 100 min at 12,5 р./мин gives 1250. A
    // tariff that is missing or not finite is reported as not set.
    if (f.tariff && std::isfinite(*f.tariff))
        body += QStringLiteral("\nТариф %1 р./мин, сумма %2 р.")
                    .arg(number(*f.tariff), number(double(f.totalMinutes()) * *f.tariff));
    else
        body += QStringLiteral("\nТариф не задан.");
    // When the closing poll went unanswered, the time shown is that of the poll the figures come
    // from.
    body += summary.closingAnswered ? QStringLiteral("\nЗакрывающий опрос: ответ получен.")
                                    : QStringLiteral("\nЗакрывающий опрос без ответа: цифры опроса в %1.")
                                          .arg(summary.countedAt.toString(QStringLiteral("HH:mm:ss")));
    if (!summary.operatorActions.isEmpty())
        body += QStringLiteral("\nДействия оператора:\n") + summary.operatorActions.join(u'\n');
    if (!m_object.report.isEmpty())
        body += QStringLiteral("\nОтчёт: ") + m_object.report;
    return make(now, QStringLiteral("итоги дня %1").arg(day), body);
}

Alert AlertRules::operatorReset(const QDateTime& now, const QString& closed) const {
    return make(now, QStringLiteral("счётчики обнулены вручную"),
                QStringLiteral("Оператор обнулил счётчики. Обнуление закрыло: ") + closed + u'.');
}

Alert AlertRules::timersChanged(const QDateTime& now, const QString& from, const QString& to) const {
    return make(now, QStringLiteral("таймеры изменены"),
                QStringLiteral("Оператор изменил таймеры (въезд, выезд): ") + from + QStringLiteral(" → ") +
                    to + u'.');
}

Alert AlertRules::tariffChanged(const QDateTime& now, const QString& from, const QString& to) const {
    // An empty tariff on either side is shown in words, so the message never has a blank before or
    // after the arrow.
    const auto shown = [](const QString& t) { return t.isEmpty() ? QStringLiteral("не задан") : t; };
    return make(now, QStringLiteral("тариф изменён"),
                QStringLiteral("Оператор изменил тариф: ") + shown(from) + QStringLiteral(" → ") + shown(to) +
                    QStringLiteral(" р./мин."));
}

std::optional<Alert> AlertRules::programWasClosed(const QDateTime& now, const QDateTime& closedAt) const {
    // Nothing is reported when the close time is unknown or the closure was shorter than After
    // minutes, matching the threshold tick() uses.
    if (!closedAt.isValid() || closedAt.secsTo(now) < qint64(m_afterMinutes) * 60)
        return std::nullopt;
    return make(
        now, QStringLiteral("программа была закрыта"),
        QStringLiteral("Программа была закрыта с %1 (%2): машины в это время не считались.")
            .arg(closedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm")), duration(closedAt.secsTo(now))));
}

Alert AlertRules::monthSummary(const QDateTime& now, const MonthSummary& m) const {
    static const QStringList names = {
        QStringLiteral("январь"),  QStringLiteral("февраль"), QStringLiteral("март"),
        QStringLiteral("апрель"),  QStringLiteral("май"),     QStringLiteral("июнь"),
        QStringLiteral("июль"),    QStringLiteral("август"),  QStringLiteral("сентябрь"),
        QStringLiteral("октябрь"), QStringLiteral("ноябрь"),  QStringLiteral("декабрь")};
    // A month number outside 1 to 12 yields an empty month name, since value() returns an empty
    // string out of range.
    const QString month = names.value(m.month - 1) + u' ' + QString::number(m.year);
    const auto line = [](const MonthSummary::Figures& f) -> QString {
        return QStringLiteral("%1 маш., ").arg(f.cars) +
               (f.revenue ? QStringLiteral("выручка %1 р.").arg(number(*f.revenue))
                          : QStringLiteral("тариф не задан"));
    };
    // The change in cars is rounded to tenths of a percent. For example, 110 against 100 gives
    // round(10·1000/100)/10 = 10, shown "+10 %". 90 against 100 gives "-10 %", the minus coming
    // from the number itself. A month before with no cars gets no percentage, so there is no
    // division by zero.
    const auto compared = [&](const std::optional<MonthSummary::Figures>& before) -> QString {
        if (!before)
            return QStringLiteral("нет данных");
        QString text = line(*before);
        if (before->cars > 0)
            text += QStringLiteral(" (машин %1%2 %)")
                        .arg(m.figures.cars >= before->cars ? QStringLiteral("+") : QString())
                        .arg(number(
                            std::round(double(m.figures.cars - before->cars) * 1000 / double(before->cars)) /
                            10));
        return text;
    };
    QString body = QStringLiteral("Итоги месяца: ") + month + QStringLiteral(": ") + line(m.figures) +
                   QStringLiteral("\nМесяц до него: ") + compared(m.monthBefore) +
                   QStringLiteral("\nТот же месяц год назад: ") + compared(m.yearBefore);
    if (!m_object.report.isEmpty())
        body += QStringLiteral("\nОтчёт: ") + m_object.report;
    return make(now, QStringLiteral("итоги месяца ") + month, body);
}

Alert AlertRules::testMessage(const QDateTime& now) const {
    return make(now, QStringLiteral("проверка оповещений"),
                QStringLiteral("Проверочное сообщение: оповещения доходят."));
}
