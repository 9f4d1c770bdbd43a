// The outbox's files. Each message is one UTF-8 file written with QSaveFile: a header of
// "Key: value" lines (Id, Time, Subject), an empty line, then the text. What is read back is checked
// before it goes into a mail or a request: the files lie in the program folder, where anything may
// have happened to them.
#include "alerts/outbox.h"

#include "base/record_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

namespace {

// Ten digits match the pattern in names() and kLastNumber, the highest number such a name can
// hold.
constexpr int kNameDigits = 10;
const QString kSuffix = QStringLiteral(".msg");
const QString kBadSuffix = QStringLiteral(".bad");
const QString kDroppedFile = QStringLiteral("dropped");

// Pads the number with zeros to ten digits, so 42 becomes "0000000042.msg"; put() renumbers the
// queue before a number would need an eleventh digit.
QString nameFor(qint64 number) {
    return QStringLiteral("%1").arg(number, kNameDigits, 10, QLatin1Char('0')) + kSuffix;
}

// Cuts ".msg" off and reads the digits, so "0000000042.msg" gives 42; it is given only names that
// names() has already matched.
qint64 numberOf(const QString& name) {
    return QStringView(name).chopped(kSuffix.size()).toLongLong();
}

// A character that must not reach a mail header or a message: the C0 controls and DEL, but for the
// line breaks and tabs a message's text may hold.
bool isControl(QChar c, bool inText) {
    const char16_t u = c.unicode();
    // Line feeds and tabs are allowed only in the text; a carriage return is still a control
    // character there, so encode blanks it and decode refuses it.
    if (inText && (u == u'\n' || u == u'\t'))
        return false;
    return u < 0x20 || u == 0x7F;
}

bool hasControl(const QString& s, bool inText) {
    return std::any_of(s.cbegin(), s.cend(), [inText](QChar c) { return isControl(c, inText); });
}

// Decodes in one call and refuses the whole input if the decoder reports any error, so bad bytes
// are never quietly turned into replacement characters.
std::optional<QString> strictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Fills in the reason only when the caller asked for one, and always gives an empty result, so
// every check can end with a single return.
std::optional<OutboxItem> refuse(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

Outbox::Outbox(QString folder) : m_folder(std::move(folder)) {}

QStringList Outbox::names() const {
    // Zero-padded sequence numbers: the names sort in the order the messages were put.
    static const QRegularExpression sequence(QStringLiteral("^\\d{10}\\.msg$"));
    // The "*.msg" filter still lets through names such as "draft.msg" or "1.msg"; the pattern
    // removes them, and because every name left has the same width, sorting by name is sorting by
    // number.
    QStringList names = QDir(m_folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    names.removeIf([](const QString& name) { return !sequence.match(name).hasMatch(); });
    return names;
}

QByteArray Outbox::encode(const OutboxItem& item) {
    // Written as decode() reads it: a control character becomes a blank, the subject one line.
    QString subject = item.alert.subject.left(kMaxSubject);
    QString text = item.alert.text;
    for (QChar& c : subject)
        if (isControl(c, false))
            c = u' ';
    for (QChar& c : text)
        if (isControl(c, true))
            c = u' ';
    QByteArray out;
    out += "Id: " + item.id.toUtf8() + '\n';
    out += "Time: " + isoTimeWithOffset(item.alert.at).toUtf8() + '\n';
    out += "Subject: " + subject.toUtf8() + '\n';
    // decode takes the first "\n\n" as the end of the header; no header value holds a line feed,
    // so an empty line inside the text can never be taken for this one.
    out += '\n';
    out += text.toUtf8();
    return out;
}

std::optional<OutboxItem> Outbox::decode(QByteArrayView bytes, QString* why) {
    static const QRegularExpression isoWithOffset(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{2}:\\d{2}$"));
    // Checked before anything is parsed; oldest() also checks the file's size before it reads the
    // file.
    if (bytes.size() > kMaxFileBytes)
        return refuse(why, QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes));
    // Only the first empty line ends the header, so the text may hold empty lines of its own.
    const qsizetype split = bytes.indexOf("\n\n");
    if (split < 0)
        return refuse(why, QStringLiteral("no empty line after the header"));
    OutboxItem item;
    bool haveId = false;
    bool haveTime = false;
    bool haveSubject = false;
    // Wraps the header bytes without copying them and goes through them one line at a time.
    for (const QByteArrayView line : QByteArray::fromRawData(bytes.data(), split).split('\n')) {
        // Only the first ": " splits a line, so "Subject: a: b" gives the key "Subject" and the
        // value "a: b".
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            return refuse(why, QStringLiteral("a header line without \": \""));
        const QByteArrayView key = line.first(colon);
        const std::optional<QString> value = strictUtf8(line.sliced(colon + 2));
        if (!value)
            return refuse(why, QStringLiteral("a header that is not UTF-8"));
        // seen points at the flag of the key; an unknown key is skipped, but its line must still
        // have ": " and a UTF-8 value.
        bool* seen = key == "Id"        ? &haveId
                     : key == "Time"    ? &haveTime
                     : key == "Subject" ? &haveSubject
                                        : nullptr;
        if (!seen)
            continue; // a header of a later version
        if (*seen)
            return refuse(why, QStringLiteral("a header given twice"));
        *seen = true;
        if (seen == &haveId) {
            const QUuid id = QUuid::fromString(*value);
            // The length of 36 accepts only the form without braces, so a UUID written in braces
            // is refused; the id is stored in the form without braces.
            if (id.isNull() || value->size() != 36)
                return refuse(why, QStringLiteral("an Id that is no UUID"));
            item.id = id.toString(QUuid::WithoutBraces);
        } else if (seen == &haveTime) {
            item.alert.at = QDateTime::fromString(*value, Qt::ISODate);
            // The pattern needs whole seconds and an explicit offset such as "+03:00", so a "Z" or
            // fractional seconds are refused; isValid() also refuses dates that do not exist, such
            // as month 13.
            if (!isoWithOffset.match(*value).hasMatch() || !item.alert.at.isValid())
                return refuse(why, QStringLiteral("a Time that is no time with its offset"));
        } else {
            if (value->size() > kMaxSubject || hasControl(*value, false))
                return refuse(why, QStringLiteral("a Subject that is too long or holds control characters"));
            item.alert.subject = *value;
        }
    }
    if (!haveId || !haveTime || !haveSubject)
        return refuse(why, QStringLiteral("Id, Time or Subject missing"));
    // An empty text after the empty line is allowed and decodes to an empty string.
    const std::optional<QString> text = strictUtf8(bytes.sliced(split + 2));
    if (!text || hasControl(*text, true))
        return refuse(why, QStringLiteral("a text that is not UTF-8 or holds control characters"));
    item.alert.text = *text;
    return item;
}

bool Outbox::put(const Alert& alert) {
    // Creates the channel's folder when the first message is put.
    if (!QDir().mkpath(m_folder))
        return false;
    QStringList queue = names();
    // Once the last name holds kLastNumber, the queue is first numbered again from the start; if a
    // rename fails, nothing is written.
    if (!queue.isEmpty() && numberOf(queue.last()) >= kLastNumber && !renumber(queue))
        return false;
    // The new message takes the next number: after "0000000007.msg" comes "0000000008.msg", and in
    // an empty folder it is 1.
    const qint64 last = queue.isEmpty() ? 0 : numberOf(queue.last());
    OutboxItem item;
    item.name = nameFor(last + 1);
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    item.alert = alert;
    // QSaveFile writes to a temporary file and renames it only on commit, so a kill leaves either
    // no message or a whole one.
    QSaveFile file(QDir(m_folder).filePath(item.name));
    if (!file.open(QIODevice::WriteOnly) || file.write(encode(item)) < 0 || !file.commit())
        return false;
    queue << item.name;
    qint64 dropped = 0;
    // The oldest are taken off the front until kKeep remain, so a 501st message drops one; only
    // removals that succeed are counted.
    while (queue.size() > kKeep) {
        if (QFile::remove(QDir(m_folder).filePath(queue.takeFirst())))
            ++dropped;
    }
    if (dropped > 0)
        setDropped(std::min(kMaxDropped, this->dropped() + dropped));
    return true;
}

bool Outbox::renumber(QStringList& queue) {
    const QDir dir(m_folder);
    QStringList renamed;
    // For example, "0000000005.msg" and "9999999999.msg" become 0 and 1, and put() then gives the
    // new message 2.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const QString name = nameFor(i);
        // In order, each to a number no higher than its own: a name taken is always one already moved.
        if (name != queue[i] && !QFile::rename(dir.filePath(queue[i]), dir.filePath(name)))
            return false;
        renamed << name;
    }
    queue = renamed;
    return true;
}

void Outbox::setAside(const QString& name, const QString& why) {
    const QString path = QDir(m_folder).filePath(name);
    // Any earlier file set aside under the same name is removed first, because a rename onto an
    // existing file fails.
    QFile::remove(path + kBadSuffix);
    QFile::rename(path, path + kBadSuffix);
    if (m_report)
        m_report(QDir::toNativeSeparators(path) + QStringLiteral(": ") + why +
                 QStringLiteral(", set aside as ") + name + kBadSuffix);
}

std::optional<OutboxItem> Outbox::oldest() {
    // Goes oldest first; a file that cannot be decoded is set aside and the loop moves on to the
    // next, so one bad file does not hold up the queue.
    for (const QString& name : names()) {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt; // not readable now: tried again later
        QString why;
        // Bounded before it is read: a file of gigabytes is not a message.
        if (file.size() > kMaxFileBytes) {
            why = QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes);
        } else if (auto item = decode(file.readAll(), &why)) {
            // decode leaves the name empty; it comes from the file that was read.
            item->name = name;
            return item;
        }
        // Closed before setAside renames it, since an open file cannot be renamed on every
        // platform.
        file.close();
        setAside(name, why);
    }
    return std::nullopt;
}

bool Outbox::remove(const QString& name) {
    return QFile::remove(QDir(m_folder).filePath(name));
}

qint64 Outbox::dropped() {
    QFile file(QDir(m_folder).filePath(kDroppedFile));
    // No file means nothing was dropped, and that is not reported.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // At most 32 bytes are read, and atEnd() then requires that nothing follows them; trimming
    // takes off the line feed that setDropped writes, so "12\n" reads as 12.
    const QByteArray text = file.read(32).trimmed();
    bool ok = !text.isEmpty() && file.atEnd() &&
              std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
    // Only digits are allowed, so no sign gets through; a number too large for qint64 makes
    // toLongLong fail and the file is set aside.
    const qint64 count = ok ? text.toLongLong(&ok) : 0;
    if (ok && count <= kMaxDropped)
        return count;
    file.close();
    setAside(kDroppedFile, QStringLiteral("not a count of dropped messages"));
    return 0;
}

void Outbox::droppedSaid(qint64 said) {
    if (said > 0)
        setDropped(std::max<qint64>(0, dropped() - said));
}

bool Outbox::setDropped(qint64 count) {
    const QString path = QDir(m_folder).filePath(kDroppedFile);
    // A count of zero or less removes the file; this succeeds whether it was removed or was never
    // there.
    if (count <= 0)
        return QFile::remove(path) || !QFile::exists(path);
    QSaveFile file(path);
    // Written with a line feed, which dropped() trims when it reads the count back.
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(count) + '\n') >= 0 &&
           file.commit();
}
