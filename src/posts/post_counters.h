// The post counters: the controller's state as one poll reply carries it, the pure decoding of that
// reply's hex text, and the way the window shows the counters, their totals and their cost.
#pragma once

#include "window_model.h"

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

struct PostCounters {
    static constexpr int kPosts = 6;
    // Bytes of a whole reply; anything after them is neither read nor tested.
    static constexpr int kReplyBytes = 34;

    QString address; // two hex digits, "A0"
    int year = 0;    // two-digit year of the last reset
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int entryTimer = 0; // the controller's own unit, 0..255
    int exitTimer = 0;
    std::array<int, kPosts> cars{};    // 0..65535 each
    std::array<int, kPosts> minutes{}; // 0..65535 each

    // Whether a reply text begins with the start byte and the controller's address, "FF A0".
    static bool hasReplyStart(QStringView replyHex);

    // The counters of a reply text that hasReplyStart accepted. Fields past the end of a short reply
    // count 0, and a 16-bit field whose low byte is missing counts its high byte alone. A field that
    // is not hex (a text the receive side could never produce) gives nothing.
    static std::optional<PostCounters> decode(QStringView replyHex);

    // "dd.mm.y": day and month with a leading zero below 10, the year without one.
    QString resetDate() const;
    // "hh:mm:ss".
    QString resetTime() const;
};

// Shows decoded counters the way the poll reply is meant to be read: address, reset date and time,
// the heading, both timer selectors (whose Click stores the choice and enables Command4), the six
// posts' cars and minutes, then the totals, the cost and the hours-and-minutes text.
void showPostCounters(WindowModel& model, const PostCounters& counters);

// The totals, cost and hours-and-minutes text from what the window shows now. The tariff is read in
// the locale's form; an empty or non-numeric tariff leaves the cost as it was. At 59 minutes or fewer
// the hours-and-minutes text and tt_dd(21) keep what they showed.
void showTotals(WindowModel& model);

// Total cars and total minutes summed leniently from the six captions and minute fields.
struct Totals {
    double cars = 0;
    double minutes = 0;
};
Totals currentTotals(const WindowModel& model);
