// The hour book: rows found from the end (the hour being counted is nearly always the last one or
// the next), edited as bytes. A change at the book's tail is written in place behind a write-ahead
// record; any other change replaces the file whole.
#include "reports/hour_book.h"

#include "base/atomic_file.h"
#include "base/program_folder.h"
#include "base/wash_site.h"
#include "reports/book_csv.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <numeric>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr QByteArrayView kHeader("date;hour;cars_1;cars_2;cars_3;cars_4;cars_5;cars_6;minutes_1;minutes_2;"
                                 "minutes_3;minutes_4;minutes_5;minutes_6;cars;minutes");

// "yyyy-MM-dd;hh": a row's key, which orders as bytes.
QByteArray keyOf(const QDate& day, int hour) {
    return day.toString(Qt::ISODate).toLatin1() + ';' + QByteArray::number(hour).rightJustified(2, '0');
}

bool isKey(QByteArrayView line) {
    if (line.size() < 14 || line[4] != '-' || line[7] != '-' || line[10] != ';' || line[13] != ';')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12})
        if (line[i] < '0' || line[i] > '9')
            return false;
    return true;
}

std::optional<HourFigures> parseRow(QByteArrayView line) {
    if (!isKey(line))
        return std::nullopt;
    HourFigures h;
    h.day = QDate::fromString(QString::fromLatin1(line.first(10)), Qt::ISODate);
    h.hour = (line[11] - '0') * 10 + (line[12] - '0');
    if (!h.day.isValid() || h.hour > 23)
        return std::nullopt;
    const QList<QByteArray> fields = line.toByteArray().split(';');
    if (fields.size() < 14)
        return std::nullopt;
    for (int p = 0; p < kPosts; ++p) {
        h.cars[p] = book_csv::readCount(fields[2 + p]).value_or(0);
        h.minutes[p] = book_csv::readCount(fields[8 + p]).value_or(0);
    }
    return h;
}

// The line before position `end` (which is at the start of a line, or the end of the bytes): its
// start, and its text without the line end.
std::pair<qsizetype, QByteArrayView> lineBefore(QByteArrayView bytes, qsizetype end) {
    qsizetype textEnd = end;
    if (textEnd > 0 && bytes[textEnd - 1] == '\n')
        --textEnd;
    if (textEnd > 0 && bytes[textEnd - 1] == '\r')
        --textEnd;
    qsizetype start = textEnd;
    while (start > 0 && bytes[start - 1] != '\n' && bytes[start - 1] != '\r')
        --start;
    return {start, bytes.sliced(start, textEnd - start)};
}

HourFigures clamped(HourFigures h) {
    for (int p = 0; p < kPosts; ++p) {
        h.cars[p] = std::max<qint64>(0, h.cars[p]);
        h.minutes[p] = std::max<qint64>(0, h.minutes[p]);
    }
    return h;
}

qsizetype bodyStartOf(QByteArrayView book) {
    return (book.startsWith(book_csv::kBom) ? book_csv::kBom.size() : 0) + kHeader.size();
}

// What a growth changes in a book's bytes: those from `from` to `to` are replaced by `bytes`.
// Settled when the search from the end stopped at a row (the growth's own or an earlier one): bytes
// that end the same from that row on, whatever comes before it, take the same change.
struct Edit {
    qsizetype from = 0;
    qsizetype to = 0;
    QByteArray bytes;
    bool settled = false;
};

