// modHex: conversions between digit texts of bases 2, 8, 10 and 16, kept with their digit rules.
// Frames travel as bytes and are decoded as numbers; nothing on the line goes through these.
#pragma once

#include <QString>
#include <stdexcept>

// Raised by HexToDec and OctToDec for a character that is not one of their digits.
class HexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hex digits ("A".."F" upper case only, "0".."9") to decimal text; the empty text gives "0".
QString HexToDec(QStringView hex);
// Octal to decimal; every character is taken as a decimal digit, so "8" and "9" count 8 and 9.
QString OctToDec(QStringView oct);
// Base-2 to decimal; a character that is not a digit counts 0.
QString BinToDec(QStringView bin);
// Decimal (its leading number, fraction dropped) to base-2 digits, at least 8, zero-padded.
QString DecToBin(QStringView dec);
QString HexToBin(QStringView hex);
QString BinToHex(QStringView bin);
QString BinToOct(QStringView bin);

// One byte value (0..255) as two upper-case hex digits.
QString byteToHex(int value);
