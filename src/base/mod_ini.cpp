// INI reading and writing. Files written by other programs are read leniently: LF-only line ends,
// blank lines, ";" comments, blanks around "=" and a UTF-8 byte order mark.
#include "base/mod_ini.h"

#include "base/atomic_file.h"
#include "base/cp1251.h"

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <cstring>
#include <deque>
#include <memory>

namespace {

constexpr qsizetype kMaxValueLength = 1000;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

struct Decoder {
    bool utf8 = false;
    QString operator()(QByteArrayView b) const { return utf8 ? QString::fromUtf8(b) : cp1251::decode(b); }
    QByteArray encode(const QString& s) const { return utf8 ? s.toUtf8() : cp1251::encode(s); }
};

// A section header "[name]" gives its name; anything else gives a null string.
QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0)
            return t.mid(1, close - 1).trimmed();
    }
    return {};
}

bool isComment(const QString& line) {
    const QString t = line.trimmed();
    return t.isEmpty() || t.startsWith(u';');
}

// "key = value" gives key and value, each trimmed; returns false for lines without "=".
bool splitKeyValue(const QString& line, QString& key, QString& value) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return !key.isEmpty();
}

QString caseKey(const QString& s) {
    return s.toCaseFolded();
}

} // namespace

struct IniSnapshot::Impl {
    struct Entry {
        QString key; // case-folded
        QString value;
    };
    // Folded section name -> its entries [begin, end); the first occurrence of a section wins, and
    // within a section the first occurrence of a key (lookups scan from the front).
    QHash<QString, std::pair<qsizetype, qsizetype>> sections;
    QList<Entry> entries;
};

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

// Works on the bytes of each line and decodes only the names and values it keeps: a stat.ini of
// years of daily sections is read once per page build.
IniSnapshot IniSnapshot::parse(const QByteArray& input) {
    auto impl = std::make_shared<Impl>();
    Decoder dec;
    QByteArrayView bytes(input);
    if (bytes.startsWith(kUtf8Bom)) {
        dec.utf8 = true;
        bytes = bytes.sliced(kUtf8Bom.size());
    }
    impl->sections.reserve(bytes.size() / 64);
    impl->entries.reserve(bytes.size() / 8);
    std::pair<qsizetype, qsizetype>* current = nullptr;
    const char* const data = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype pos = 0;
    while (pos < n) {
        const char* nl = static_cast<const char*>(memchr(data + pos, '\n', size_t(n - pos)));
        const qsizetype lineEnd = nl ? nl - data : n;
        qsizetype b = pos;
        qsizetype e = lineEnd;
        pos = lineEnd + 1;
        while (b < e && isBlank(data[b]))
            ++b;
        while (e > b && isBlank(data[e - 1]))
            --e;
        if (b == e || data[b] == ';')
            continue;
        const QByteArrayView line(data + b, e - b);
        if (data[b] == '[') {
            const qsizetype close = line.indexOf(']');
            if (close > 0) {
                const QString name = caseKey(dec(line.sliced(1, close - 1)).trimmed());
                auto it = impl->sections.find(name);
                if (it != impl->sections.end()) {
                    current = nullptr; // a repeated section: its keys are not read
                } else {
                    const qsizetype at = impl->entries.size();
                    current = &*impl->sections.insert(name, {at, at});
                }
                continue;
            }
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        QString key = dec(line.first(eq)).trimmed();
        if (key.isEmpty())
            continue;
        impl->entries.append({caseKey(key), dec(line.sliced(eq + 1)).trimmed().left(kMaxValueLength)});
        current->second = impl->entries.size();
    }
    IniSnapshot s;
    s.m_impl = std::move(impl);
    return s;
}

IniSnapshot IniSnapshot::load(const QString& filePath) {
    QByteArray bytes;
    readWholeFile(filePath, bytes);
    return parse(bytes);
}

QString IniSnapshot::value(const QString& section, const QString& key, const QString& defaultValue) const {
    if (m_impl) {
        auto s = m_impl->sections.constFind(caseKey(section));
        if (s != m_impl->sections.cend()) {
            const QString k = caseKey(key);
            for (qsizetype i = s->first; i < s->second; ++i)
                if (m_impl->entries[i].key == k)
                    return m_impl->entries[i].value;
        }
    }
    return defaultValue.left(kMaxValueLength);
}

QString GetIniValue(const QString& filePath, const QString& section, const QString& key,
                    const QString& defaultValue) {
    return IniSnapshot::load(filePath).value(section, key, defaultValue);
}

namespace {

// The lines of a file being rewritten: views into its bytes, and the new lines kept alive beside them,
// so that a file of years of daily sections is not copied line by line.
struct EditLines {
    QList<QByteArrayView> lines;
    std::deque<QByteArray> added;

    QByteArrayView keep(QByteArray line) {
        added.push_back(std::move(line));
        return QByteArrayView(added.back());
    }
};

// Like splitLines, without copies.
QList<QByteArrayView> splitLineViews(QByteArrayView bytes) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', start);
        qsizetype end = nl < 0 ? bytes.size() : nl;
        qsizetype stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines.append(bytes.sliced(start, stop - start));
        if (nl < 0)
            break;
        start = nl + 1;
    }
    return lines;
}

