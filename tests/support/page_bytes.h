// Bytes that stand in for a page in the publishing tests: a recognisable head and a given size.
#pragma once

#include <QByteArray>

inline QByteArray pageBytes(const char* name, int size) {
    QByteArray b = QByteArray("<html>") + name;
    while (b.size() < size)
        b += char('a' + b.size() % 26);
    return b.left(size);
}
