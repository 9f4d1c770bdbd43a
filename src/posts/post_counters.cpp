// Poll reply decoding and the display of the post counters.
#include "post_counters.h"

#include "mod_hex.h"
#include "numbers.h"

#include <cmath>

namespace {

// Characters of byte k (counted from 1) of a hex text; empty or shortened past the end.
QStringView byteAt(QStringView hex, int k) {
    // Each byte takes two digits and one separating space, so byte k starts at 3·(k−1): byte 3
    // starts at offset 6. Past the end the view is empty, and when only one character remains, mid
    // gives that character alone.
    const qsizetype at = qsizetype(3) * (k - 1);
    if (at >= hex.size())
        return {};
    return hex.mid(at, 2);
}

// Throws HexError for a character that is not an upper-case hex digit.
int fieldValue(QStringView digits) {
    // The digits go through HexToDec and then leadingNumber, so one call reads both a two-digit
    // byte and a four-digit word.
    return int(leadingNumber(HexToDec(digits)));
}

// Pads only values below 10: 7 gives "07", 12 gives "12".
QString twoDigits(int v) {
    return v < 10 ? u'0' + QString::number(v) : QString::number(v);
}

} // namespace

bool PostCounters::hasReplyStart(QStringView replyHex) {
    // left(5) returns a shorter text whole, so any text of fewer than five characters fails the
    // comparison.
    return replyHex.left(5) == u"FF A0";
}

std::optional<PostCounters> PostCounters::decode(QStringView replyHex) {
    // 34 bytes of two digits with 33 spaces between them make 3·34−1 = 101 characters; anything
    // after that is cut off here.
    const QStringView hex = replyHex.left(3 * kReplyBytes - 1);
    auto byte = [&](int k) { return fieldValue(byteAt(hex, k)); };
    // The high byte k and the low byte k+1 are joined into four digits: "01" and "2C" give "012C",
    // which is 300.
    auto word = [&](int k) { return fieldValue(QString(byteAt(hex, k).toString() + byteAt(hex, k + 1))); };
    PostCounters c;
    try {
        // The address is the second space-separated token, byte 2; value(1) gives an empty text
        // when there is none.
        c.address = hex.split(u' ').value(1).toString();
        c.year = byte(3);
        c.month = byte(4);
        c.day = byte(5);
        c.hour = byte(6);
        c.minute = byte(7);
        c.second = byte(8);
        c.entryTimer = byte(9);
        c.exitTimer = byte(10);
        for (int p = 0; p < kPosts; ++p) {
            // Post p fills bytes 11+4p to 14+4p: cars in the first two, minutes in the next two.
            // The last post, p = 5, ends at byte 34.
            c.cars[p] = word(11 + 4 * p);
            c.minutes[p] = word(13 + 4 * p);
        }
    } catch (const HexError&) {
        // One bad field drops the whole reply, so no partly decoded counters come back.
        return std::nullopt;
    }
    return c;
}

QString PostCounters::resetDate() const {
    // Day 5, month 3, year 24 give "05.03.24".
    return twoDigits(day) + u'.' + twoDigits(month) + u'.' + QString::number(year);
}

QString PostCounters::resetTime() const {
    return twoDigits(hour) + u':' + twoDigits(minute) + u':' + twoDigits(second);
}

void showPostCounters(WindowModel& model, const PostCounters& c) {
    model.setText(Ctl::dannies(0), c.address);
    model.setText(Ctl::dannies(1), c.resetDate());
    model.setText(Ctl::dannies(2), c.resetTime());
    model.setText(Ctl::combo(2), QString::number(c.entryTimer));
    model.setText(Ctl::combo(3), QString::number(c.exitTimer));
    // The heading reads back the date and time texts set just above, so it must follow those two
    // setText calls.
    model.setText(Ctl::labS(7), QStringLiteral("КОЛИЧЕСТВО АВТОМОБИЛЕЙ С ") + model.text(Ctl::dannies(1)) +
                                    QStringLiteral("  ") + model.text(Ctl::dannies(2)));
    for (int p = 0; p < PostCounters::kPosts; ++p) {
        model.setText(Ctl::posts(p), QString::number(c.cars[p]));
        model.setText(Ctl::ttDd(13 + p), QString::number(c.minutes[p]));
        // This reads back the minute field written on the line before, inside the same pass.
        model.setText(Ctl::labS(14 + p), QStringLiteral("Всего минут: ") + model.text(Ctl::ttDd(13 + p)));
    }
    // showTotals sums what the window shows, so it has to run after every post field is written.
    showTotals(model);
}

Totals currentTotals(const WindowModel& model) {
    Totals t;
    for (int p = 0; p < PostCounters::kPosts; ++p) {
        // The sums come from the window texts, not from a PostCounters, so the totals follow
        // whatever the fields show at that moment.
        t.cars += leadingNumber(model.text(Ctl::posts(p)));
        t.minutes += leadingNumber(model.text(Ctl::ttDd(13 + p)));
    }
    return t;
}

void showTotals(WindowModel& model) {
    const Totals t = currentTotals(model);
    const QString minutesText = formatNumber(t.minutes);
    model.setText(Ctl::labS(20), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  ") + formatNumber(t.cars));
    model.setText(Ctl::labS(21), QStringLiteral("ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  ") + minutesText);
    model.setText(Ctl::ttDd(20), minutesText);

    if (const std::optional<double> tariff = localeNumber(model.text(Ctl::ttDd(24))))
        model.setText(Ctl::ttDd(23), formatNumber(t.minutes * *tariff));

    // 125 minutes give hours 2 and rest 5, shown as "2ч. 5м."; 60 minutes give "1ч. 0м.".
    if (t.minutes > 59) {
        const double hours = std::floor(t.minutes / 60);
        const QString rest = formatNumber(t.minutes - 60 * hours);
        model.setText(Ctl::ttDd(21), rest);
        model.setText(Ctl::labS(24),
                      formatNumber(hours) + QStringLiteral("ч. ") + rest + QStringLiteral("м."));
    }
}
