// The event journal: one append per event, the file opened and closed around each line; and the
// reading back of its end, which trusts only lines of its own form.
#include "reports/event_journal.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "base/record_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr QByteArrayView kFileStart("\xEF\xBB\xBFtime;event;detail\r\n");
// How much of a file's end is read back: the last line and then some.
constexpr qint64 kTailBytes = 8192;
// How much of an unfinished end is looked at to find where its line began.
constexpr qint64 kRepairBytes = 65536;

QByteArray csvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(';') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    return '"' + bytes.replace('"', "\"\"") + '"';
}

// One line read from a position: whole (with its line end), whole but for its line end (the bytes
// stop there), the beginning of a line (the bytes stop inside it), or no line of the journal's.
struct LineShape {
    enum Kind { Whole, Unended, Begun, Bad } kind = Bad;
    qsizetype end = 0; // after the line end (Whole)
    QDateTime time;
    QByteArray missing; // what ends an Unended line
};

bool timeCharFits(char pattern, char c) {
    switch (pattern) {
    case 'd':
        return c >= '0' && c <= '9';
    case '+':
        return c == '+' || c == '-';
    default:
        return c == pattern;
    }
}

LineShape readLine(QByteArrayView b, qsizetype at) {
    static constexpr QByteArrayView kTimeForm("dddd-dd-ddTdd:dd:dd+dd:dd");
    const qsizetype n = b.size();
    LineShape r;
    qsizetype i = at;
    for (qsizetype k = 0; k < kTimeForm.size(); ++k, ++i) {
        if (i == n) {
            r.kind = LineShape::Begun;
            return r;
        }
        if (!timeCharFits(kTimeForm[k], b[i]))
            return r;
    }
    r.time = QDateTime::fromString(QString::fromLatin1(b.sliced(at, kTimeForm.size())), Qt::ISODate);
    if (!r.time.isValid())
        return r;
    // The event and the detail.
    for (int field = 0; field < 2; ++field) {
        if (i == n) {
            r.kind = LineShape::Begun;
            return r;
        }
        if (b[i] != ';')
            return r;
        ++i;
        if (i < n && b[i] == '"') {
            ++i;
            for (;;) {
                if (i == n) {
                    r.kind = LineShape::Begun;
                    return r;
                }
                if (b[i] == '"') {
                    if (i + 1 < n && b[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else {
            while (i < n && b[i] != ';' && b[i] != '"' && b[i] != '\r' && b[i] != '\n')
                ++i;
            if (i < n && b[i] == '"')
                return r;
        }
    }
    if (i == n) {
        r.kind = LineShape::Unended;
        r.missing = "\r\n";
    } else if (b[i] == '\n') {
        r.kind = LineShape::Whole;
        r.end = i + 1;
    } else if (b[i] == '\r' && i + 1 == n) {
        r.kind = LineShape::Unended;
        r.missing = "\n";
    } else if (b[i] == '\r' && b[i + 1] == '\n') {
        r.kind = LineShape::Whole;
        r.end = i + 2;
    }
    return r;
}

// Whether a line that is not the journal's (the header, a note the owner typed) is whole in itself:
// read as CSV, it ends at its own line end, not inside a quoted field that goes on below.
bool closedInItself(QByteArrayView b, qsizetype at, qsizetype lineEnd) {
    bool quoted = false;
    bool fieldStart = true;
    for (qsizetype i = at; i < lineEnd; ++i) {
        const char c = b[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < lineEnd && b[i + 1] == '"')
                    ++i;
                else
                    quoted = false;
            }
        } else if (c == ';') {
            fieldStart = true;
        } else {
            quoted = c == '"' && fieldStart;
            fieldStart = false;
        }
    }
    return !quoted;
}

// The bytes read as the journal's lines. A tail may begin in the middle of a line, even in the
// middle of a quoted detail that spans lines, so the reading starts at the first line start from
// which every line to the end reads consistently: whole lines of the journal, lines that are whole
// in themselves, and at the very end a line that stops short.
struct TailScan {
    QDateTime lastTime; // of the last whole line
    enum End { Clean, Unended, Begun, Foreign } end = Clean;
    qsizetype at = 0;   // where the last line starts (Unended, Begun, Foreign)
    QByteArray missing; // what ends an Unended last line
};

TailScan scanTail(QByteArrayView b, bool fromFileStart) {
    const qsizetype n = b.size();
    // Line starts, first to last.
    QList<qsizetype> starts;
    if (fromFileStart)
        starts << 0;
    for (qsizetype i = b.indexOf('\n'); i >= 0; i = b.indexOf('\n', i + 1))
        starts << i + 1;
    if (!starts.isEmpty() && starts.last() == n)
        starts.removeLast();
    // consistent[k]: every line from starts[k] to the end reads as described above. A line of the
    // journal's that stops short (Begun) is the unfinished last one only when no whole line of the
    // journal's follows it: lines that read whole are never taken for a quoted detail that a line
    // left open long ago (as a full disk used to leave one, with the next line glued onto it).
    QList<bool> consistent(starts.size() + 1, false);
    QList<LineShape> shapes(starts.size());
    consistent[starts.size()] = true; // nothing left
    const auto indexOf = [&](qsizetype pos) {
        if (pos >= n)
            return qsizetype(starts.size());
        const auto it = std::lower_bound(starts.cbegin(), starts.cend(), pos);
        return it != starts.cend() && *it == pos ? qsizetype(it - starts.cbegin()) : qsizetype(-1);
    };
    bool wholeAfter = false;
    for (qsizetype k = starts.size() - 1; k >= 0; --k) {
        const qsizetype at = starts[k];
        LineShape line = readLine(b, at);
        if (line.kind == LineShape::Begun && wholeAfter)
            line.kind = LineShape::Bad;
        switch (line.kind) {
        case LineShape::Whole: {
            const qsizetype next = indexOf(line.end);
            consistent[k] = next >= 0 && consistent[next];
            break;
        }
        case LineShape::Unended:
        case LineShape::Begun:
            consistent[k] = true;
            break;
        case LineShape::Bad: {
            const qsizetype nl = b.indexOf('\n', at);
            const qsizetype lineEnd = nl < 0 ? n : nl;
            consistent[k] = closedInItself(b, at, lineEnd) && consistent[k + 1];
            break;
        }
        }
        wholeAfter = wholeAfter || line.kind == LineShape::Whole || line.kind == LineShape::Unended;
        shapes[k] = line;
    }
    TailScan scan;
    qsizetype k = 0;
    while (k < starts.size() && !consistent[k])
        ++k;
    if (k == starts.size()) {
        // Nothing reads consistently: a last piece without its line end is somebody else's.
        if (n > 0 && !b.endsWith('\n')) {
            scan.end = TailScan::Foreign;
            scan.at = starts.isEmpty() ? 0 : starts.last();
        }
        return scan;
    }
    while (k < starts.size()) {
        const qsizetype at = starts[k];
        const LineShape& line = shapes[k];
        switch (line.kind) {
        case LineShape::Whole:
            scan.lastTime = line.time;
            k = indexOf(line.end);
            break;
        case LineShape::Unended:
            scan.lastTime = line.time;
            scan.end = TailScan::Unended;
            scan.at = at;
            scan.missing = line.missing;
            return scan;
        case LineShape::Begun:
            scan.end = TailScan::Begun;
            scan.at = at;
            return scan;
        case LineShape::Bad:
            ++k;
            if (k == starts.size() && !b.endsWith('\n')) {
                scan.end = TailScan::Foreign;
                scan.at = at;
            }
            break;
        }
    }
    return scan;
}

} // namespace

QDateTime EventJournal::lastTimeIn(QByteArrayView bytes, bool fromFileStart) {
    return scanTail(bytes, fromFileStart).lastTime;
}

EventJournal::TailRepair EventJournal::tailRepair(QByteArrayView tail, bool fromFileStart) {
    TailRepair r;
    if (tail.isEmpty())
        return r;
    // A new file's first write cut short: it starts again from nothing.
    if (fromFileStart && tail.size() < kFileStart.size() && kFileStart.startsWith(tail)) {
        r.cutTo = 0;
        return r;
    }
    // Cutting an unfinished line away may leave the one before it unfinished too (a quote it opened
    // ran on into the cut one): until the end is sound.
    QByteArrayView rest = tail;
    for (;;) {
        const TailScan scan = scanTail(rest, fromFileStart);
        switch (scan.end) {
        case TailScan::Unended:
            r.append = scan.missing;
            return r;
        case TailScan::Begun:
            // What is left ends as a line ends: only another unfinished line can follow.
            r.cutTo = scan.at;
            rest = rest.first(scan.at);
            continue;
        case TailScan::Clean:
            return r;
        case TailScan::Foreign:
            r.append = "\r\n";
            return r;
        }
    }
}

EventJournal::EventJournal(QString programFolder, std::function<QDateTime()> now)
    : m_folder(std::move(programFolder)), m_now(std::move(now)) {}

QString EventJournal::pathFor(const QDate& month) const {
    return inFolder(m_folder, QStringLiteral("LOG/events-") + month.toString(QStringLiteral("yyyy-MM")) +
                                  QStringLiteral(".csv"));
}

QDateTime EventJournal::lastRecordTime() const {
    // The newest month's file that has a whole line; only its tail is read.
    static const QRegularExpression monthFile(QStringLiteral("^events-\\d{4}-\\d{2}\\.csv$"));
    const QDir log(inFolder(m_folder, QStringLiteral("LOG")));
    const QStringList files =
        log.entryList({QStringLiteral("events-*.csv")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : files) {
        if (!monthFile.match(name).hasMatch())
            continue;
        QFile file(log.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const qint64 from = std::max<qint64>(0, file.size() - kTailBytes);
        if (!file.seek(from))
            continue;
        const QDateTime t = lastTimeIn(file.read(kTailBytes), from == 0);
        if (t.isValid())
            return t;
    }
    return QDateTime();
}

QByteArray EventJournal::line(const QDateTime& time, const QString& event, const QString& detail) {
    return isoTimeWithOffset(time).toLatin1() + ';' + csvField(event) + ';' + csvField(detail) + "\r\n";
}

bool EventJournal::record(const QString& event, const QString& detail) {
    const QDateTime now = m_now();
    if (!now.isValid())
        return false;
    const QString path = pathFor(now.date());
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    // Unbuffered: the line reaches the system in one write, so a short write is seen here.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    QByteArray bytes;
    qint64 size = file.size();
    if (size > 0 && !(path == m_soundPath && size == m_soundSize)) {
        // The end is looked at before every line: a crash may have left one unfinished, even after
        // a line break inside its quoted detail, where the file seems to end as a line ends.
        const qint64 from = std::max<qint64>(0, size - kRepairBytes);
        QByteArray tail;
        if (file.seek(from))
            tail = file.read(size - from);
        if (tail.size() != size - from)
            return false;
        const TailRepair repair = tailRepair(tail, from == 0);
        if (repair.cutTo >= 0 && file.resize(from + repair.cutTo))
            size = from + repair.cutTo;
        else if (repair.cutTo >= 0)
            return false;
        else
            bytes = repair.append;
    }
    if (size == 0)
        bytes = kFileStart.toByteArray();
    bytes += line(now, event, detail);
    if (!appendWhole(file, bytes))
        return false;
    m_soundPath = path;
    m_soundSize = size + bytes.size();
    return true;
}
