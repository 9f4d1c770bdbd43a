// washterm: the car wash terminal. Builds the terminal in its program folder, shows the window and
// runs start-up; a close request, from the window or a signal, runs the shutdown.
#include "base/program_folder.h"
#include "terminal/publishing_check.h"
#include "terminal/terminal.h"
#include "window/close_signals.h"
#include "window/command_line.h"
#include "window/form2.h"
#include "window/form_placement.h"
#include "window/platform_start.h"
#include "window/presenter.h"
#include "window/settings_window.h"
#include "window/single_instance.h"
#include "window/window_input.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {
// The process ends this long after a close request at the latest, whatever the FTP server does.
constexpr int kHardStopMs = Core::kShutdownPublishMs + 500;
} // namespace

int main(int argc, char* argv[]) {
    if (const auto exitCode = handleCommandLine(argc, argv))
        return *exitCode;
    // The check runs without a window and so without a display.
    if (const auto request = checkRequested(argc, argv)) {
        QCoreApplication app(argc, argv);
        if (const auto exitCode = refuseUnknownArguments(app))
            return *exitCode;
        QCoreApplication::setApplicationName(QStringLiteral("washterm"));
        PublishingCheck check(resolveProgramFolder(), request->sendTest, [](const QString& line) {
            const QByteArray bytes = (line + u'\n').toLocal8Bit();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fflush(stdout);
        });
        QObject::connect(&check, &PublishingCheck::finished, &app,
                         [](int code) { QCoreApplication::exit(code); });
        check.start();
        return QCoreApplication::exec();
    }
    // Without a display the arguments are still checked, on a platform that needs none: a wrong
    // argument says so before the missing display does.
    const bool noDisplay = !displayNamed(argc, argv);
    PlatformStart platformStart(argc, argv);
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "minimal");
    QApplication app(argc, argv);
    platformStart.done(!noDisplay);
    if (const auto exitCode = refuseUnknownArguments(app))
        return *exitCode;
    if (noDisplay) {
        std::fprintf(stderr, "%s\n", qPrintable(noDisplayText()));
        return 1;
    }
    setApplicationIdentity();
    loadQtTranslations();
    // The window goes at the close request; the program ends when the shutdown has finished.
    QApplication::setQuitOnLastWindowClosed(false);
    CloseSignals closeSignals;

    const QString folder = resolveProgramFolder();
    // One terminal per program folder: a second one would fight the first for the port and files.
    SingleInstance instance(folder);
    const SingleInstance::Outcome lock = instance.acquire();
    if (lock == SingleInstance::Outcome::HeldByOther) {
        const QString message = SingleInstance::alreadyRunningText(folder);
        std::fprintf(stderr, "washterm: %s\n", qPrintable(message));
        // On a platform without a screen nobody could close the box.
        const QString platform = QGuiApplication::platformName();
        if (platform != u"offscreen" && platform != u"minimal")
            QMessageBox::warning(nullptr, QStringLiteral("WashTerm"), message);
        return 1;
    }

    Terminal terminal(folder);
    if (instance.previousRunLeftLock())
        terminal.notePreviousRunUnclean();
    // A lock file that cannot even be opened must not stop the wash: the terminal runs without it.
    if (lock == SingleInstance::Outcome::Unavailable)
        terminal.core().errorLog.record(QStringLiteral("app"), QStringLiteral("SingleInstance"),
                                        QStringLiteral("Папка программы не заблокирована: ") +
                                            instance.problem());
    WindowModel model;
    Form2 form(model);
    Presenter presenter(terminal, model);
    FormPlacement placement(form);
    connectWindowInput(form, presenter);
    SettingsLauncher settingsLauncher(terminal, form);
    QObject::connect(&terminal, &Terminal::finished, &app, &QApplication::quit);

    bool unloading = false;
    const auto unload = [&] {
        if (unloading)
            return;
        unloading = true;
        // Gone from the screen at once; the last publish runs on behind it, for a bounded time.
        form.hide();
        QTimer::singleShot(kHardStopMs, &app, &QApplication::quit);
        terminal.queryUnload(placement);
    };
    form.setQueryUnloadHook(unload);
    terminal.core().errorLog.setMessageBox(
        [&form](const QString& title, const QString& message) { form.showErrorMessage(title, message); });

    // A close request during start-up waits until start-up has ended.
    QObject::connect(&closeSignals, &CloseSignals::closeRequested, &form, [&] {
        if (terminal.isStarted())
            form.close();
    });
    QObject::connect(&terminal, &Terminal::started, &form, [&] {
        form.show();
        settingsLauncher.offerAtFirstStart();
        if (closeSignals.raised())
            QTimer::singleShot(0, &form, &QWidget::close);
    });
    terminal.load(placement);
    return QApplication::exec();
}
