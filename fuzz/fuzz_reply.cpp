// Fuzzes the poll answer decoder and the state it feeds: any bytes from the line must decode or be
// refused without a crash, whatever decodes must hold values a controller can send, and the totals,
// hours and cost must follow from it; any text must be taken or refused as a tariff.
#include "posts/controller_reply.h"
#include "terminal/wash_state.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    WashState state;
    state.setTariffText(QString::fromLatin1(bytes.left(12)));
    if (const auto t = state.tariff(); t && (!std::isfinite(*t) || *t < 0))
        __builtin_trap();
    const auto reply = ControllerReply::decode(bytes);
    if (!reply)
        return 0;
    if (bytes.size() < ControllerReply::kBytes)
        __builtin_trap();
    for (int p = 0; p < ControllerReply::kPosts; ++p)
        if (reply->cars[p] < 0 || reply->cars[p] > 65535 || reply->minutes[p] < 0 ||
            reply->minutes[p] > 65535)
            __builtin_trap();
    state.takeReply(*reply, QDateTime());
    if (state.totalMinutes() != reply->totalMinutes() || state.totalCars() > 6 * 65535)
        __builtin_trap();
    if (const auto h = state.hoursAndMinutes(); h && h->first * 60 + h->second != state.totalMinutes())
        __builtin_trap();
    (void)state.cost();
    (void)reply->resetAt();
    return 0;
}
