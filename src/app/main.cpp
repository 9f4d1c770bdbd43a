// washterm: the car wash terminal. Builds the terminal in its program folder, shows the window and
// runs start-up; a close request, from the window or a signal, runs the shutdown.
#include "close_signals.h"
#include "command_line.h"
#include "error_log.h"
#include "form2.h"
#include "program_folder.h"
#include "terminal.h"

#include <QApplication>
#include <QTimer>

namespace {
class FormPlacement : public WindowPlacement {
public:
    explicit FormPlacement(Form2& form) : m_form(form) {}
    QPoint positionTwips() const override { return m_form.positionTwips(); }
    void setPositionTwips(int left, int top) override { m_form.setPositionTwips(left, top); }
    QSize screenSizeTwips() const override { return m_form.screenSizeTwips(); }
    void setSizeTwips(int width, int height) override { m_form.setSizeTwips(width, height); }

private:
    Form2& m_form;
};
} // namespace

int main(int argc, char* argv[]) {
    if (const auto exitCode = handleCommandLine(argc, argv))
        return *exitCode;
    QApplication app(argc, argv);
    if (const auto exitCode = refuseUnknownArguments(app))
        return *exitCode;
    QApplication::setApplicationName(QStringLiteral("washterm"));
    // No display name: the X11 and Windows platforms append it to every window title, and the
    // caption must read as the title and revision alone.
    CloseSignals closeSignals;

    Terminal terminal(resolveProgramFolder());
    Form2 form(terminal.model(), terminal.timers());
    FormPlacement placement(form);

    QObject::connect(&form, &Form2::commandClicked, &terminal, &Terminal::commandClicked);
    QObject::connect(&form, &Form2::butSam1Clicked, &terminal, &Terminal::butSam1Clicked);
    QObject::connect(&form, &Form2::butSam2Clicked, &terminal, &Terminal::butSam2Clicked);
    QObject::connect(&form, &Form2::sendsFtpClicked, &terminal, &Terminal::sendsFtpClicked);

    bool unloaded = false;
    form.setQueryUnloadHook([&] {
        if (unloaded)
            return;
        unloaded = true;
        terminal.queryUnload(placement);
        // Nothing runs after the window is unloaded: the program ends at once.
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    // Start-up waits a moment for window events, so a signal can be seen in the middle of it. Such
    // a close request is held until start-up has ended: a shutdown run inside the load would be
    // followed by the rest of the start-up and a window that no longer closes.
    bool loading = true;
    bool closeHeld = false;
    QObject::connect(&closeSignals, &CloseSignals::closeRequested, &form, [&] {
        if (loading)
            closeHeld = true;
        else
            form.close();
    });
    terminal.errorLog().setMessageBox(
        [&form](const QString& title, const QString& message) { form.showErrorMessage(title, message); });

    terminal.load(placement);
    loading = false;
    form.show();
    if (closeHeld)
        QTimer::singleShot(0, &form, &QWidget::close);
    return QApplication::exec();
}
