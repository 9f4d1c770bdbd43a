// Decimal text reading and writing.
#include "base/numbers.h"

#include <QLocale>
#include <cmath>

double leadingNumber(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    qsizetype digits = i - digitsStart;
    if (i < n && text[i] == u'.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9')
            ++i;
        digits += i - fracStart;
        if (i - fracStart == 0 && digits == 0)
            return 0;
    }
    if (digits == 0)
        return 0;
    qsizetype end = i;
    // An exponent counts only when it has at least one digit. "2e" reads as 2, because end stays
    // before the "e".
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        const qsizetype expStart = j;
        while (j < n && text[j].unicode() >= u'0' && text[j].unicode() <= u'9')
            ++j;
        if (j > expStart)
            end = j;
    }
    bool ok = false;
    // start includes the sign, so "-1.5e3x" converts "-1.5e3" to -1500. A value beyond double's
    // range, such as "1e999", gives 0.
    const double v = text.mid(start, end - start).toString().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

std::optional<double> localeNumber(QStringView text) {
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // QLocale() is the default locale, so "1,5" parses in a comma-separator locale and fails in a
    // "." one.
    const double v = QLocale().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString formatNumberC(double value) {
    if (value == 0)
        return QStringLiteral("0"); // also turns -0 into 0
    // With 'g' and 15 digits, trailing zeros are dropped: 12.5 stays "12.5", while 1e20 becomes
    // "1e+20" and then "1E+20".
    QString s = QString::number(value, 'g', 15);
    return s.replace(u'e', u'E');
}

QString formatNumber(double value) {
    QString s = formatNumberC(value);
    const QString sep = QLocale().decimalPoint();
    // formatNumberC writes at most one ".", so this swaps just the decimal point and adds no group
    // separators.
    if (sep != QLatin1String("."))
        s.replace(u'.', sep);
    return s;
}
