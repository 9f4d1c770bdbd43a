// Fuzzes the netrc reader and writer together on any text, as a hand-edited ~/.netrc may hold: a secret
// written for a key is what the reader then gives for that key, every other entry keeps its fields and
// its bytes, nothing but the one entry (and the line breaks that place it) changes, and writing the
// same secret again changes nothing.
#include "net/secrets.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// What the input came to, for the report of a fault.
struct Case {
    const QByteArray* text = nullptr;
    const QByteArray* written = nullptr;
    const SecretKey* key = nullptr;
    const QString* secret = nullptr;
} current;

[[noreturn]] void fault(const char* what) {
    fprintf(stderr, "netrc reader and writer disagree: %s\n", what);
    if (current.key)
        fprintf(
            stderr, "key: host [%s] login [%s] takes %d others %s\nsecret: [%s]\n",
            current.key->host.toUtf8().constData(), current.key->login.toUtf8().constData(),
            int(current.key->takesLogin),
            QString("[" + current.key->othersLogins.join(QStringLiteral("] [")) + "]").toUtf8().constData(),
            current.secret->toUtf8().constData());
    if (current.text)
        fprintf(stderr, "text:\n%s\n--\n",
                QString::fromUtf8(current.text->toPercentEncoding(" \n")).toUtf8().constData());
    if (current.written)
        fprintf(stderr, "written:\n%s\n--\n",
                QString::fromUtf8(current.written->toPercentEncoding(" \n")).toUtf8().constData());
    fflush(stderr);
    __builtin_trap();
}

// A value for the key: mostly one the text already holds (so that the key meets its entries), else
// any text, short and often made of the characters the format treats specially.
QString pick(FuzzedDataProvider& in, const QList<NetrcRecord>& records, bool machine) {
    const int how = in.ConsumeIntegralInRange(0, 3);
    if (how < 2 && !records.isEmpty()) {
        const NetrcRecord& r = records[in.ConsumeIntegralInRange<qsizetype>(0, records.size() - 1)];
        const QString v = machine ? r.machine : r.login;
        return how == 0 ? v : v.toUpper();
    }
    if (how == 2) {
        static const char* const special[] = {"",   "macdef", "machine", "default", "login", "password", "#",
                                              "\"", "\\",     " ",       "\n",      "a b",   "\r"};
        return QString::fromUtf8(special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)]);
    }
    return QString::fromUtf8(in.ConsumeRandomLengthString(12));
}

bool sameFields(const NetrcRecord& a, const NetrcRecord& b) {
    return a.isDefault == b.isDefault && a.machine == b.machine && a.login == b.login &&
           a.password == b.password && a.account == b.account && a.hasAccount == b.hasAccount;
}

QByteArray bytesOf(const QByteArray& text, const NetrcRecord& r) {
    return text.mid(r.start, r.end - r.start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int textSize = in.ConsumeIntegralInRange(0, 400);
    const std::string textBytes = in.ConsumeBytesAsString(size_t(textSize));
    const QByteArray text(textBytes.data(), qsizetype(textBytes.size()));
    const QList<NetrcRecord> before = netrcRecords(text);

    SecretKey key;
    key.host = pick(in, before, true);
    key.takesLogin = in.ConsumeBool();
    if (key.takesLogin) {
        for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n)
            key.othersLogins << pick(in, before, false);
    } else {
        key.login = pick(in, before, false);
    }
    const QString secret = QString::fromUtf8(in.ConsumeRandomLengthString(16));

    QByteArray written = text;
    current = {&text, &written, &key, &secret};
    const NetrcWrite result = netrcWithSecret(written, key, secret);
    if (result == NetrcWrite::Unwritable)
        fault("a secret made of whole characters refused");
    if (result == NetrcWrite::NeedsLogin) {
        if (written != text)
            fault("a refused write changed the text");
        if (netrcLookup(text, key) || !key.takesLogin || !key.othersLogins.contains(QString()))
            fault("a write refused for want of a login where one was there to take");
        return 0;
    }

    // Read back: the secret, under the key's login or the entry's own.
    const QList<NetrcRecord> after = netrcRecords(written);
    const std::optional<NetrcEntry> read = netrcLookup(written, key);
    if (!read || read->password != secret)
        fault("the secret written is not the one read back");
    if (!key.takesLogin && read->login != key.login)
        fault("the entry read back has another login");

    // Every other entry, in order, with its fields and bytes; one entry replaced or one added.
    const bool replaced = after.size() == before.size();
    if (!replaced && after.size() != before.size() + 1)
        fault("more than one entry added or removed");
    qsizetype changed = -1;
    for (qsizetype i = 0, j = 0; j < after.size(); ++j) {
        const bool same = i < before.size() && sameFields(before[i], after[j]) &&
                          bytesOf(text, before[i]) == bytesOf(written, after[j]);
        if (same) {
            ++i;
            continue;
        }
        if (changed >= 0)
            fault("another entry changed");
        changed = j;
        if (replaced)
            ++i;
    }
    if (changed < 0) {
        // The entry was rewritten as it was: the text must be too.
        if (written != text)
            fault("the text changed though no entry did");
    } else {
        const NetrcRecord& mine = after[changed];
        if (mine.isDefault || mine.password != secret)
            fault("the entry changed is not the one written");
        if (replaced) {
            // Every byte before and after the entry as it was.
            const NetrcRecord& old = before[changed];
            if (written.left(mine.start) != text.left(old.start) ||
                written.mid(mine.end) != text.mid(old.end))
                fault("bytes outside the rewritten entry changed");
        } else {
            // The text as it was, but for the new entry and at most three line breaks that place it
            // (one ending the last line, an empty one ending a macro, the entry's own).
            const QByteArray rest = written.left(mine.start) + written.mid(mine.end);
            qsizetype t = 0;
            int breaks = 0;
            for (const char c : rest) {
                if (t < text.size() && c == text[t])
                    ++t;
                else if (c == '\n' && ++breaks <= 3)
                    continue;
                else
                    fault("bytes outside the added entry changed");
            }
            if (t != text.size())
                fault("bytes of the text lost where an entry was added");
        }
    }

    // The same secret again: nothing to change.
    QByteArray again = written;
    if (netrcWithSecret(again, key, secret) != NetrcWrite::Written || again != written)
        fault("writing the same secret twice changed the text");
    return 0;
}
