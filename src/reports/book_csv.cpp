// The books' common form and reading.
#include "reports/book_csv.h"

#include "base/record_text.h"

#include <QFile>
#include <cmath>

namespace book_csv {

QByteArray number(double value) {
    // Only the decimal point of plainDecimal's text is changed: "12.5" becomes "12,5".
    return plainDecimal(value).replace('.', ',');
}

std::optional<double> readNumber(QByteArrayView field) {
    QByteArray t = field.trimmed().toByteArray();
    if (t.isEmpty() || t.size() > 40)
        return std::nullopt;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == ',' || c == '.' || c == '-'))
            return std::nullopt;
    t.replace(',', '.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::optional<qint64> readCount(QByteArrayView field) {
    const QByteArrayView t = field.trimmed();
    // At most 15 digits keeps n below 10^15, so n * 10 never overflows qint64. A sign is not
    // accepted.
    if (t.isEmpty() || t.size() > 15)
        return std::nullopt;
    qint64 n = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

QList<QList<QByteArray>> records(QByteArrayView text) {
    QList<QList<QByteArray>> out;
    qsizetype i = text.startsWith(kBom) ? kBom.size() : 0;
    const qsizetype n = text.size();
    QList<QByteArray> record;
    QByteArray field;
    bool quoted = false;
    bool fieldStart = true;
    // A line holding only ";" yields two empty fields, while an empty line yields no record.
    bool any = false; // the record has a character or a separator
    const auto endRecord = [&] {
        if (any) {
            record << field;
            out << record;
        }
        record.clear();
        field.clear();
        any = false;
        fieldStart = true;
    };
    while (i < n) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < n && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                field += c;
            }
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            endRecord();
            i += c == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        any = true;
        if (c == ';') {
            record << field;
            field.clear();
            fieldStart = true;
        } else if (c == '"' && fieldStart) {
            quoted = true;
            fieldStart = false;
        } else {
            field += c;
            fieldStart = false;
        }
        ++i;
    }
    endRecord();
    return out;
}

bool isBook(QByteArrayView bytes, QByteArrayView header) {
    // No bytes count as a book, because there is nothing to keep.
    if (bytes.isEmpty())
        return true;
    const QByteArrayView body = bytes.startsWith(kBom) ? bytes.sliced(kBom.size()) : bytes;
    if (!body.startsWith(header))
        return false;
    // The header must end at a line end or at the end of the bytes, so a longer first line with an
    // extra column is not this book.
    return body.size() == header.size() || body[header.size()] == '\r' || body[header.size()] == '\n';
}

bool setAside(const QString& path) {
    // Tries ".old", then ".old2" up to ".old999", and renames to the first name not yet taken. It
    // returns false when all are taken or the rename fails.
    for (int n = 1; n < 1000; ++n) {
        const QString aside = path + QStringLiteral(".old") + (n > 1 ? QString::number(n) : QString());
        if (!QFile::exists(aside))
            return QFile::rename(path, aside);
    }
    return false;
}

} // namespace book_csv
