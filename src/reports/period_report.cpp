// Period report text and file.
#include "reports/period_report.h"

#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "base/program_folder.h"
#include "base/wash_site.h"
#include "base/wash_texts.h"

#include <QDir>
#include <QStringList>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

PeriodReport::PeriodReport(QString programFolder, Clock clock, QObject* parent)
    : QObject(parent), m_folder(std::move(programFolder)), m_clock(std::move(clock)) {}

QString PeriodReport::logFolder() const {
    return inFolder(m_folder, QStringLiteral("LOG"));
}

// The heading's date and time come from the clock at the moment of the call, not from the figures.
// Lines are joined by CRLF with none at the end.
QString PeriodReport::text(const ReportFigures& f) const {
    const QString separator(63, u'-');
    const QDateTime now = m_clock();
    QStringList lines;
    lines << now.toString(QStringLiteral("dd.MM.yy")) + QStringLiteral("   ") +
                 now.toString(QStringLiteral("HH:mm:ss"))
          << QStringLiteral("Отчёт за текущий период времени") << separator
          << QStringLiteral("Дата и время обнуления: ") + f.resetDate + QStringLiteral("   ") + f.resetTime
          << f.converterState << separator;
    qint64 cars = 0;
    qint64 minutes = 0;
    for (int p = 0; p < kPosts; ++p) {
        cars += f.cars[p];
        minutes += f.minutes[p];
        // Before the first answer the minutes are not known: the line ends after its label.
        const QString minutesText = f.counted ? QString::number(f.minutes[p]) : QString();
        // Before the first answer each post shows 0 cars and a minutes line ending after its
        // label.
        lines << QStringLiteral("Пост %1").arg(p + 1)
              << QStringLiteral("Количество авто: ") + QString::number(f.counted ? f.cars[p] : 0)
              << wash_texts::postMinutes + minutesText << separator;
    }
    // The hours follow the total they stand beside: under an hour there are none.
    const QString hours = minutes >= 60 ? wash_texts::hoursAndMinutes(minutes / 60, minutes % 60) : QString();
    lines << wash_texts::totalCars + QStringLiteral("  ") + QString::number(cars)
          << wash_texts::totalMinutes + QStringLiteral("  ") + QString::number(minutes) +
                 QStringLiteral("   (") + hours + u')';
    return lines.join(kCrLf);
}

bool PeriodReport::write(const QString& fileName, const ReportFigures& figures) {
    // The text is kept and announced before the file is written, so listeners get it even when the
    // write fails.
    m_lastText = text(figures);
    Q_EMIT written(m_lastText);
    const QString folder = logFolder();
    // A failed mkpath is not checked here; it shows up as the false returned by
    // writeFileAtomically. The file is CP1251 with a closing CRLF.
    QDir().mkpath(folder);
    return writeFileAtomically(inFolder(folder, fileName), cp1251::encode(QString(m_lastText + kCrLf)));
}
