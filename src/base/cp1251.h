// The Windows-1251 code page: the one single-byte encoding of every text file the program keeps.
#pragma once

#include <QByteArray>
#include <QString>

namespace cp1251 {

// How a character outside Windows-1251 is written.
enum class Unmappable {
    Question,     // as "?", the way the platform writes plain text files
    HtmlReference // as an HTML numeric character reference, "&#8364;" style, for the web pages
};

QByteArray encode(QStringView text, Unmappable mode = Unmappable::Question);
QString decode(QByteArrayView bytes);

} // namespace cp1251