// One key written into the lines of a file already in memory; see PutIniValue.
void putInLines(EditLines& edit, const Decoder& dec, const QString& section, const QString& key,
                const QString& value) {
    QList<QByteArrayView>& lines = edit.lines;
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray newLine = dec.encode(key + u'=' + clean);

    const QString wantedSection = caseKey(section);
    const QString wantedKey = caseKey(key);
    qsizetype sectionAt = -1;
    qsizetype lastEntry = -1; // last key line of the section, where a new key goes
    qsizetype keyAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Until the section is found only headers matter, and a line without "[" is none: a file
        // of years of daily sections is skipped without decoding every line.
        if (sectionAt < 0 && !lines[i].contains('['))
            continue;
        const QString line = dec(lines[i]);
        const QString name = sectionName(line);
        if (!name.isNull()) {
            if (sectionAt >= 0)
                break; // the end of our section
            if (caseKey(name) == wantedSection) {
                sectionAt = i;
                lastEntry = i;
            }
            continue;
        }
        if (sectionAt < 0 || isComment(line))
            continue;
        lastEntry = i;
        QString k, v;
        if (splitKeyValue(line, k, v) && caseKey(k) == wantedKey) {
            keyAt = i;
            break;
        }
    }

    if (keyAt >= 0) {
        lines[keyAt] = edit.keep(newLine);
    } else if (sectionAt >= 0) {
        lines.insert(lastEntry + 1, edit.keep(newLine));
    } else {
        lines.append(edit.keep(dec.encode(u'[' + section + u']')));
        lines.append(edit.keep(newLine));
    }
}

} // namespace

bool PutIniValues(const QString& filePath, const QString& section,
                  const QList<std::pair<QString, QString>>& keysAndValues) {
    QByteArray bytes;
    // A file that is there but cannot be read (another user's, an I/O error) is left alone: the
    // replacement would hold only the keys written now and every other setting would be lost.
    if (!readWholeFile(filePath, bytes) && QFileInfo::exists(filePath))
        return false;
    Decoder dec;
    QByteArrayView body(bytes);
    if (body.startsWith(kUtf8Bom)) {
        dec.utf8 = true;
        body = body.sliced(kUtf8Bom.size());
    }
    EditLines edit;
    edit.lines = splitLineViews(body);
    for (const auto& [key, value] : keysAndValues)
        putInLines(edit, dec, section, key, value);

    QByteArray out;
    out.reserve(bytes.size() + edit.lines.size() + 64 * keysAndValues.size());
    if (dec.utf8)
        out.append(kUtf8Bom);
    for (QByteArrayView l : edit.lines)
        out.append(l).append("\r\n");
    return writeFileAtomically(filePath, out);
}

void PutIniValue(const QString& filePath, const QString& section, const QString& key, const QString& value) {
    PutIniValues(filePath, section, {{key, value}});
}
