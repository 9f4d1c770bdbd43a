// The SVG writer: plain text out, coordinates in the viewBox's units.
#include "web/svg_chart.h"

#include "web/escape.h"

#include <algorithm>
#include <cmath>

namespace svg {

namespace {

constexpr int kWidth = 640;
constexpr int kLeft = 52; // room for the value axis's labels
constexpr int kRight = 8;
constexpr int kTop = 30;    // room for the legend
constexpr int kBottom = 26; // room for the category labels
constexpr int kPlotHeight = 170;

QString n(double v) {
    return QString::number(std::round(v * 10) / 10, 'f', 1).remove(QStringLiteral(".0"));
}

// Opens the svg element with a viewBox of 640 by height and gives the title twice: escaped as an
// attribute for aria-label, and as text for the title element. The caller writes the closing tag.
QString header(int height, const QString& title) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" role=\"img\" "
                          "aria-label=\"%3\" font-family=\"sans-serif\" font-size=\"11\">")
               .arg(kWidth)
               .arg(height)
               .arg(escape::htmlAttribute(title)) +
           QStringLiteral("<title>") + escape::htmlText(title) + QStringLiteral("</title>");
}

// The anchor decides which point of the text x names: "middle" centres it, "start" and "end" put x
// at its left or right edge. extra is inserted as given, unescaped.
QString text(double x, double y, const QString& s, const char* anchor = "middle", const QString& extra = {}) {
    return QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\"%4>%5</text>")
        .arg(n(x), n(y), QLatin1String(anchor), extra, escape::htmlText(s));
}

// Negative sizes are written as 0. A non-empty tip becomes a title child, which browsers show as
// the rectangle's tooltip; without one the element closes itself.
QString rect(double x, double y, double w, double h, const QString& fill, const QString& tip = {}) {
    QString r = QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"")
                    .arg(n(x), n(y), n(std::max(0.0, w)), n(std::max(0.0, h)), escape::htmlAttribute(fill));
    if (tip.isEmpty())
        return r + QStringLiteral("/>");
    return r + QStringLiteral("><title>") + escape::htmlText(tip) + QStringLiteral("</title></rect>");
}

// Each entry's width is estimated as 22 units plus 7 per character, so a four-letter name moves
// the next entry 50 units right; entries are never wrapped.
QString legend(const QList<Series>& series) {
    QString out;
    double x = kLeft;
    for (const Series& s : series) {
        out += rect(x, 8, 10, 10, s.color);
        out += text(x + 14, 17, s.name, "start");
        x += 22 + 7.0 * s.name.size();
    }
    return out;
}

} // namespace

// Example: max 37 gives raw 9.25 and power 1; 1, 2 and 5 fall short, so the step is 10, and max
// 370 gives 100. A step below 1 is raised to 1, so max 3 gives 1. A zero, negative or NaN max
// gives 1, since !(max > 0) catches NaN too.
double niceStep(double max) {
    if (!(max > 0))
        return 1;
    const double raw = max / 4;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return std::max(1.0, m * power);
    return std::max(1.0, 10 * power);
}

