// Fitting a text into its control: the control's font as designed, or a few steps smaller, at the
// screen's DPI; and a text too long for any of them cut with an ellipsis.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <functional>
#include <optional>

class QPaintDevice;

namespace textfit {

// One step of a font size: 0.75 point, a pixel of text height at 96 DPI, as the designer's list of
// sizes goes (9.75, 9, 8.25, 7.5 ...).
inline constexpr qreal kStep = 0.75;

// The font at its size or as many steps smaller as it takes, down to minPoints, for which fits
// holds; nothing when none does. Metrics are those of the device (the widget and its screen).
std::optional<QFont> shrink(const QFont& font, qreal minPoints, const QPaintDevice* device,
                            const std::function<bool(const QFont&, const QFontMetricsF&)>& fits);

// Whether one line of text is no wider than room pixels, measured as the text will be drawn.
bool fitsLine(const QFontMetricsF& metrics, const QString& text, qreal room);

} // namespace textfit
