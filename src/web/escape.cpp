// The escaping rules of the pages and the feed.
#include "web/escape.h"

#include <QUrl>
#include <algorithm>

namespace {

QString entities(const QString& text) {
    const auto plain = [](QChar c) {
        return c != u'&' && c != u'<' && c != u'>' && c != u'"' && c != u'\r' && c != u'\n';
    };
    if (std::all_of(text.cbegin(), text.cend(), plain))
        return text; // the common case: counts and dates, shared rather than copied
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\r':
        case u'\n':
            out += u' ';
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

namespace escape {

QString htmlText(const QString& text) {
    return entities(text);
}

QString htmlAttribute(const QString& value) {
    return entities(value);
}

QString urlPathSegment(const QString& segment) {
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

QByteArray jsonString(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    qsizetype run = 0; // start of the characters not yet written, which need no escape
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x20 && u != u'"' && u != u'\\' && u != u'<' && u != u'>' && u != u'&' && u != 0x2028 &&
            u != 0x2029)
            continue;
        out += text.sliced(run, i - run).toUtf8();
        run = i + 1;
        switch (u) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        }
    }
    // A stray surrogate half cannot be UTF-8; Qt's encoder writes "?" in its place.
    out += text.sliced(run).toUtf8();
    out += '"';
    return out;
}

} // namespace escape
