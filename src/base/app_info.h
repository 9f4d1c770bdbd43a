// The program's title and version, as the caption, status panel 5 and the error log show them. The
// version comes from the build (the project's version), so it is written in one place only.
#pragma once

#include <QString>

inline const QString kAppTitle = QStringLiteral("WashTerm");
inline const QString kAppVersion = QStringLiteral(WASHTERM_VERSION);
// The main window's size in twips, border and caption included: the start-up sets it, and the window
// lays its three columns and the status bar out in it.
inline constexpr int kWindowWidthTwips = 8925;
inline constexpr int kWindowHeightTwips = 5070;
// The caption and status panel 5: the title followed by the revision (major.minor).
inline QString appCaption() {
    return kAppTitle + u' ' + QString::number(WASHTERM_VERSION_MAJOR) + u'.' +
           QString::number(WASHTERM_VERSION_MINOR);
}
