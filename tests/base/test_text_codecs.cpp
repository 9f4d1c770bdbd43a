// Windows-1251 and the decimal text rules that every file and total depends on.
#include "base/cp1251.h"
#include "base/numbers.h"

#include <QLocale>
#include <QtTest>

class TestTextCodecs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function, so a default locale set by formatNumber or localeNumber does
    // not leak into the next test, even when a check fails before the test resets it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Decoding all 256 byte values and encoding them again must give back the same bytes, so every
    // byte must decode to a character that encodes back to that byte.
    void cp1251RoundTripsEveryByte() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        QCOMPARE(cp1251::encode(cp1251::decode(all)), all);
    }

    // Each row expects two encodings: plain, where a character with no code-page byte becomes '?',
    // and html, where it becomes a decimal numeric reference.
    void cp1251_data() {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("html");
        QTest::newRow("ascii") << "A0 FF" << QByteArray("A0 FF") << QByteArray("A0 FF");
        QTest::newRow("cyrillic") << "Пост Ёё" << QByteArray("\xcf\xee\xf1\xf2 \xa8\xb8") << QByteArray("\xcf\xee\xf1\xf2 \xa8\xb8");
        QTest::newRow("euro and numero") << "€№" << QByteArray("\x88\xb9") << QByteArray("\x88\xb9");
        // U+4E2D is 20013 in decimal, hence the expected "&#20013;".
        QTest::newRow("outside") << "a\u4e2db" << QByteArray("a?b") << QByteArray("a&#20013;b");
        // This character takes two UTF-16 units in a QString but still yields a single '?' or a
        // single reference, so encode works per code point, not per unit.
        QTest::newRow("outside, astral") << QString::fromUtf8("\xf0\x9f\x9a\x97") << QByteArray("?")
                                         << QByteArray("&#128663;");
        // clang-format on
    }
    void cp1251() {
        QFETCH(QString, text);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, html);
        QCOMPARE(cp1251::encode(text), plain);
        QCOMPARE(cp1251::encode(text, cp1251::Unmappable::HtmlReference), html);
    }

    // leadingNumber reads a number from the start of the text, after any blanks, and stops at the
    // first character that cannot continue it; text with no number gives 0.
    void leadingNumber_data() {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("digits") << "65535" << 65535.0;
        QTest::newRow("leading blanks") << "  12abc" << 12.0;
        QTest::newRow("no number") << "abc" << 0.0;
        QTest::newRow("fraction with dot") << "2.5" << 2.5;
        // Only '.' acts as the decimal separator here, so "2,5" stops at the comma and reads 2.
        QTest::newRow("comma stops") << "2,5" << 2.0;
        QTest::newRow("sign") << "-3" << -3.0;
        QTest::newRow("lone dot") << "." << 0.0;
        QTest::newRow("exponent") << "1E3x" << 1000.0;
        // An exponent mark with no digits after it is dropped, keeping 7 rather than giving 0.
        QTest::newRow("dangling exponent") << "7E" << 7.0;
        // clang-format on
    }
    void leadingNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(::leadingNumber(text), value);
    }

    // formatNumber follows the default locale's decimal separator, which each row sets before
    // formatting.
    void formatNumber_data() {
        // clang-format off
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << "C" << 450.0 << "450";
        QTest::newRow("big whole") << "C" << 6.0 * 65535 << "393210";
        QTest::newRow("fraction") << "C" << 45.5 << "45.5";
        // 0.1 * 3 is 0.30000000000000004 in binary; at 15 significant digits that is
        // 0.300000000000000, and with trailing zeros dropped it prints as "0.3".
        QTest::newRow("15 digits") << "C" << 0.1 * 3 << "0.3";
        QTest::newRow("russian separator") << "ru_RU" << 45.5 << "45,5";
        // Negative zero prints with no sign.
        QTest::newRow("negative zero") << "C" << -0.0 << "0";
        QTest::newRow("exponent") << "C" << 1e20 << "1E+20";
        // clang-format on
    }
    void formatNumber() {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(::formatNumber(value), text);
    }

    // Unlike leadingNumber, localeNumber uses the default locale's separator, accepts blanks
    // around the number, and gives nullopt for empty text or trailing characters instead of a
    // partial value.
    void localeNumber() {
        QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
        QCOMPARE(::localeNumber(u"2,5"), std::optional<double>(2.5));
        QCOMPARE(::localeNumber(u" 5 "), std::optional<double>(5));
        QCOMPARE(::localeNumber(u""), std::nullopt);
        QCOMPARE(::localeNumber(u"5р"), std::nullopt);
        // Switching to C inside the test shows that '.' is accepted only once the locale uses it.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(::localeNumber(u"2.5"), std::optional<double>(2.5));
    }
};

// A core application is enough here: the code under test uses QLocale and byte arrays, no widgets.
QTEST_GUILESS_MAIN(TestTextCodecs)
#include "test_text_codecs.moc"
