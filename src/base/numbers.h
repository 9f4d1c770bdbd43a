// Numbers carried as decimal text: lenient reading and the shortest written form.
#pragma once

#include <QString>
#include <optional>

// The number at the start of a text, 0 when the text does not begin with one: leading blanks are
// skipped, then an optional sign, digits, an optional "." fraction and an optional exponent.
double leadingNumber(QStringView text);

// A text that is wholly a number in the current locale (its decimal separator, group separators
// allowed, blanks around it ignored), or nothing. The empty text is not a number.
std::optional<double> localeNumber(QStringView text);

// The shortest decimal form with at most 15 significant digits: whole numbers without a separator,
// fractions with the current locale's decimal separator, very large or small values with an exponent.
QString formatNumber(double value);

// The same with "." as separator, for values that are always whole or must not depend on the locale.
QString formatNumberC(double value);
