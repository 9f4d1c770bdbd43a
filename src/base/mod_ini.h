// ModINI: the INI file access of config.ini and stat.ini (Windows-1251, CR LF).
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <utility>

// The key's value, or defaultValue when the file, the section or the key is missing; a key present
// with nothing after "=" gives the empty text. Section and key names are compared without regard to
// case. At most 1000 characters are returned. Reading never creates the file.
QString GetIniValue(const QString& filePath, const QString& section, const QString& key,
                    const QString& defaultValue);

// Writes the value under the key, creating the file, section and key as needed and keeping every
// other line in its place. Carriage returns and line feeds in the value become spaces. The file is
// replaced atomically; a failed write is not reported.
void PutIniValue(const QString& filePath, const QString& section, const QString& key, const QString& value);

// Several keys of one section in one read and one replacement of the file, with the same result as
// PutIniValue called for each in turn (the statistics write six keys after every poll). False when
// the file could not be replaced (it then stays as it was).
bool PutIniValues(const QString& filePath, const QString& section,
                  const QList<std::pair<QString, QString>>& keysAndValues);

// The parsed content of one INI file, for callers that read many keys of one file at once
// (the statistics pages read every day's section).
class IniSnapshot {
public:
    static IniSnapshot load(const QString& filePath);
    static IniSnapshot parse(const QByteArray& bytes);
    // Same semantics as GetIniValue.
    QString value(const QString& section, const QString& key, const QString& defaultValue) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> m_impl;
};
