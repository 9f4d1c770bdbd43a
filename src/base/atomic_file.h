// Whole-file replacement: a crash or power loss leaves either the old file or the new one. Whole
// appends: a full disk leaves a record file as it was, never with a piece of a line at its end.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Writes bytes to path through a temporary file that replaces the target only once it is complete.
// Returns false (and leaves any existing file untouched) when the folder or the disk refuses.
bool writeFileAtomically(const QString& path, QByteArrayView bytes);

// Reads a whole file; an absent or unreadable file gives an empty array and false.
bool readWholeFile(const QString& path, QByteArray& out);

// Appends bytes to the end of a file opened for appending (unbuffered, so that a short write is seen
// here) as one piece: when the disk takes only part of them (full, a file size limit), the file is cut
// back to the length it had, so a reader never finds half a line and the next line is not glued onto
// one. False when the bytes were not appended.
bool appendWhole(QFile& file, QByteArrayView bytes);
