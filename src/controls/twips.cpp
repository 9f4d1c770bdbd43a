// Twips conversion at the screen's logical DPI, and the window's font face.
#include "controls/twips.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace twips {

qreal dpi(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

int toPx(int twips, const QWidget* widget) {
    return qRound(twips * dpi(widget) / kPerInch);
}

int fromPx(int px, const QWidget* widget) {
    return qRound(px * kPerInch / dpi(widget));
}

QRect rect(int left, int top, int width, int height, const QWidget* widget) {
    return {toPx(left, widget), toPx(top, widget), toPx(width, widget), toPx(height, widget)};
}

QSize size(int width, int height, const QWidget* widget) {
    return {toPx(width, widget), toPx(height, widget)};
}

QFont uiFont(qreal points, bool bold) {
    // The font matcher answers any family with a substitute, so look for a face that is really
    // installed. Liberation Sans keeps Arial's metrics, the nearest to Tahoma's among free faces.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* name : {"Tahoma", "Liberation Sans", "DejaVu Sans"}) {
            if (installed.contains(QLatin1String(name), Qt::CaseInsensitive))
                return QString::fromLatin1(name);
        }
        return QString();
    }();
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace twips
