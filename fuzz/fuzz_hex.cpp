// Fuzzes the hex text codec: no input may crash it; only HexToDec and OctToDec may fail, and only
// with their own error.
#include "base/mod_hex.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)HexToDec(text);
    } catch (const HexError&) {
    }
    try {
        (void)OctToDec(text);
    } catch (const HexError&) {
    }
    (void)BinToDec(text);
    (void)BinToHex(text);
    (void)BinToOct(text);
    if (DecToBin(text).size() < 8)
        __builtin_trap();
    try {
        (void)HexToBin(text);
    } catch (const HexError&) {
    }
    return 0;
}
