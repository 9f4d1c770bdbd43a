// Fuzzes the FTP listing reader: a server's LIST reply is not ours to trust, so no line may crash
// it, and an entry it reads always has a name and a size of zero or more.
#include "publish/ftp_listing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<FtpListingEntry> entry = parseFtpListingLine(line)) {
        if (entry->name.isEmpty() || entry->size < 0)
            __builtin_trap();
    }
    return 0;
}
