// The owner's report page report.html: months and weeks at a glance, the posts, the busy hours and
// what the operator did, one self-contained file (UTF-8, inline CSS and SVG, no scripts), uploaded
// beside the pages.
#pragma once

#include <QString>

namespace owner_report {
inline const QString file = QStringLiteral("report.html");

// The page's public address, "http://<server>/wash/<site>/report.html", as the pages link their own;
// empty when the server name is no host name or there is no site.
QString address(const QString& serverName, const QString& site);
} // namespace owner_report
