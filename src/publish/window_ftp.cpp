// The window's blocking FTP client over libcurl's easy interface: the login keeps its connection open
// on the handle, and every later operation of the instance reuses it.
#include "window_ftp.h"

#include <QFile>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>
#include <optional>

namespace {

// Every text ShowError writes to panel 1 starts with this prefix.
const QString kErrorPrefix = QStringLiteral("Ошибка FTP: ");
const QString kNoReply = QStringLiteral("сервер не ответил");
// Caps the listing buffer at 4 MiB. Once the cap would be passed, the write callback returns 0,
// libcurl aborts the transfer and perform fails.
constexpr qsizetype kListingCap = 4 * 1024 * 1024;

void ensureCurlGlobal() {
    // The static local makes curl_global_init run once per process, on the first FTP built. C++
    // runs the lambda only once even when threads race.
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

// The size field of one listing line: Unix style ("-rw-r--r-- 1 owner group SIZE month day time
// name") or the DOS style of IIS ("01-31-24  10:00AM  SIZE name", "<DIR>" for folders).
std::optional<qint64> sizeOfListingLine(const QString& line) {
    const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    // Unix style: the first field is a mode string of at least ten characters starting with a type
    // letter, and the size is the fifth field. For "-rw-r--r-- 1 owner group 1234 Jan 1 10:00
    // a.html" that is "1234".
    if (f.size() >= 5 && f[0].size() >= 10 && QStringLiteral("-dlcbps").contains(f[0][0])) {
        const qint64 size = f[4].toLongLong(&ok);
        if (ok)
            return size;
    }
    // DOS style: a date like "01-31-24" (eight characters, "-" third) comes first and the size is
    // the third field. For "01-31-24 10:00AM 5678 a.html" that is 5678.
    if (f.size() >= 4 && f[0].size() >= 8 && f[0][2] == u'-') {
        if (f[2] == u"<DIR>")
            return 0;
        const qint64 size = f[2].toLongLong(&ok);
        if (ok)
            return size;
    }
    return std::nullopt;
}

// The quoted directory of a "257" reply; a doubled quote stands for one.
QString quotedDirectory(const QString& reply) {
    if (!reply.startsWith(u"257"))
        return {};
    const qsizetype open = reply.indexOf(u'"');
    if (open < 0)
        return {};
    QString dir;
    // Scans from the first quote. For 257 "/a ""b""" is current, it returns /a "b". A quote that
    // is never closed gives an empty result.
    for (qsizetype i = open + 1; i < reply.size(); ++i) {
        if (reply[i] == u'"') {
            if (i + 1 < reply.size() && reply[i + 1] == u'"') {
                dir += u'"';
                ++i;
                continue;
            }
            return dir;
        }
        dir += reply[i];
    }
    return {};
}

// Folds "." and ".." and repeated slashes of an absolute path.
QString normalized(const QString& path) {
    QStringList out;
    // Empty segments are skipped, so "/a//b/./../c" gives "/a/c". A ".." at the root stays at the
    // root, and an empty path gives "/".
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out << part;
    }
    return u'/' + out.join(u'/');
}

bool hasLineBreak(const QString& s) {
    // A path with CR, LF or NUL is refused before anything is sent. An FTP command line ends at CR
    // LF, so such a path would split the command it is sent in.
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

} // namespace

// One request per operation. perform sets every option from these fields each time, so nothing
// from an earlier request carries into the next.
struct FTP::Request {
    QByteArray url;
    bool noBody = false;
    QFile* upload = nullptr;
    qint64 uploadSize = 0;
    bool createDirs = false;
    QByteArray customRequest;
    // Owned by the caller, which frees it after perform. perform clears the option again so the
    // handle never points at a freed list.
    curl_slist* postQuote = nullptr;
};

struct FTP::Callbacks {
    // CURLOPT_VERBOSE must be on for libcurl to call this. It must return 0.
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        // Only the server's replies are kept: what we send, the PASS line included, is never looked at.
        if (type == CURLINFO_HEADER_IN)
            static_cast<FTP*>(self)->noteReply(data, size);
        return 0;
    }
    static size_t read(char* buffer, size_t size, size_t count, void* file) {
        const qint64 n = static_cast<QFile*>(file)->read(buffer, qint64(size * count));
        // A read error aborts the upload. A read of 0 at end of file ends it normally.
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }
    static size_t write(char* data, size_t size, size_t count, void* self) {
        QByteArray& listing = static_cast<FTP*>(self)->m_listing;
        if (listing.size() + qsizetype(size * count) > kListingCap)
            return 0;
        listing.append(data, qsizetype(size * count));
        return size * count;
    }
    // Header data is dropped here. The replies are taken from the debug callback instead.
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
};