std::optional<Edit> growthEdit(QByteArrayView old, const HourFigures& growth) {
    if (!growth.day.isValid() || growth.hour < 0 || growth.hour > 23)
        return std::nullopt;
    if (old.isEmpty())
        return Edit{0, 0, book_csv::kBom.toByteArray() + HourBook::header() + HourBook::row(clamped(growth)),
                    true};
    if (!book_csv::isBook(old, kHeader))
        return std::nullopt;
    const qsizetype bodyStart = bodyStartOf(old);
    const QByteArray key = keyOf(growth.day, growth.hour);
    // From the end: the row of the key is replaced, or the new row goes before the first later row
    // (after the owner's lines that follow the last earlier one, as the day book does), or last.
    qsizetype end = old.size();
    qsizetype firstLater = -1;
    bool settled = false;
    while (end > bodyStart) {
        const auto [start, line] = lineBefore(old, end);
        if (start < bodyStart)
            break;
        if (isKey(line)) {
            const QByteArrayView lineKey = line.first(13);
            if (lineKey == key) {
                HourFigures h = parseRow(line).value_or(HourFigures{growth.day, growth.hour, {}, {}});
                for (int p = 0; p < kPosts; ++p) {
                    h.cars[p] += growth.cars[p];
                    h.minutes[p] += growth.minutes[p];
                }
                return Edit{start, end, HourBook::row(clamped(h)), true};
            }
            if (lineKey.compare(key) < 0) {
                settled = true;
                break;
            }
            firstLater = start;
        }
        end = start;
    }
    const qsizetype insertAt = firstLater >= 0 ? firstLater : old.size();
    const bool afterLineEnd = old[insertAt - 1] == '\n' || old[insertAt - 1] == '\r';
    return Edit{insertAt, insertAt,
                (afterLineEnd ? QByteArray() : QByteArray("\r\n")) + HourBook::row(clamped(growth)), settled};
}

// The write at the book's tail. Its record holds the book's bytes from the offset before and after
// the write, which book it was (its file, and a hash of the bytes just before the offset) and a hash
// of all of it; it is on the disk before the book is touched. A record cut short by a power cut
// fails its hash and is passed over: the book was not touched yet. A book that is another file, has
// other bytes before the offset or a tail that is neither the old one nor the new one (nor a mix of
// them) was changed by someone else since, or replaced by add() itself: the record is never applied
// to it.

// The file a record was written for: a file put in the book's place (the whole replacement, an
// editor's save, a copy) is another one.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

#ifdef Q_OS_UNIX
std::optional<FileId> idOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}
#else
// Elsewhere the book is always replaced whole, and no record is written.
std::optional<FileId> idOf(int) {
    return std::nullopt;
}
#endif

// How much of the book before the tail a record vouches for: ten rows or so, cheap to hash.
constexpr qint64 kPrefixBytes = 1024;
// How much of the book's end add() reads: the last rows, the bytes before them that a record vouches
// for, and room to find the start of a line.
constexpr qint64 kBookTailBytes = 8192;
constexpr qint64 kHeadBytes = 512;
constexpr qint64 kLineSearch = 2048;

// A book's bytes: the whole file, or (as add() reads it) the file's header line followed by the file
// from a line start near its end on, so that a year's book is not read whole at every poll. The
// header and the last lines are all a growth at the end needs.
struct BookBytes {
    QByteArray bytes; // the file's first `head` bytes, then the file from `from` on
    qsizetype head = 0;
    qint64 from = 0;

    bool whole() const { return from == 0; }
    qint64 fileSize() const { return from + (bytes.size() - head); }
    // Where a place in the file (at `from` or later) is in `bytes`, and back.
    qsizetype indexOf(qint64 filePos) const { return head + qsizetype(filePos - from); }
    qint64 filePos(qsizetype index) const { return from + (index - head); }
};

// The hash of the bytes a record vouches for before a place in the file; none when they are not held.
std::optional<QByteArray> hashBefore(const BookBytes& book, qint64 offset) {
    const qint64 begin = std::max<qint64>(0, offset - kPrefixBytes);
    if (begin < book.from || offset > book.fileSize())
        return std::nullopt;
    const qsizetype at = book.indexOf(begin);
    return QCryptographicHash::hash(QByteArrayView(book.bytes).sliced(at, book.indexOf(offset) - at),
                                    QCryptographicHash::Sha256);
}

constexpr QByteArrayView kRecordMagic("washterm hour book tail\n");
constexpr qsizetype kHashBytes = 32;

struct TailRecord {
    FileId book;
    qint64 offset = 0;
    QByteArray before; // hashBefore(the book, offset)
    QByteArray oldTail;
    QByteArray newTail;

    // The magic, the body's length, the body, the hash of all that. The file is written over from
    // its start and never shortened, so bytes of a longer earlier record may follow: not read.
    QByteArray encoded() const {
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << book.device << book.inode << offset << before << oldTail << newTail;
        QByteArray bytes = kRecordMagic.toByteArray();
        QDataStream(&bytes, QIODevice::Append) << quint32(body.size());
        bytes += body;
        return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    }

