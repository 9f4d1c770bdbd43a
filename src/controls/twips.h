// Twips (1/1440 inch) to pixels and back, at the screen's logical DPI, so the window keeps its
// proportions at any display scaling. The one conversion the controls and the window use.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace twips {

inline constexpr int kPerInch = 1440;

// The logical DPI of the screen the widget is on (the primary screen without a widget).
qreal dpi(const QWidget* widget = nullptr);

int toPx(int twips, const QWidget* widget = nullptr);
int fromPx(int px, const QWidget* widget = nullptr);
QRect rect(int left, int top, int width, int height, const QWidget* widget = nullptr);
QSize size(int width, int height, const QWidget* widget = nullptr);

// The window's face: Tahoma where installed, else a close sans-serif.
QFont uiFont(qreal points, bool bold = false);

} // namespace twips
