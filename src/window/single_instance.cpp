// The program folder's lock. The system holds it for the process (flock on Unix, LockFileEx on
// Windows) and drops it when the process ends, so a lock file left by a crash, a kill or a power cut,
// an empty or garbled one, or one written on another host never blocks a start: it only tells that
// the run before did not end cleanly.
#include "window/single_instance.h"

#include "base/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A holder that ends cleanly may remove the file between our open and our lock; the next attempt
// opens the path afresh. A handful is plenty: each retry needs another terminal to end meanwhile.
constexpr int kAttempts = 8;

QByteArray holderText() {
    return QByteArray::number(QCoreApplication::applicationPid()) + "\nwashterm\n" +
           QSysInfo::machineHostName().toUtf8() + '\n';
}
} // namespace

SingleInstance::SingleInstance(const QString& programFolder)
    : m_path(inFolder(programFolder, QStringLiteral("washterm.lock"))) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::alreadyRunningText(const QString& programFolder) {
    return QStringLiteral("Терминал уже запущен в папке %1. Второй экземпляр не запускается.")
        .arg(programFolder);
}

#ifndef Q_OS_WIN

namespace {
QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace

SingleInstance::Outcome SingleInstance::acquire() {
    const QByteArray native = QFile::encodeName(m_path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool created = true;
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            // Another user's file is still lockable for reading; flock needs no write access.
            if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
                fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd < 0) {
            if (errno == ENOENT || errno == EINTR)
                continue; // removed by a holder that ended just now
            m_problem = m_path + QStringLiteral(": ") + systemText(errno);
            return Outcome::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Outcome::HeldByOther;
            if (error == EINTR)
                continue;
            // A file system that keeps no locks (ENOLCK): the wash goes on without one.
            m_problem = m_path + QStringLiteral(": ") + systemText(error);
            return Outcome::Unavailable;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::stat(native.constData(), &named) != 0 || !sameFile(held, named)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_leftBefore = !created;
        writeHolder();
        return Outcome::Acquired;
    }
    m_problem = m_path + QStringLiteral(": removed and made again while it was being locked");
    return Outcome::Unavailable;
}

void SingleInstance::writeHolder() {
    // Best effort: the lock holds whatever the file says, even when it cannot be written.
    const QByteArray text = holderText();
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, text.constData(), size_t(text.size()), 0);
}

void SingleInstance::release() {
    if (m_fd < 0)
        return;
    // Removed while still held, and only when the name is still this lock's: a file that somebody
    // deleted by hand and another terminal made anew is that terminal's.
    const QByteArray native = QFile::encodeName(m_path);
    struct stat held {};
    struct stat named {};
    if (::fstat(m_fd, &held) == 0 && ::stat(native.constData(), &named) == 0 && sameFile(held, named))
        ::unlink(native.constData());
    ::close(m_fd);
    m_fd = -1;
}

#else // Q_OS_WIN

namespace {
// The locked byte lies far beyond the text, so the holder's text stays readable to people: Windows'
// byte-range locks are mandatory.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

QString systemText(DWORD error) {
    return QStringLiteral("error %1").arg(error);
}

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}
} // namespace

SingleInstance::Outcome SingleInstance::acquire() {
    const std::wstring native = QDir::toNativeSeparators(m_path).toStdWString();
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, share, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED)
                continue; // removed (or pending removal) by a holder that ended just now
            m_problem = m_path + QStringLiteral(": ") + systemText(error);
            return Outcome::Unavailable;
        }
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD error = GetLastError();
            CloseHandle(h);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
                return Outcome::HeldByOther;
            m_problem = m_path + QStringLiteral(": ") + systemText(error);
            return Outcome::Unavailable;
        }
        HANDLE named =
            CreateFileW(native.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool same = named != INVALID_HANDLE_VALUE && sameFile(h, named);
        if (named != INVALID_HANDLE_VALUE)
            CloseHandle(named);
        if (!same) {
            CloseHandle(h);
            continue;
        }
        m_handle = h;
        m_leftBefore = !created;
        writeHolder();
        return Outcome::Acquired;
    }
    m_problem = m_path + QStringLiteral(": removed and made again while it was being locked");
    return Outcome::Unavailable;
}

void SingleInstance::writeHolder() {
    const QByteArray text = holderText();
    HANDLE h = static_cast<HANDLE>(m_handle);
    DWORD written = 0;
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h))
        WriteFile(h, text.constData(), DWORD(text.size()), &written, nullptr);
}

void SingleInstance::release() {
    if (!m_handle)
        return;
    // Marked for removal while still held, so the name goes with this lock and never with the lock
    // of a terminal that starts just after; an open of a file marked so fails, and is tried again.
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(static_cast<HANDLE>(m_handle), FileDispositionInfo, &remove, sizeof remove);
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

#endif
