// Fuzzes the outbox's reading of a message file, which lies in the program folder where anything may
// have happened to it: a file is refused or read as a message whose Id is a UUID, whose subject is
// one line without control characters, and which reads back the same after it is written again.
#include "alerts/outbox.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>

namespace {
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString why;
    const std::optional<OutboxItem> item = Outbox::decode(bytes, &why);
    if (!item) {
        check(!why.isEmpty());
        return 0;
    }
    check(!QUuid::fromString(item->id).isNull() && item->id.size() == 36);
    check(item->alert.at.isValid());
    check(item->alert.subject.size() <= Outbox::kMaxSubject);
    for (const QChar c : item->alert.subject)
        check(c.unicode() >= 0x20 && c.unicode() != 0x7F);
    for (const QChar c : item->alert.text)
        check(c.unicode() >= 0x20 || c == u'\n' || c == u'\t');
    const std::optional<OutboxItem> back = Outbox::decode(Outbox::encode(*item));
    check(back && back->id == item->id && back->alert.at == item->alert.at &&
          back->alert.subject == item->alert.subject && back->alert.text == item->alert.text);
    return 0;
}
