// The wash as every part counts it and the web server holds it: its posts, and the folder under
// which a site's files are published.
#pragma once

#include <QString>

// The controller counts six wash posts; every record, page and feed has a place for each.
inline constexpr int kPosts = 6;

namespace wash_site {
// The folder of all sites on the web server.
inline const QString kRoot = QStringLiteral("/wash");
// A site's folder: "/wash/<site>"; without a site, the root itself.
inline QString folder(const QString& site) {
    return site.isEmpty() ? kRoot : kRoot + u'/' + site;
}
// A file of the site on the server: "/wash/<site>/<name>".
inline QString file(const QString& site, const QString& name) {
    return folder(site) + u'/' + name;
}
} // namespace wash_site