// Whole values below 1e15 in size go through qint64, so neither decimals nor an exponent appear:
// 3.0 gives "3". Other values get two decimals, then their trailing zeros and any bare point are
// cut: 2.5 becomes "2.50", then "2,5".
QString numberText(double value) {
    if (value == std::trunc(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text.replace(u'.', u',');
}

QString barChart(const QString& title, const QStringList& categories, const QList<Series>& series,
                 bool stacked, int labelEvery) {
    const int height = kTop + kPlotHeight + kBottom;
    // At least 1, so the slot width below is never a division by zero when there are no
    // categories.
    const qsizetype count = std::max<qsizetype>(1, categories.size());
    // The tallest bar: for each category, its series summed when stacked, else its largest single
    // value. Negative and missing values count 0, so 3 and 5 give 8 when stacked and 5 side by
    // side.
    double max = 0;
    for (qsizetype c = 0; c < categories.size(); ++c) {
        double sum = 0;
        for (const Series& s : series) {
            const double v = std::max(0.0, s.values.value(c));
            sum = stacked ? sum + v : std::max(sum, v);
        }
        max = std::max(max, sum);
    }
    const double step = niceStep(max);
    // top is the first multiple of step at or above max, and at least one step. Max 37 with step
    // 10 gives 40 and a scale of 170 / 40 = 4.25 units per unit of value; max 0 gives 1 for both
    // step and top.
    const double top = std::max(step, std::ceil(max / step) * step);
    const double plotWidth = kWidth - kLeft - kRight;
    const double slot = plotWidth / double(count);
    const double scale = kPlotHeight / top;
    const double baseY = kTop + kPlotHeight;

    QString out = header(height, title);
    out += legend(series);
    // The value axis: its gridlines and labels.
    for (double v = 0; v <= top + step / 2; v += step) {
        // The bound of the loop is half a step above top, so steps summed in floating point still
        // reach it: top 40 and step 10 draw lines at 0, 10, 20, 30 and 40. The label's y + 4 sits
        // roughly half a font height below its line.
        const double y = baseY - v * scale;
        out += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#ddd\"/>")
                   .arg(kLeft)
                   .arg(n(y))
                   .arg(kWidth - kRight);
        out += text(kLeft - 4, y + 4, numberText(v), "end");
    }
    // Side by side, the series share 80% of the slot equally; a stacked bar takes the whole 80%.
    // x0 leaves 10% of the slot empty on each side to separate the groups.
    const int bars = stacked ? 1 : int(std::max<qsizetype>(1, series.size()));
    const double barWidth = slot * 0.8 / bars;
    for (qsizetype c = 0; c < categories.size(); ++c) {
        const double x0 = kLeft + slot * double(c) + slot * 0.1;
        double stackTop = baseY;
        for (qsizetype s = 0; s < series.size(); ++s) {
            const double v = std::max(0.0, series[s].values.value(c));
            if (v <= 0)
                continue;
            const double h = v * scale;
            const QString tip =
                categories[c] + QStringLiteral(", ") + series[s].name + QStringLiteral(": ") + numberText(v);
            if (stacked) {
                // Stacked, each series starts where the one before it ended, rising from the
                // baseline in series order.
                stackTop -= h;
                out += rect(x0, stackTop, slot * 0.8, h, series[s].color, tip);
            } else {
                out += rect(x0 + barWidth * double(s), baseY - h, barWidth, h, series[s].color, tip);
            }
        }
        // labelEvery 0 or below writes no category labels; 3 labels categories 0, 3, 6 and so on,
        // each centred on its slot.
        if (labelEvery > 0 && c % labelEvery == 0)
            out += text(kLeft + slot * (double(c) + 0.5), baseY + 15, categories[c]);
    }
    out += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#555\"/>")
               .arg(kLeft)
               .arg(n(baseY))
               .arg(kWidth - kRight);
    out += QStringLiteral("</svg>");
    return out;
}

QString heatMap(const QString& title, const QStringList& rows, const QStringList& columns,
                const QList<QList<qint64>>& values) {
    const double cellW = (kWidth - kLeft - kRight) / double(std::max<qsizetype>(1, columns.size()));
    const double cellH = 18;
    const double gridTop = 8;
    const double gridBottom = gridTop + cellH * double(rows.size());
    // The grid is 18 units per row from y 8, with 56 units below it for the column labels and the
    // scale: seven rows end the grid at 134 and make the chart 190 tall.
    const int height = int(gridBottom + 56);
    qint64 max = 0;
    for (const QList<qint64>& row : values)
        for (qint64 v : row)
            max = std::max(max, v);
    // A non-positive value gets the empty grey. Any other value is interpolated per channel by t =
    // v / max, from (222, 235, 247) towards (8, 69, 148) at t = 1. For example, t = 0.5 gives 115,
    // 152 and 198, written "#7398c6".
    const auto shade = [&](qint64 v) {
        if (v <= 0)
            return QStringLiteral("#f2f4f7");
        // From a light to a deep blue as the value nears the largest.
        const double t = double(v) / double(std::max<qint64>(1, max));
        const int r = int(std::lround(222 - t * (222 - 8)));
        const int g = int(std::lround(235 - t * (235 - 69)));
        const int b = int(std::lround(247 - t * (247 - 148)));
        return QStringLiteral("#%1%2%3")
            .arg(r, 2, 16, QLatin1Char('0'))
            .arg(g, 2, 16, QLatin1Char('0'))
            .arg(b, 2, 16, QLatin1Char('0'));
    };
    QString out = header(height, title);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const double y = gridTop + cellH * double(r);
        out += text(kLeft - 6, y + 13, rows[r], "end");
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const qint64 v = values.value(r).value(c);
            // Each cell is inset by half a unit and drawn one unit smaller, which leaves a
            // one-unit gap between neighbouring cells.
            out += rect(kLeft + cellW * double(c) + 0.5, y + 0.5, cellW - 1, cellH - 1, shade(v),
                        rows[r] + u' ' + columns[c] + QStringLiteral(": ") + QString::number(v));
        }
    }
    for (qsizetype c = 0; c < columns.size(); c += 3)
        out += text(kLeft + cellW * (double(c) + 0.5), gridBottom + 14, columns[c]);
    // The scale: what the lightest and the darkest cell mean.
    const double scaleY = gridBottom + 26;
    // Swatch i shows the colour of max·i/10 in integer division, at least 1, so only the first
    // swatch is grey: with max 25, swatch 3 shows the colour of 7.
    for (int i = 0; i <= 10; ++i)
        out += rect(kLeft + 14.0 * i, scaleY, 14, 10, shade(i == 0 ? 0 : std::max<qint64>(1, max * i / 10)));
    out += text(kLeft - 6, scaleY + 9, QStringLiteral("0"), "end");
    out += text(kLeft + 14 * 11 + 6, scaleY + 9, numberText(double(max)), "start");
    out += QStringLiteral("</svg>");
    return out;
}

} // namespace svg
