// Period report text and file.
#include "period_report.h"

#include "atomic_file.h"
#include "cp1251.h"
#include "numbers.h"
#include "program_folder.h"

#include <QDir>
#include <QStringList>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

PeriodReport::PeriodReport(WindowModel& model, QString programFolder, Clock clock)
    : m_model(model), m_folder(std::move(programFolder)), m_clock(std::move(clock)) {}

QString PeriodReport::logFolder() const {
    return inFolder(m_folder, QStringLiteral("LOG"));
}

QString PeriodReport::text() const {
    const QString separator(63, u'-');
    const QDateTime now = m_clock();
    QStringList lines;
    lines << now.toString(QStringLiteral("dd.MM.yy")) + QStringLiteral("   ") +
                 now.toString(QStringLiteral("HH:mm:ss"))
          << QStringLiteral("Отчёт за текущий период времени") << separator
          << QStringLiteral("Дата и время обнуления: ") + m_model.text(Ctl::dannies(1)) +
                 QStringLiteral("   ") + m_model.text(Ctl::dannies(2))
          << m_model.panel(4) << separator;
    // The totals are summed afresh from what the window shows, so a report after the nightly reset
    // agrees with its own lines even before the next poll.
    double cars = 0;
    double minutes = 0;
    for (int p = 0; p < 6; ++p) {
        const QString carsText = m_model.text(Ctl::posts(p));
        const QString minutesText = m_model.text(Ctl::ttDd(13 + p));
        cars += leadingNumber(carsText);
        minutes += leadingNumber(minutesText);
        lines << QStringLiteral("Пост %1").arg(p + 1) << QStringLiteral("Количество авто: ") + carsText
              << QStringLiteral("Всего минут: ") + minutesText << separator;
    }
    lines << QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  ") + formatNumber(cars)
          << QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  ") + formatNumber(minutes) + QStringLiteral("   (") +
                 m_model.text(Ctl::labS(24)) + u')';
    return lines.join(kCrLf);
}

void PeriodReport::write(const QString& reportFileName) {
    const QString report = text();
    m_model.setText(Ctl::text3(), report);
    const QString folder = logFolder();
    QDir().mkpath(folder);
    writeFileAtomically(inFolder(folder, reportFileName), cp1251::encode(QString(report + kCrLf)));
}
