// ISO times with offset and plain decimals for the owner's records.
#include "base/record_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

QString isoTimeWithOffset(const QDateTime& time) {
    if (!time.isValid())
        return QString();
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60; // an offset with seconds (old local mean times) is cut
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray plainDecimal(double value) {
    if (!std::isfinite(value))
        return QByteArray();
    if (value == 0)
        return QByteArrayLiteral("0");
    // Rounding to 15 significant digits first hides the binary noise of a product such as 0.1 × 3;
    // the shortest fixed form of the rounded value then has no trailing zeros and no exponent.
    // <charconv> rather than printf: the C locale of a Qt program follows the user's, whose decimal
    // separator may be a comma.
    char rounded[32];
    const auto e = std::to_chars(rounded, rounded + sizeof rounded, value, std::chars_format::scientific, 14);
    double r = value;
    std::from_chars(rounded, e.ptr, r, std::chars_format::scientific);
    char out[400]; // the longest fixed form of a double (a subnormal) is about 330 characters
    const auto res = std::to_chars(out, out + sizeof out, r, std::chars_format::fixed);
    if (res.ec != std::errc())
        return QByteArray();
    return QByteArray(out, res.ptr - out);
}
