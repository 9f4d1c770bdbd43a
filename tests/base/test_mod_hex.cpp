// modHex: every member against its digit rules, and the characters HexToDec and OctToDec refuse.
#include "base/mod_hex.h"

#include <QtTest>

using Conv = QString (*)(QStringView);
// Registering the function-pointer type lets it serve as a data column, so one test body runs
// every converter of the table.
Q_DECLARE_METATYPE(Conv)

class TestModHex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conversions_data() {
        QTest::addColumn<Conv>("conv");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Inputs and outputs are Latin-1 literals; each row names the converter it calls.
        auto row = [](const char* name, Conv c, const char* in, const char* out) {
            QTest::newRow(name) << c << QString::fromLatin1(in) << QString::fromLatin1(out);
        };
        row("HexToDec FF", HexToDec, "FF", "255");
        row("HexToDec A0", HexToDec, "A0", "160");
        row("HexToDec 00", HexToDec, "00", "0");
        row("HexToDec 0A", HexToDec, "0A", "10");
        row("HexToDec 012C", HexToDec, "012C", "300");
        row("HexToDec FFFF", HexToDec, "FFFF", "65535");
        // An empty input reads as zero, not as an error.
        row("HexToDec empty", HexToDec, "", "0");
        row("HexToDec single digit", HexToDec, "C", "12");
        // FFFFFFFFFFFFFFFF is 18446744073709551615; past what the text form keeps, the result
        // comes back in exponent notation with 15 significant digits.
        row("HexToDec beyond 15 digits", HexToDec, "FFFFFFFFFFFFFFFF", "1.84467440737096E+19");
        row("OctToDec 17", OctToDec, "17", "15");
        // Digits 8 and 9 count at face value: 1*8 + 9 = 17.
        row("OctToDec accepts 8 and 9", OctToDec, "19", "17");
        row("BinToDec 1010", BinToDec, "1010", "10");
        // A non-digit counts as 0: 1*4 + 0*2 + 1 = 5.
        row("BinToDec non-digit counts 0", BinToDec, "1x1", "5");
        // Results are padded to at least eight digits; 256 and 300 need nine and get no padding.
        row("DecToBin 0", DecToBin, "0", "00000000");
        row("DecToBin 5", DecToBin, "5", "00000101");
        row("DecToBin 255", DecToBin, "255", "11111111");
        row("DecToBin 256", DecToBin, "256", "100000000");
        row("DecToBin 300", DecToBin, "300", "100101100");
        row("DecToBin fraction dropped", DecToBin, "5.9", "00000101");
        row("DecToBin no number", DecToBin, "abc", "00000000");
        row("HexToBin FF", HexToBin, "FF", "11111111");
        row("BinToHex 1010", BinToHex, "1010", "A");
        row("BinToHex 11111111", BinToHex, "11111111", "FF");
        // Groups of four are taken from the right: 0000 gives 0, the leftover 1 gives 1, so "10".
        row("BinToHex 10000", BinToHex, "10000", "10");
        row("BinToHex zero leftover kept", BinToHex, "01010", "0A");
        row("BinToOct 111", BinToOct, "111", "7");
        row("BinToOct 1000", BinToOct, "1000", "10");
        // The expected result for zero is the empty string.
        row("BinToOct 0", BinToOct, "0", "");
    }
    void conversions() {
        QFETCH(Conv, conv);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(conv(in), out);
    }

    // HexToDec takes upper-case digits only; lower case, blanks, a sign or a letter past F must
    // throw HexError.
    void hexToDecFailsOnNonDigits_data() {
        QTest::addColumn<QString>("in");
        QTest::newRow("lower case") << "ff";
        QTest::newRow("space") << "F F";
        QTest::newRow("sign") << "-1";
        QTest::newRow("letter G") << "0G";
    }
    void hexToDecFailsOnNonDigits() {
        QFETCH(QString, in);
        QVERIFY_THROWS_EXCEPTION(HexError, HexToDec(in));
    }

    void octToDecFailsOnNonDigits() { QVERIFY_THROWS_EXCEPTION(HexError, OctToDec(u"1A")); }

    void byteToHex() {
        QCOMPARE(::byteToHex(10), QStringLiteral("0A"));
        QCOMPARE(::byteToHex(255), QStringLiteral("FF"));
        QCOMPARE(::byteToHex(0), QStringLiteral("00"));
    }
};

QTEST_GUILESS_MAIN(TestModHex)
#include "test_mod_hex.moc"
