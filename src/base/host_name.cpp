// The server name's check, kept to the characters that need no escaping in any address or page.
#include "base/host_name.h"

namespace {

bool isLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHost(QStringView host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    qsizetype labelStart = 0;
    // The loop runs one step past the end so that i == size closes the last label like a dot
    // would. For "a.b", label "a" is checked at i = 1 and "b" at i = 3.
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != u'.') {
            if (!isLetterOrDigit(host[i]) && host[i] != u'-')
                return false;
            continue;
        }
        // Each dot, or the end, closes the label from labelStart to i. An empty label here rejects
        // a leading, trailing or doubled dot.
        const QStringView label = host.sliced(labelStart, i - labelStart);
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        labelStart = i + 1;
    }
    return true;
}

bool isPort(QStringView port) {
    // At most five digits keep n below 100000, so the int cannot overflow. "0" and "65536" then
    // fail the range test.
    if (port.isEmpty() || port.size() > 5)
        return false;
    int n = 0;
    for (const QChar c : port) {
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n >= 1 && n <= 65535;
}

} // namespace

bool isValidServerName(const QString& name) {
    const qsizetype colon = name.indexOf(u':');
    if (colon < 0)
        return isHost(name);
    // Only the first colon splits host from port, so a second colon lands in the port and fails
    // its digit check.
    return isHost(QStringView(name).first(colon)) && isPort(QStringView(name).sliced(colon + 1));
}

bool isValidHostName(const QString& name) {
    return isHost(name);
}
