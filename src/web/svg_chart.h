// The report page's charts as inline SVG: bars (stacked, or side by side) over a labelled value axis
// with a legend, and a heat map with its scale. Sized by a viewBox, so a chart fills the width it is
// given, from a phone's to a desktop's; every text escaped.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace svg {

struct Series {
    QString name;         // in the legend
    QString color;        // "#rrggbb"
    QList<double> values; // one per category; missing ones count 0
};

// Bars over the categories, one group per category: the series stacked one on another, or side by
// side. `label` names a category under the axis (every `labelEvery`-th is written).
QString barChart(const QString& title, const QStringList& categories, const QList<Series>& series,
                 bool stacked, int labelEvery = 1);

// A grid of cells, rows × columns, each as dark as its value against the largest; a scale below.
QString heatMap(const QString& title, const QStringList& rows, const QStringList& columns,
                const QList<QList<qint64>>& values);

// The step of a value axis that reaches `max` in about four steps: 1, 2 or 5 times a power of ten.
double niceStep(double max);
// A number as the page prints it: whole when it is, else with up to two decimals (no trailing
// zeros) after a comma, as the books write fractions.
QString numberText(double value);

} // namespace svg
