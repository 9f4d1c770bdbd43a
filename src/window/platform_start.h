// The window system at start: a start with no display, or one whose platform cannot start, ends with
// one line on standard error and status 1, never with Qt's abort; the application's name, desktop
// entry and icon, which the desktop shows beside the window.
#pragma once

#include <QString>

// Whether a window system is named: a platform chosen (-platform, QT_QPA_PLATFORM) or a desktop
// session's display (DISPLAY, WAYLAND_DISPLAY). Without one Qt would abort on Linux.
bool displayNamed(int argc, char* argv[]);

// The line said when no display is named.
QString noDisplayText();

// Spans the making of the application object: Qt's messages wait meanwhile, and a platform that
// cannot start (Qt's fatal message) ends the program with one line and status 1. At done() the
// waiting messages go on as usual, or are dropped when they concern a stand-in platform.
class PlatformStart {
public:
    // Made before a stand-in platform is chosen: the arguments and the environment as given.
    PlatformStart(int argc, char* argv[]);
    ~PlatformStart();
    PlatformStart(const PlatformStart&) = delete;
    PlatformStart& operator=(const PlatformStart&) = delete;
    void done(bool passOn = true);

private:
    bool m_active = true;
};

// The line said when the chosen platform cannot start.
QString platformFailedText(const QString& platform);

// The application's name, the desktop entry it belongs to and its icon.
void setApplicationIdentity();

// Qt's own translations into Russian (Debian's qt6-translations-l10n), so that Qt's dialogs and their
// standard buttons speak as the window does. False when they are not installed: Qt's English stays.
bool loadQtTranslations();
