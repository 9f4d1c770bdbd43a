// Poll reply decoding into the post counters, and how the window shows them, their totals and cost.
#include "post_counters.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A reply's hex text from its bytes.
QString hexText(const QList<int>& bytes) {
    // Each byte becomes two uppercase hex digits, zero-padded, and bytes are joined by single
    // spaces. For example, {0xFF, 0x0C} gives "FF 0C". Each byte therefore takes three characters
    // except the last, so n bytes make 3n−1 characters.
    QStringList parts;
    for (int b : bytes)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u' ');
}

// FF A0, the eight bytes of reset time and timers, then the posts' cars and minutes as 16-bit words.
QList<int> reply(const QList<int>& head, const QList<int>& cars, const QList<int>& minutes) {
    // The reply has 34 bytes: 2 start bytes, the 8 head bytes, then 4 bytes for each of the six
    // posts. The head must hold exactly 8 bytes for the post words to land where decode expects
    // them.
    QList<int> bytes{0xFF, 0xA0};
    bytes += head;
    for (int p = 0; p < 6; ++p) {
        // Each post's car word comes before its minute word, and each word is high byte first. For
        // example, 0x1234 is written as 12 then 34.
        bytes << (cars[p] >> 8) << (cars[p] & 0xFF) << (minutes[p] >> 8) << (minutes[p] & 0xFF);
    }
    return bytes;
}

// The decode rows read these bytes as year 20, month 3, day 7, 09:05:30, entry timer 10 and exit
// timer 20. That gives the expected "07.03.20", "09:05:30", 10 and 20.
const QList<int> kExampleHead{0x14, 0x03, 0x07, 0x09, 0x05, 0x1E, 0x0A, 0x14};
const QList<int> kNone{0, 0, 0, 0, 0, 0};

// This is the full 34-byte reply where post 1 has 12 cars (00 0C) and 90 minutes (00 5A) and every
// other post is zero.
QString worked() {
    return hexText(reply(kExampleHead, {12, 0, 0, 0, 0, 0}, {90, 0, 0, 0, 0, 0}));
}

} // namespace

using Ints = QList<int>;

class TestPostCounters : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowModel> m_model;