    static std::optional<TailRecord> decoded(QByteArrayView bytes) {
        const qsizetype head = kRecordMagic.size() + 4;
        if (bytes.size() < head + kHashBytes || !bytes.startsWith(kRecordMagic))
            return std::nullopt;
        quint32 length = 0;
        QDataStream(bytes.sliced(kRecordMagic.size(), 4).toByteArray()) >> length;
        if (bytes.size() - head - kHashBytes < qint64(length))
            return std::nullopt;
        const QByteArrayView hashed = bytes.first(head + length);
        if (QCryptographicHash::hash(hashed, QCryptographicHash::Sha256) !=
            bytes.sliced(hashed.size(), kHashBytes))
            return std::nullopt;
        TailRecord r;
        QDataStream in(bytes.sliced(head, length).toByteArray());
        in.setVersion(QDataStream::Qt_6_4);
        in >> r.book.device >> r.book.inode >> r.offset >> r.before >> r.oldTail >> r.newTail;
        if (in.status() != QDataStream::Ok || !in.atEnd() || r.offset < 0)
            return std::nullopt;
        return r;
    }
};

std::optional<TailRecord> loadRecord(const QString& path) {
    QByteArray bytes;
    if (!readWholeFile(path, bytes))
        return std::nullopt;
    return TailRecord::decoded(bytes);
}

// The book's bytes with the record's tail in place, when they are the book the record was written
// for, caught before or during the write: the same file, the same bytes before the offset, and from
// there on each byte the new one, the old one or a zero (a block not written yet), for a length
// between the old tail's and the new one's. None when the tail is whole, or when the book is not that
// any more.
std::optional<QByteArray> mended(const TailRecord& r, FileId file, const BookBytes& book) {
    if (file != r.book || hashBefore(book, r.offset) != r.before)
        return std::nullopt;
    const qsizetype at = book.indexOf(r.offset);
    const QByteArrayView tail = QByteArrayView(book.bytes).sliced(at);
    if (tail == r.newTail)
        return std::nullopt;
    if (tail.size() < std::min(r.oldTail.size(), r.newTail.size()) ||
        tail.size() > std::max(r.oldTail.size(), r.newTail.size()))
        return std::nullopt;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (c != 0 && !(i < r.newTail.size() && c == r.newTail[i]) &&
            !(i < r.oldTail.size() && c == r.oldTail[i]))
            return std::nullopt;
    }
    return book.bytes.first(at) + r.newTail;
}

// The whole book, with the tail its record completes (here only).
bool readBook(const QString& bookPath, const QString& recordPath, QByteArray& out) {
    QFile file(bookPath);
    if (!file.open(QIODevice::ReadOnly)) {
        out.clear();
        return false;
    }
    BookBytes book{file.readAll()};
    if (file.error() != QFileDevice::NoError)
        return false;
    if (const std::optional<TailRecord> record = loadRecord(recordPath))
        if (const std::optional<FileId> id = idOf(file.handle()))
            if (std::optional<QByteArray> whole = mended(*record, *id, book))
                book.bytes = std::move(*whole);
    out = std::move(book.bytes);
    return true;
}

enum class TailWrite { written, notTried, failed };

#ifdef Q_OS_UNIX
bool readAt(int fd, qint64 offset, qint64 size, QByteArray& out) {
    out.resize(qsizetype(size));
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd, out.data() + done, std::size_t(out.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    out.truncate(done);
    return true;
}

bool writeAt(int fd, QByteArrayView bytes, qint64 offset) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, std::size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The open book's bytes from `want` on (from the start of the line that holds it) and its header;
// the whole file when that is hardly more, or when no line starts near `want`. None when the disk
// refuses.
std::optional<BookBytes> loadBook(int fd, qint64 want) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    const qint64 size = st.st_size;
    BookBytes book;
    const qint64 searchFrom = want - kLineSearch;
    if (searchFrom > kHeadBytes) {
        QByteArray head;
        QByteArray rest;
        if (!readAt(fd, 0, kHeadBytes, head) || !readAt(fd, searchFrom, size - searchFrom, rest))
            return std::nullopt;
        const qsizetype lineStart =
            rest.first(std::min<qsizetype>(rest.size(), kLineSearch)).indexOf('\n') + 1;
        if (book_csv::isBook(head, kHeader) && lineStart > 0) {
            qsizetype headEnd = bodyStartOf(head);
            if (headEnd < head.size() && head[headEnd] == '\r')
                ++headEnd;
            if (headEnd < head.size() && head[headEnd] == '\n')
                ++headEnd;
            book.head = headEnd;
            book.from = searchFrom + lineStart;
            book.bytes = head.first(headEnd) + QByteArrayView(rest).sliced(lineStart);
            return book;
        }
    }
    if (!readAt(fd, 0, size, book.bytes))
        return std::nullopt;
    return book;
}