FTP::FTP(WindowModel& model, const FtpAccount& account, const FtpTimeouts& timeouts)
    : m_model(model), m_password(account.password) {
    ensureCurlGlobal();
    CURL* c = curl_easy_init();
    m_curl = c;
    // Without a handle the instance stays not logged in, and panel 1 shows the prefix with
    // "libcurl".
    if (!c) {
        m_lastFailure = QStringLiteral("libcurl");
        ShowError();
        return;
    }
    // The base URL is built through QUrl so the host and port are encoded as a URL needs.
    QUrl base;
    base.setScheme(QStringLiteral("ftp"));
    base.setHost(account.host);
    base.setPort(account.port);
    m_base = base.toEncoded();

    // libcurl needs this buffer to hold CURL_ERROR_SIZE (256) bytes for as long as the handle
    // lives. Keeping it a member makes that hold.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
#endif
    // Without a user no credentials are set, and libcurl logs in anonymously. The UTF-8 arrays are
    // temporaries, which works because libcurl copies string options.
    if (!account.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, account.user.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, account.password.toUtf8().constData());
    }
    // 0 would mean "no limit" (or curl's 300 s) to libcurl: every limit stays at least a second.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(std::max(1, timeouts.connectSeconds)));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, timeouts.responseSeconds)));
    // A transfer that moves less than 1 byte a second for lowSpeedSeconds is aborted.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(1, timeouts.lowSpeedSeconds)));
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Callbacks::debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Callbacks::discard);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Callbacks::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Callbacks::read);

    // A body-less request on the home folder logs in and leaves the connection open for the next
    // transfer on this handle.
    Request login;
    // The home URL with NOBODY only connects and logs in; no file is transferred.
    login.url = m_base + '/';
    login.noBody = true;
    if (!perform(login)) {
        ShowError();
        return;
    }
    char* entry = nullptr;
    // Only an absolute entry path is taken. Otherwise relative paths keep resolving against "/".
    if (curl_easy_getinfo(c, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && *entry == '/')
        m_workDir = normalized(QString::fromUtf8(entry));
    // Set only after a successful login. Every public operation returns its empty result while
    // this is false.
    m_bInitialize = true;
}

FTP::~FTP() {
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl)); // sends QUIT on a live connection
    m_curl = nullptr;
    m_bInitialize = false;
}

bool FTP::perform(const Request& r) {
    CURL* c = static_cast<CURL*>(m_curl);
    // Per-call state is cleared first, so ShowError after a failure reports this transfer only.
    m_lastReply.clear();
    m_lastFailure.clear();
    m_listing.clear();
    m_errorBuffer[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, r.url.constData());
    curl_easy_setopt(c, CURLOPT_NOBODY, r.noBody ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, r.upload ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_READDATA, r.upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(r.upload ? r.uploadSize : -1));
    // CREATE_DIR_RETRY makes libcurl send MKD for each missing folder and retry the CWD when the
    // MKD fails.
    curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS,
                     long(r.createDirs ? CURLFTP_CREATE_DIR_RETRY : CURLFTP_CREATE_DIR_NONE));
    // A null pointer restores the default command, so an earlier LIST does not stick to a later
    // request.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST,
                     r.customRequest.isEmpty() ? nullptr : r.customRequest.constData());
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, r.postQuote);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
    if (rc == CURLE_OK)
        return true;
    // The error buffer is preferred because it is more specific than curl_easy_strerror. It is
    // trimmed to drop a trailing line end.
    m_lastFailure = QString::fromUtf8(*m_errorBuffer ? m_errorBuffer : curl_easy_strerror(rc)).trimmed();
    return false;
}

void FTP::noteReply(const char* data, size_t size) {
    const QString text = QString::fromUtf8(data, qsizetype(size));
    // A chunk may hold several lines. Only the last non-empty one is kept, so after a refused STOR
    // this holds that 553 or 550 line.
    for (const QString& line : text.split(u'\n')) {
        const QString l = line.trimmed();
        if (!l.isEmpty())
            m_lastReply = l;
    }
}

QString FTP::scrubbed(QString text) const {
    if (!m_password.isEmpty())
        text.replace(m_password, QStringLiteral("***"));
    return text;
}

QString FTP::absolutePath(const QString& path) const {
    // Relative paths hang under the working directory: "a.html" with "/www" gives "/www/a.html".
    // The result is not normalized here.
    if (path.startsWith(u'/'))
        return path;
    return m_workDir + (m_workDir.endsWith(u'/') ? QString() : QStringLiteral("/")) + path;
}

QByteArray FTP::urlFor(const QString& absolute, bool directory) const {
    // "%2F" makes the path absolute on the server, as the folder of the pages is; curl then walks
    // one CWD per folder, which is what lets it create the missing ones.
    QByteArray url = m_base + "/%2F";
    // Each segment is percent-encoded on its own. "/www/a b.html" gives base +
    // "/%2Fwww/a%20b.html", and "/" as a directory gives base + "/%2F/".
    const QStringList parts = absolute.mid(1).split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            url += '/';
        url += QUrl::toPercentEncoding(parts[i]);
    }
    if (directory && !url.endsWith('/'))
        url += '/';
    return url;
}

