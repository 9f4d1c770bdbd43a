// A file's bytes as a test reads them back: empty when it cannot be read.
#pragma once

#include "base/atomic_file.h"

#include <QByteArray>
#include <QString>

inline QByteArray fileBytes(const QString& path) {
    QByteArray bytes;
    readWholeFile(path, bytes);
    return bytes;
}
