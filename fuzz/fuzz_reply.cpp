// Fuzzes the poll reply decoder: any bytes from the line, as the receive side turns them into hex
// text, and any text at all, must decode or be refused without a crash, and whatever decodes must
// show in the window model.
#include "post_counters.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is read: as line bytes, or as raw text.
    const bool asBytes = data[0] & 1;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString text;
    if (asBytes) {
        for (char b : rest)
            text += QString::asprintf("%02X ", unsigned(static_cast<unsigned char>(b)));
        text.chop(1);
    } else {
        text = QString::fromLatin1(rest);
    }
    if (!PostCounters::hasReplyStart(text))
        return 0;
    const auto counters = PostCounters::decode(text);
    if (!counters)
        return 0;
    for (int v : counters->cars)
        if (v < 0 || v > 65535)
            __builtin_trap();
    WindowModel model;
    model.setText(Ctl::ttDd(24), QString::fromLatin1(rest.left(4)));
    showPostCounters(model, *counters);
    return 0;
}