void FTP::ShowError() {
    QString text;
    // A 4xx or 5xx reply is shown alone. A client failure is shown with the last reply in
    // parentheses, and with neither the text is kNoReply. The text is scrubbed of the password
    // before it reaches the panel.
    const bool refused = m_lastReply.startsWith(u'4') || m_lastReply.startsWith(u'5');
    if (refused || (m_lastFailure.isEmpty() && !m_lastReply.isEmpty()))
        text = m_lastReply;
    else if (!m_lastFailure.isEmpty())
        text =
            m_lastReply.isEmpty() ? m_lastFailure : m_lastFailure + QStringLiteral(" (") + m_lastReply + u')';
    else
        text = kNoReply;
    m_model.setPanel(1, scrubbed(kErrorPrefix + text));
}

long FTP::PutRemoteFile(const QString& FLocal, const QString& FRemote) {
    // Without a session the result is 0 and panel 1 is left untouched.
    if (!m_bInitialize)
        return 0;
    long result = 0;
    QFile file(FLocal);
    const QString remote = absolutePath(FRemote);
    if (hasLineBreak(remote)) {
        m_lastReply.clear();
        m_lastFailure = QStringLiteral("недопустимое имя файла");
        ShowError();
        // Both early failures blank the last reply, so ShowError shows only the client's reason.
        result = 1;
    } else if (!file.open(QIODevice::ReadOnly)) {
        // A page that cannot be read fails like a refused transfer instead of ending the caller.
        m_lastReply.clear();
        m_lastFailure = QStringLiteral("нет файла ") + FLocal;
        ShowError();
        result = 1;
    } else {
        Request put;
        put.url = urlFor(remote, false);
        put.upload = &file;
        put.uploadSize = file.size();
        put.createDirs = true;
        if (!perform(put)) {
            ShowError();
            result = 1;
        } else {
            // The size check is a second request on the same connection. Result 2 returns before
            // the panel line, so panel 1 keeps its previous text or what RemoteSizeOf wrote.
            const long remoteSize = RemoteSizeOf(remote);
            if (qint64(remoteSize) != put.uploadSize)
                return 2;
        }
    }
    m_model.setPanel(1, result != 0 ? texts::fileNotSent : texts::sendDone);
    return result;
}

long FTP::RemoteSizeOf(const QString& FRemote) {
    if (!m_bInitialize)
        return 0;
    const QString remote = absolutePath(FRemote);
    Request list;
    // The path travels in the LIST command itself, so it must be absolute. The listing body fills
    // m_listing through the write callback.
    list.url = m_base + '/';
    list.customRequest = "LIST " + remote.toUtf8();
    // The short-circuit means a path with a line break is never sent.
    if (hasLineBreak(remote) || !perform(list)) {
        m_model.setPanel(1, QStringLiteral("Не найден файл"));
        return 0;
    }
    std::optional<qint64> last;
    bool any = false;
    for (const QByteArray& raw : m_listing.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // "total N" is the summary line of a Unix listing, not an entry.
        if (line.isEmpty() || line.startsWith(u"total "))
            continue;
        any = true;
        // Only the last entry counts. If that line parses in neither style, the result is 0.
        last = sizeOfListingLine(line);
    }
    if (!any) {
        m_model.setPanel(1, QStringLiteral("Директория пустая"));
        return 0;
    }
    return long(last.value_or(0));
}

QString FTP::GetRemoteDir() {
    if (!m_bInitialize)
        return {};
    Request pwd;
    // A body-less request on the directory URL walks there with CWD, then the post-quote sends
    // PWD. Its 257 reply becomes m_lastReply.
    pwd.url = urlFor(m_workDir, true);
    pwd.noBody = true;
    pwd.postQuote = curl_slist_append(nullptr, "PWD");
    const bool ok = perform(pwd);
    curl_slist_free_all(pwd.postQuote);
    if (!ok) {
        ShowError();
        return QStringLiteral("0");
    }
    const QString dir = quotedDirectory(m_lastReply);
    // A reply with no quoted directory falls back to the tracked working directory.
    m_curRemoteDir = dir.isEmpty() ? m_workDir : dir;
    return m_curRemoteDir;
}

void FTP::SetRemoteDir(const QString& RemoteDir) {
    if (!m_bInitialize)
        return;
    // The target is normalized first, so "../x" from "/www/a" becomes "/www/x" before it is sent.
    const QString target = normalized(absolutePath(RemoteDir));
    Request cwd;
    cwd.url = urlFor(target, true);
    cwd.noBody = true;
    // The walk by CWD succeeds only if every folder exists. On failure m_workDir is unchanged, and
    // m_curRemoteDir changes only in GetRemoteDir.
    if (hasLineBreak(target) || !perform(cwd)) {
        ShowError();
        return;
    }
    m_workDir = target;
}
