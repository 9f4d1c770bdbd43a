// Lenient typed reads from a property bag.
#include "controls/property_bag.h"

namespace propertybag {

std::optional<bool> readBool(const QVariantMap& bag, const QString& name) {
    const QVariant v = bag.value(name);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        // Any nonzero integer is true, so 2 reads as true and 0 as false.
        return v.toLongLong() != 0;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // Trimmed and lower-cased, so " TRUE " reads as true, while a word such as "yes" gives
        // nothing.
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("-1") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    default:
        // A missing name gives an invalid QVariant, whose type lands here and yields nothing.
        return std::nullopt;
    }
}

std::optional<QFont> readFont(const QVariantMap& bag, const QString& name) {
    const QVariant v = bag.value(name);
    if (v.metaType().id() == QMetaType::QFont)
        return v.value<QFont>();
    if (v.metaType().id() == QMetaType::QString) {
        QFont font;
        // A string that fromString cannot parse falls through to nothing, so the caller keeps its
        // font.
        if (font.fromString(v.toString()))
            return font;
    }
    return std::nullopt;
}

std::optional<QString> readText(const QVariantMap& bag, const QString& name) {
    const QVariant v = bag.value(name);
    switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        // Numbers become their text, e.g. 2.5 gives "2.5"; a bool or unsigned value gives nothing.
        return v.toString();
    default:
        return std::nullopt;
    }
}

} // namespace propertybag
