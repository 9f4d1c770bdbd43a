// Starting on a window system, or saying in one line why there is none.
#include "window/platform_start.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QList>
#include <QLocale>
#include <QMessageLogContext>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNoDisplay = 1;

// A message Qt gave while the application object was made, kept to be passed on.
struct Held {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

QtMessageHandler g_previous = nullptr;
QList<Held>* g_held = nullptr;
// What to say when the platform cannot start.
QString* g_failure = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt's own lines say where it looked for plugins and how to debug them; the owner needs one.
        const QByteArray line = g_failure->toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        std::_Exit(kNoDisplay);
    }
    g_held->append({type, QByteArray(context.file), context.line, QByteArray(context.function),
                    QByteArray(context.category), text});
}

QString requestedPlatform(int argc, char* argv[]) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

} // namespace

bool displayNamed(int argc, char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    return !requestedPlatform(argc, argv).isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#endif
}

QString noDisplayText() {
    return QStringLiteral("washterm: no display: DISPLAY and WAYLAND_DISPLAY are not set; start it in the "
                          "desktop session, or with -platform offscreen to run without a window");
}

QString platformFailedText(const QString& platform) {
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY", qEnvironmentVariable("DISPLAY"));
    return QStringLiteral("washterm: no display: the window system \"%1\" cannot start%2")
        .arg(platform.isEmpty() ? QStringLiteral("default") : platform,
             display.isEmpty() ? QString() : QStringLiteral(" on display %1").arg(display));
}

PlatformStart::PlatformStart(int argc, char* argv[]) {
    g_held = new QList<Held>;
    // Made before a stand-in platform is chosen for a start without a display: that one failing is
    // still the missing display.
    g_failure = new QString(displayNamed(argc, argv) ? platformFailedText(requestedPlatform(argc, argv))
                                                     : noDisplayText());
    g_previous = qInstallMessageHandler(holdMessage);
}

PlatformStart::~PlatformStart() {
    done();
}

void PlatformStart::done(bool passOn) {
    if (!m_active)
        return;
    m_active = false;
    qInstallMessageHandler(g_previous);
    for (const Held& m : passOn ? std::as_const(*g_held) : QList<Held>()) {
        const QMessageLogContext context(m.file.isEmpty() ? nullptr : m.file.constData(), m.line,
                                         m.function.isEmpty() ? nullptr : m.function.constData(),
                                         m.category.isEmpty() ? nullptr : m.category.constData());
        qt_message_output(m.type, context, m.text);
    }
    delete g_held;
    g_held = nullptr;
    delete g_failure;
    g_failure = nullptr;
}

void setApplicationIdentity() {
    // No display name: the X11 and Windows platforms append it to every window title, and the
    // caption must read as the title and revision alone.
    QApplication::setApplicationName(QStringLiteral("washterm"));
    // Wayland finds the window's entry, and with it the name and icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("washterm"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/washterm-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

bool loadQtTranslations() {
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    return QCoreApplication::installTranslator(qt);
}
