// How a value is written into what the terminal publishes: one rule for each place a value can stand
// in a page or in wash.json. A value (a typed name, a hand-edited setting, a file name in LOG, a line
// of stat.ini) goes through the rule of its place and nothing else, so none of them can become markup,
// script or another address.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace escape {

// Text between tags: "&", "<", ">" and '"' become entities, and a line break becomes a blank so that
// every page keeps its fixed number of lines. Characters Windows-1251 cannot hold are left to the page
// encoder, which writes numeric references.
QString htmlText(const QString& text);

// The value of an attribute written between double quotation marks (every attribute that carries a
// value is): the same entities as text, so that neither '"' nor "&" can end or bend it.
QString htmlAttribute(const QString& value);

// One segment of an address's path (the site's folder under /wash/): every byte of its UTF-8 other
// than ASCII letters, digits, "-", ".", "_" and "~" is percent-encoded, so it can neither leave its
// segment ("/", "?", "#") nor its attribute; a valid site identifier is written as it is.
QString urlPathSegment(const QString& segment);

// A JSON string with its quotation marks, UTF-8: '"', "\" and control characters escaped as JSON
// requires, U+2028 and U+2029 as older JavaScript requires, and "<", ">" and "&" as \u escapes so that
// the document stays plain text even where a careless server or reader takes it for HTML.
QByteArray jsonString(QStringView text);

} // namespace escape