// The file's bytes from the offset on replaced by the tail, and on the disk.
bool putTail(int fd, qint64 offset, QByteArrayView tail) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !writeAt(fd, tail, offset))
        return false;
    if (st.st_size > offset + tail.size() && ::ftruncate(fd, off_t(offset + tail.size())) != 0)
        return false;
    return ::fdatasync(fd) == 0;
}

bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The record on the disk, and its name too when the file is new.
bool writeRecord(const QString& path, QByteArrayView bytes) {
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = true;
    }
    if (fd < 0)
        return false;
    const bool ok = writeAt(fd, bytes, 0) && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok && (!created || syncFolder(QFileInfo(path).path()));
}

// A record nothing is to be taken from any more: emptied, and kept so that the next tail write needs
// no new name in the folder. Synced only on request: a record that an unsynced emptying loses to a
// power cut is of a book that add() has replaced since, another file.
void voidRecord(const QString& path, bool sync) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::ftruncate(fd, 0) == 0 && sync)
        ::fdatasync(fd);
    ::close(fd);
}

// The open book's last part (see loadBook), brought to its record first: a tail that a power cut
// broke off is written whole. None when the disk refuses.
std::optional<BookBytes> mendedTail(int fd, const QString& recordPath) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    const std::optional<TailRecord> record = loadRecord(recordPath);
    qint64 want = qint64(st.st_size) - kBookTailBytes;
    if (record)
        want = std::min(want, record->offset - kPrefixBytes);
    std::optional<BookBytes> book = loadBook(fd, want);
    if (!book || !record)
        return book;
    const std::optional<FileId> file = idOf(fd);
    if (!file)
        return std::nullopt;
    if (std::optional<QByteArray> whole = mended(*record, *file, *book)) {
        if (!putTail(fd, record->offset, record->newTail))
            return std::nullopt;
        book->bytes = std::move(*whole);
    }
    return book;
}

// A book's record applied when due, and removed: for a book nothing is added to any more. Kept when
// the book is there but cannot be mended now.
void settleRecord(const QString& bookPath, const QString& recordPath) {
    if (!QFileInfo::exists(recordPath))
        return;
    QFile book(bookPath);
    bool settled = !book.exists();
    if (!settled && book.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        settled = mendedTail(book.handle(), recordPath).has_value();
    if (settled)
        QFile::remove(recordPath);
}

// The growth written into the open book in place, when it changes only the book's last line or adds
// lines after it. notTried leaves the book as it was (mended by its record, if due), for the whole
// replacement; failed means the disk refused.
TailWrite addAtTail(int fd, const QString& recordPath, const HourFigures& growth) {
    const std::optional<BookBytes> book = mendedTail(fd, recordPath);
    if (!book)
        return TailWrite::failed;
    const std::optional<Edit> edit = growthEdit(book->bytes, growth);
    // Where the search for the growth's row stopped before the part read, the whole book decides.
    if (!edit || !(edit->settled || book->whole()))
        return TailWrite::notTried;
    // The header is never part of the tail, so that a torn tail never makes the file no book.
    if (edit->from < lineBefore(book->bytes, book->bytes.size()).first ||
        edit->from <= bodyStartOf(book->bytes))
        return TailWrite::notTried;
    const std::optional<FileId> file = idOf(fd);
    const qint64 at = book->filePos(edit->from);
    const std::optional<QByteArray> before = hashBefore(*book, at);
    if (!file || !before)
        return TailWrite::notTried;
    const TailRecord record{*file, at, *before, book->bytes.sliced(edit->from),
                            edit->bytes + QByteArrayView(book->bytes).sliced(edit->to)};
    if (!writeRecord(recordPath, record.encoded()))
        return TailWrite::notTried;
    if (putTail(fd, at, record.newTail))
        return TailWrite::written;
    // The disk took a part (full, a size limit): the old tail back, which needs no new room, and the
    // record voided, so the book is as it was. Should that fail too, the record stays, and the next
    // add() completes the write.
    if (putTail(fd, at, record.oldTail))
        voidRecord(recordPath, true);
    return TailWrite::failed;
}

#else
void voidRecord(const QString&, bool) {}
void settleRecord(const QString&, const QString&) {}
TailWrite addAtTail(int, const QString&, const HourFigures&) {
    return TailWrite::notTried;
}
#endif

} // namespace

