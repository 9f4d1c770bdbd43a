// Fuzzes the reading back of the event journal's end, as a crash, a full disk or an editor may leave
// it: the tail reader takes a time only from a whole line of the journal's own form, and once the end
// is mended the next line written is read back as the last one, with nothing left to mend.
#include "reports/event_journal.h"

#include <QTimeZone>

#include <cstddef>
#include <cstdint>

namespace {
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

QByteArray mended(const QByteArray& bytes, bool fromFileStart) {
    const EventJournal::TailRepair repair = EventJournal::tailRepair(bytes, fromFileStart);
    check(repair.cutTo < 0 || repair.append.isEmpty());
    check(repair.cutTo <= bytes.size());
    QByteArray out = repair.cutTo >= 0 ? bytes.first(repair.cutTo) : bytes;
    return out + repair.append;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDateTime next(QDate(2026, 3, 7), QTime(23, 59, 30), QTimeZone(3 * 3600));
    const QByteArray line = EventJournal::line(next, QStringLiteral("error"), QStringLiteral("a;\"b\"\r\nc"));
    for (const bool fromFileStart : {true, false}) {
        const QDateTime last = EventJournal::lastTimeIn(bytes, fromFileStart);
        check(!last.isValid() || last.date().year() <= 9999);
        const QByteArray end = mended(bytes, fromFileStart);
        // Mended once is mended.
        const EventJournal::TailRepair again = EventJournal::tailRepair(end, fromFileStart);
        check(again.cutTo < 0 && again.append.isEmpty());
        // A mended end that is cut to nothing at the file's start gets its header again, as record() does.
        const QByteArray start =
            fromFileStart && end.isEmpty() ? QByteArray("\xEF\xBB\xBFtime;event;detail\r\n") : QByteArray();
        // The mended end stops where a line ends (or is nothing).
        check(end.isEmpty() || end.endsWith('\n'));
        // A tail's first bytes are not known to start a line: the next line is known as one only
        // after a line end.
        if (!fromFileStart && end.isEmpty())
            continue;
        const QByteArray written = end + start + line;
        check(EventJournal::lastTimeIn(written, fromFileStart) == next);
    }
    return 0;
}
