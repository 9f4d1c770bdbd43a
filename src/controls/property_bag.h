// Reading the controls' persisted properties from a container's property bag: a value that is
// missing or cannot be read as its type yields nothing, so the control keeps what it had.
#pragma once

#include <QFont>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace propertybag {

std::optional<bool> readBool(const QVariantMap& bag, const QString& name);
std::optional<QFont> readFont(const QVariantMap& bag, const QString& name);
std::optional<QString> readText(const QVariantMap& bag, const QString& name);

} // namespace propertybag
