// Fuzzes the INI reader with arbitrary bytes, as config.ini or stat.ini may hold after a crash of
// another program or a disk fault.
#include "base/mod_ini.h"

#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniSnapshot ini = IniSnapshot::parse(bytes);
    // Look up a few names that may or may not be there, including ones taken from the input.
    (void)ini.value(QStringLiteral("FORM"), QStringLiteral("Top"), QStringLiteral("1000"));
    const QString s = QString::fromLatin1(bytes.left(16));
    const QString v = ini.value(s, s, QString());
    if (v.size() > 1000)
        __builtin_trap();
    return 0;
}
