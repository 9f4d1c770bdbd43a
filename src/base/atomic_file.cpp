// Whole-file replacement through QSaveFile, and whole appends.
#include "base/atomic_file.h"

#include <QFile>
#include <QSaveFile>

bool writeFileAtomically(const QString& path, QByteArrayView bytes) {
    QSaveFile file(path);
    // Unbuffered, so a short write (disk full, file size limit) is seen here: through Qt's buffer a
    // partial final write is lost and commit() still succeeds with a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool readWholeFile(const QString& path, QByteArray& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.clear();
        return false;
    }
    out = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool appendWhole(QFile& file, QByteArrayView bytes) {
    const qint64 before = file.size();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done == bytes.size())
        return true;
    // Shrinking needs no space, so it works on the full disk that refused the rest.
    if (file.size() != before)
        file.resize(before);
    return false;
}
