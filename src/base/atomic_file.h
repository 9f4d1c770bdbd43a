// Whole-file replacement: a crash or power loss leaves either the old file or the new one.
#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path through a temporary file that replaces the target only once it is complete.
// Returns false (and leaves any existing file untouched) when the folder or the disk refuses.
bool writeFileAtomically(const QString& path, QByteArrayView bytes);

// Reads a whole file; an absent or unreadable file gives an empty array and false.
bool readWholeFile(const QString& path, QByteArray& out);
