// Font steps for a text that does not fit its control at the designed size.
#include "window/text_fit.h"

#include <QPaintDevice>
#include <cmath>

namespace textfit {

std::optional<QFont> shrink(const QFont& font, qreal minPoints, const QPaintDevice* device,
                            const std::function<bool(const QFont&, const QFontMetricsF&)>& fits) {
    QFont f = font;
    const qreal designed = font.pointSizeF();
    // Counted in whole steps, so that rounding never skips the smallest size.
    const int steps = designed > minPoints ? int(std::floor((designed - minPoints) / kStep + 1e-6)) : 0;
    for (int i = 0; i <= steps; ++i) {
        f.setPointSizeF(designed - i * kStep);
        const QFontMetricsF metrics = device ? QFontMetricsF(f, device) : QFontMetricsF(f);
        if (fits(f, metrics))
            return f;
    }
    return std::nullopt;
}

bool fitsLine(const QFontMetricsF& metrics, const QString& text, qreal room) {
    // QLabel and QLineEdit lay text out on whole pixels: the advance rounded up is what they take.
    return std::ceil(metrics.horizontalAdvance(text) - 1e-3) <= room;
}

} // namespace textfit