qint64 HourFigures::totalCars() const {
    return std::accumulate(cars.begin(), cars.end(), qint64(0));
}

qint64 HourFigures::totalMinutes() const {
    return std::accumulate(minutes.begin(), minutes.end(), qint64(0));
}

HourBook::HourBook(QString programFolder) : m_folder(std::move(programFolder)) {}

QString HourBook::path(int year) const {
    return inFolder(m_folder, QStringLiteral("LOG/hours-%1.csv").arg(year, 4, 10, QLatin1Char('0')));
}

QString HourBook::tailRecordPath(int year) const {
    return inFolder(m_folder, QStringLiteral("LOG/.hours-%1.csv.tail").arg(year, 4, 10, QLatin1Char('0')));
}

QByteArray HourBook::header() {
    return kHeader.toByteArray() + "\r\n";
}

QByteArray HourBook::row(const HourFigures& h) {
    QByteArray out = keyOf(h.day, h.hour);
    out.reserve(96);
    for (qint64 c : h.cars)
        out += ';' + QByteArray::number(c);
    for (qint64 m : h.minutes)
        out += ';' + QByteArray::number(m);
    out += ';' + QByteArray::number(h.totalCars()) + ';' + QByteArray::number(h.totalMinutes()) + "\r\n";
    return out;
}

QList<HourFigures> HourBook::rows(QByteArrayView book) {
    QList<HourFigures> out;
    qsizetype at = book.startsWith(book_csv::kBom) ? book_csv::kBom.size() : 0;
    while (at < book.size()) {
        qsizetype end = at;
        while (end < book.size() && book[end] != '\n' && book[end] != '\r')
            ++end;
        if (const std::optional<HourFigures> h = parseRow(book.sliced(at, end - at)))
            out << *h;
        at = end < book.size() && book[end] == '\r' && end + 1 < book.size() && book[end + 1] == '\n'
                 ? end + 2
                 : end + 1;
    }
    return out;
}

std::optional<QByteArray> HourBook::withGrowth(QByteArrayView old, const HourFigures& growth) {
    const std::optional<Edit> edit = growthEdit(old, growth);
    if (!edit)
        return std::nullopt;
    QByteArray out;
    out.reserve(old.size() - (edit->to - edit->from) + edit->bytes.size());
    out.append(old.first(edit->from)).append(edit->bytes).append(old.sliced(edit->to));
    return out;
}

bool HourBook::add(const HourFigures& growth) {
    if (!growth.day.isValid())
        return false;
    const int year = growth.day.year();
    // The record the last year's book was left with at the turn of the year: settled, as nothing more
    // is added to that book.
    settleRecord(path(year - 1), tailRecordPath(year - 1));
    const QString file = path(year);
    const QString record = tailRecordPath(year);
    {
        QFile book(file);
        if (book.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
            switch (addAtTail(book.handle(), record, growth)) {
            case TailWrite::written:
                return true;
            case TailWrite::failed:
                return false;
            case TailWrite::notTried:
                break;
            }
        }
    }
    QByteArray old;
    if (QFileInfo::exists(file) && !readBook(file, record, old))
        return false;
    voidRecord(record, false);
    std::optional<QByteArray> out = withGrowth(old, growth);
    if (!out) {
        // Somebody else's file where the book belongs: kept beside it, and the book starts anew.
        if (!book_csv::setAside(file))
            return false;
        out = withGrowth({}, growth);
    }
    if (!out || !QDir().mkpath(QFileInfo(file).path()))
        return false;
    return writeFileAtomically(file, *out);
}

QByteArray HourBook::read(int year) const {
    QByteArray bytes;
    readBook(path(year), tailRecordPath(year), bytes);
    return bytes;
}