private Q_SLOTS:
    // Every test function, and each of its data rows, starts with an empty window model, so texts
    // preset by one row cannot leak into the next.
    void init() { m_model = std::make_unique<WindowModel>(); }
    // totals changes the default locale, so the C locale is restored here for later rows.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Only text that begins with FF then A0 is accepted, even with nothing after it. A different
    // start or address byte, a lone byte, empty text, or any byte ahead of FF is rejected.
    void replyStart_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("FF A0") << worked() << true;
        QTest::newRow("FF A0 alone") << QStringLiteral("FF A0") << true;
        QTest::newRow("FF A1") << QStringLiteral("FF A1 14 03") << false;
        QTest::newRow("FE A0") << QStringLiteral("FE A0 14 03") << false;
        QTest::newRow("FF only") << QStringLiteral("FF") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("stale bytes in front") << QStringLiteral("01 FF A0 14") << false;
    }
    void replyStart() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(PostCounters::hasReplyStart(text), accepted);
    }

    void decode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("exit");
        QTest::addColumn<Ints>("cars");
        QTest::addColumn<Ints>("minutes");

        // This is the full reply traced field by field: the head gives the reset stamp and timers,
        // and post 1 gives 12 cars and 90 minutes.
        QTest::newRow("worked example")
            << worked() << "07.03.20"
            << "09:05:30" << 10 << 20 << Ints{12, 0, 0, 0, 0, 0} << Ints{90, 0, 0, 0, 0, 0};
        // 65535 is the largest 16-bit word and must come through unchanged.
        const Ints full{65535, 65535, 65535, 65535, 65535, 65535};
        QTest::newRow("FF FF counts") << hexText(reply(kExampleHead, full, full)) << "07.03.20"
                                      << "09:05:30" << 10 << 20 << full << full;
        QTest::newRow("big-endian words, each post its own")
            << hexText(reply(kExampleHead, {1, 2, 3, 4, 5, 256}, {6, 7, 8, 9, 10, 0x1234})) << "07.03.20"
            << "09:05:30" << 10 << 20 << Ints{1, 2, 3, 4, 5, 256} << Ints{6, 7, 8, 9, 10, 0x1234};
        // The year is printed without padding, while the day, month, hours, minutes and seconds
        // keep two digits. So 5, 11, 5 becomes "05.11.5", and timer bytes FF and 00 read as 255
        // and 0.
        QTest::newRow("year below 10 has one digit, day and time two")
            << hexText(reply({0x05, 0x0B, 0x05, 0x00, 0x07, 0x09, 0xFF, 0x00}, kNone, kNone)) << "05.11.5"
            << "00:07:09" << 255 << 0 << kNone << kNone;
        // Decoding stops after 34 bytes, so a trailing non-hex token does not make it fail.
        QTest::newRow("bytes after the 34th are not read")
            << worked() + QStringLiteral(" 00 0C 00 5A zz") << "07.03.20"
            << "09:05:30" << 10 << 20 << Ints{12, 0, 0, 0, 0, 0} << Ints{90, 0, 0, 0, 0, 0};
        // Post 1's car count 01 2C cut after its high byte: the high byte alone counts.
        QTest::newRow("short: high byte only")
            << hexText(QList<int>{0xFF, 0xA0} + kExampleHead + QList<int>{0x01}) << "07.03.20"
            << "09:05:30" << 10 << 20 << Ints{1, 0, 0, 0, 0, 0} << kNone;
        // Nine bytes stop just before the exit timer, so it reads as 0 while the other head fields
        // decode.
        QTest::newRow("short: cut inside the timers")
            << QStringLiteral("FF A0 14 03 07 09 05 1E 0A") << "07.03.20"
            << "09:05:30" << 10 << 0 << kNone << kNone;
        // With only the start bytes, every field falls back to zero, giving "00.00.0" and
        // "00:00:00".
        QTest::newRow("short: start bytes only") << QStringLiteral("FF A0") << "00.00.0"
                                                 << "00:00:00" << 0 << 0 << kNone << kNone;
        // Keeping 3×33−1 = 98 characters leaves 33 bytes. Post 6's minute word 0x0102 loses its
        // low byte, and the high byte 01 alone gives 1.
        QTest::newRow("short: last byte missing")
            << hexText(reply(kExampleHead, kNone, {0, 0, 0, 0, 0, 0x0102})).left(3 * 33 - 1) << "07.03.20"
            << "09:05:30" << 10 << 20 << kNone << Ints{0, 0, 0, 0, 0, 1};
    }
    void decode() {
        QFETCH(QString, text);
        const std::optional<PostCounters> c = PostCounters::decode(text);
        QVERIFY(c);
        // Every decoded reply here reports A0, the second start byte, as its address.
        QCOMPARE(c->address, QStringLiteral("A0"));
        QTEST(c->resetDate(), "date");
        QTEST(c->resetTime(), "time");
        QTEST(c->entryTimer, "entry");
        QTEST(c->exitTimer, "exit");
        QTEST(Ints(c->cars.begin(), c->cars.end()), "cars");
        QTEST(Ints(c->minutes.begin(), c->minutes.end()), "minutes");
    }

    // Only a text that the receive side cannot have produced; it must not end the run half-way.
    void nonHexFieldGivesNothing() {
        // A non-hex field inside the head makes decode return nothing instead of partial counters.
        // The lowercase "1e" is rejected the same way.
        QVERIFY(!PostCounters::decode(QStringLiteral("FF A0 14 03 zz 09")));
        QVERIFY(!PostCounters::decode(QStringLiteral("FF A0 14 03 07 09 05 1e")));
    }

    void workedExampleShown() {
        QSignalSpy clicks(m_model.get(), &WindowModel::comboClick);
        // A tariff of 5 is set so the worked example also shows a cost: 90 minutes × 5 = 450.
        m_model->setText(Ctl::ttDd(24), QStringLiteral("5"));
        showPostCounters(*m_model, *PostCounters::decode(worked()));
        QCOMPARE(m_model->text(Ctl::dannies(0)), QStringLiteral("A0"));
        QCOMPARE(m_model->text(Ctl::dannies(1)), QStringLiteral("07.03.20"));
        QCOMPARE(m_model->text(Ctl::dannies(2)), QStringLiteral("09:05:30"));
        QCOMPARE(m_model->text(Ctl::combo(2)), QStringLiteral("10"));
        QCOMPARE(m_model->text(Ctl::combo(3)), QStringLiteral("20"));
        // Showing the reply sets both timer selectors, and each one emits comboClick once.
        QCOMPARE(clicks.size(), 2); // the timer selectors' Click handlers store the choice
        // The date and time are separated by two spaces.
        QCOMPARE(m_model->text(Ctl::labS(7)), QStringLiteral("КОЛИЧЕСТВО АВТОМОБИЛЕЙ С 07.03.20  09:05:30"));
        QCOMPARE(m_model->text(Ctl::posts(0)), QStringLiteral("12"));
        QCOMPARE(m_model->text(Ctl::ttDd(13)), QStringLiteral("90"));
        QCOMPARE(m_model->text(Ctl::labS(14)), QStringLiteral("Всего минут: 90"));
        for (int p = 1; p < 6; ++p) {
            QCOMPARE(m_model->text(Ctl::posts(p)), QStringLiteral("0"));
            QCOMPARE(m_model->text(Ctl::ttDd(13 + p)), QStringLiteral("0"));
            QCOMPARE(m_model->text(Ctl::labS(14 + p)), QStringLiteral("Всего минут: 0"));
        }
        QCOMPARE(m_model->text(Ctl::labS(20)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  12"));
        QCOMPARE(m_model->text(Ctl::labS(21)), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  90"));
        QCOMPARE(m_model->text(Ctl::ttDd(20)), QStringLiteral("90"));
        // 90 total minutes split into 1 hour and 30 minutes, with 30 going to ttDd(21) and "1ч.
        // 30м." to labS(24).
        QCOMPARE(m_model->text(Ctl::ttDd(23)), QStringLiteral("450"));
        QCOMPARE(m_model->text(Ctl::ttDd(21)), QStringLiteral("30"));
        QCOMPARE(m_model->text(Ctl::labS(24)), QStringLiteral("1ч. 30м."));
    }

    void totals_data() {
        QTest::addColumn<Ints>("cars");
        QTest::addColumn<Ints>("minutes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("tariff");
        // "old" marks a field that showPostCounters must leave unchanged for that row.
        QTest::addColumn<QString>("cost");      // "old" when it must stay
        QTest::addColumn<QString>("remaining"); // tt_dd(21), "old" when it must stay
        QTest::addColumn<QString>("hoursText"); // Lab_s(24), "old" when it must stay
        const Ints one{12, 0, 0, 0, 0, 0};
        QTest::newRow("60 minutes") << one << Ints{60, 0, 0, 0, 0, 0} << "C"
                                    << "5"
                                    << "300"
                                    << "0"
                                    << "1ч. 0м.";
        // With fewer than 60 total minutes, the remainder and hours text are not written, so their
        // preset "old" stays.
        QTest::newRow("59 minutes keep the old hours") << one << Ints{59, 0, 0, 0, 0, 0} << "C"
                                                       << "5"
                                                       << "295"
                                                       << "old"
                                                       << "old";
        QTest::newRow("150 minutes over two posts") << one << Ints{90, 0, 60, 0, 0, 0} << "C"
                                                    << "1"
                                                    << "150"
                                                    << "30"
                                                    << "2ч. 30м.";
        const Ints full{65535, 65535, 65535, 65535, 65535, 65535};
        // 6 × 65535 = 393210 minutes, which at tariff 1 costs 393210. That is 6553 hours (393180
        // minutes) with 30 left over.
        QTest::newRow("six full posts") << full << full << "C"
                                        << "1"
                                        << "393210"
                                        << "30"
                                        << "6553ч. 30м.";
        QTest::newRow("tariff 0") << one << Ints{90, 0, 0, 0, 0, 0} << "C"
                                  << "0"
                                  << "0"
                                  << "30"
                                  << "1ч. 30м.";
        // An empty or non-numeric tariff leaves the cost unchanged, but the minutes split is still
        // written.
        QTest::newRow("empty tariff keeps the cost") << one << Ints{90, 0, 0, 0, 0, 0} << "C"
                                                     << ""
                                                     << "old"
                                                     << "30"
                                                     << "1ч. 30м.";
        QTest::newRow("text tariff keeps the cost") << one << Ints{90, 0, 0, 0, 0, 0} << "C"
                                                    << "пять"
                                                    << "old"
                                                    << "30"
                                                    << "1ч. 30м.";
        QTest::newRow("fractional tariff") << one << Ints{90, 0, 0, 0, 0, 0} << "C"
                                           << "2.25"
                                           << "202.5"
                                           << "30"
                                           << "1ч. 30м.";
        // The tariff is parsed and the cost printed with the default locale's decimal separator,
        // so "2,25" × 90 shows "202,5".
        QTest::newRow("fractional tariff, Russian separator") << one << Ints{90, 0, 0, 0, 0, 0} << "ru_RU"
                                                              << "2,25"
                                                              << "202,5"
                                                              << "30"
                                                              << "1ч. 30м.";
        // 0.3 × 90 must show exactly "27", with no binary fraction digits.
        QTest::newRow("binary fraction noise is rounded away") << one << Ints{90, 0, 0, 0, 0, 0} << "C"
                                                               << "0.3"
                                                               << "27"
                                                               << "30"
                                                               << "1ч. 30м.";
    }
    void totals() {
        QFETCH(Ints, cars);
        QFETCH(Ints, minutes);
        QFETCH(QString, locale);
        QFETCH(QString, tariff);
        // The locale is set before showPostCounters runs, because that call parses and formats
        // with the default locale.
        QLocale::setDefault(QLocale(locale));
        // These preset texts let each row tell fields that were rewritten from fields left alone.
        m_model->setText(Ctl::ttDd(23), QStringLiteral("old"));
        m_model->setText(Ctl::ttDd(21), QStringLiteral("old"));
        m_model->setText(Ctl::labS(24), QStringLiteral("old"));
        m_model->setText(Ctl::ttDd(24), tariff);
        // Only the address and the six post pairs are filled in. The reset stamp and timers keep
        // their default values.
        PostCounters c;
        c.address = QStringLiteral("A0");
        for (int p = 0; p < 6; ++p) {
            c.cars[p] = cars[p];
            c.minutes[p] = minutes[p];
        }
        showPostCounters(*m_model, c);
        QTEST(m_model->text(Ctl::ttDd(23)), "cost");
        QTEST(m_model->text(Ctl::ttDd(21)), "remaining");
        QTEST(m_model->text(Ctl::labS(24)), "hoursText");
        // The sums are held in doubles and printed with no decimals, so six full posts compare as
        // "393210".
        double totalCars = 0;
        double totalMinutes = 0;
        for (int p = 0; p < 6; ++p) {
            totalCars += cars[p];
            totalMinutes += minutes[p];
        }
        QCOMPARE(m_model->text(Ctl::labS(20)),
                 QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  %1").arg(totalCars, 0, 'f', 0));
        QCOMPARE(m_model->text(Ctl::ttDd(20)), QString::number(totalMinutes, 'f', 0));
    }
};

// The tests run without a GUI, since they check only model texts and signals.
QTEST_GUILESS_MAIN(TestPostCounters)
#include "test_post_counters.moc"
