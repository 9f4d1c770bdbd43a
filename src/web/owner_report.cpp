// The owner's report page.
#include "web/owner_report.h"

#include "base/host_name.h"
#include "web/escape.h"

namespace owner_report {

QString address(const QString& serverName, const QString& site) {
    const QString name = serverName.trimmed();
    if (!isValidServerName(name) || site.isEmpty())
        return QString();
    return QStringLiteral("http://") + name + QStringLiteral("/wash/") + escape::urlPathSegment(site) + u'/' +
           file;
}

} // namespace owner_report
