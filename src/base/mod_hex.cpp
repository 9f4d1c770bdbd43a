// modHex conversions, computed in double precision as decimal text.
#include "base/mod_hex.h"

#include "base/numbers.h"

#include <cmath>

namespace {

// A character taken as a decimal number: only "0".."9" are one.
int decimalDigit(QChar c, const char* member) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    throw HexError(std::string(member) + ": not a digit");
}

// A single character read by its leading number: a digit counts its value, anything else 0.
int leadingDigit(QChar c) {
    return (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : 0;
}

double weighted(QStringView text, double base, auto digitOf) {
    double sum = 0;
    double weight = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        sum += digitOf(text[i]) * weight;
        weight *= base;
    }
    return sum;
}

// Groups of size digits from the right, each turned into its text; see BinToHex and BinToOct.
QString groupsFromRight(QStringView bin, int size, bool hexLetters, bool keepZeroLeftover) {
    QString result;
    qsizetype end = bin.size();
    while (end > 0) {
        const qsizetype start = qMax<qsizetype>(0, end - size);
        const QStringView group = bin.sliced(start, end - start);
        int value = 0;
        int weight = 1;
        for (qsizetype i = group.size() - 1; i >= 0; --i, weight *= 2)
            value += leadingDigit(group[i]) * weight;
        const bool leftover = group.size() < size;
        if (leftover) {
            if (value != 0 || keepZeroLeftover)
                result.prepend(QString::number(value));
        } else if (hexLetters && value >= 10 && value <= 15) {
            result.prepend(QChar(u'A' + (value - 10)));
        } else {
            result.prepend(QString::number(value));
        }
        end = start;
    }
    return result;
}

} // namespace

QString HexToDec(QStringView hex) {
    return formatNumberC(weighted(hex, 16, [](QChar c) {
        if (c >= u'A' && c <= u'F')
            return 10 + (c.unicode() - u'A');
        return decimalDigit(c, "HexToDec");
    }));
}

QString OctToDec(QStringView oct) {
    return formatNumberC(weighted(oct, 8, [](QChar c) { return decimalDigit(c, "OctToDec"); }));
}

QString BinToDec(QStringView bin) {
    return formatNumberC(weighted(bin, 2, leadingDigit));
}

QString DecToBin(QStringView dec) {
    const double n = std::trunc(leadingNumber(dec));
    // The powers of two below the smallest one above n, from the highest down.
    double power = 1;
    int digits = 0;
    while (power <= n && digits < 1100) {
        power *= 2;
        ++digits;
    }
    QString bits;
    double rest = n;
    for (int i = digits - 1; i >= 0; --i) {
        const double p = std::ldexp(1.0, i);
        if (rest >= p) {
            bits.append(u'1');
            rest -= p;
        } else {
            bits.append(u'0');
        }
    }
    if (bits.size() < 8)
        bits.prepend(QString(8 - bits.size(), u'0'));
    return bits;
}

QString HexToBin(QStringView hex) {
    return DecToBin(HexToDec(hex));
}

QString BinToHex(QStringView bin) {
    return groupsFromRight(bin, 4, true, true);
}

QString BinToOct(QStringView bin) {
    return groupsFromRight(bin, 3, false, false);
}

QString byteToHex(int value) {
    return QString::number(value & 0xFF, 16).toUpper().rightJustified(2, u'0');
}
