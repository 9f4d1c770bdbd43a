// The program's title and version, as the caption, status panel 5 and the error log show them.
#pragma once

#include <QString>

inline const QString kAppTitle = QStringLiteral("WashTerm");
inline const QString kAppVersion = QStringLiteral("3.3.0");
// The caption and status panel 5: the title followed by the revision.
inline QString appCaption() {
    return kAppTitle + QStringLiteral(" 3.3");
}
