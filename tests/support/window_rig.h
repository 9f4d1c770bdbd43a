// The real window over a real terminal, wired as the program wires them: a terminal in a temporary
// program folder (no serial port present, site "moscow-01" on wash.example.com), its presenter,
// Form2 placed by start-up and shown on the test's platform. Fresh per-user choices for each rig.
#pragma once

#include "base/mod_ini.h"
#include "window/form2.h"
#include "window/form_placement.h"
#include "window/presenter.h"
#include "window/window_input.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class WindowRig {
public:
    WindowRig() {
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Wash_KML9"),
                  QStringLiteral("Wash_KML9"))
            .clear();
        for (int n = com::kFirst; n <= com::kLast; ++n)
            ini(QStringLiteral("PORTS"), com::name(n), m_dir.filePath(QStringLiteral("absent%1").arg(n)));
        ini(QStringLiteral("SERVER"), QStringLiteral("Name"), QStringLiteral("wash.example.com"));
        ini(QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("moscow-01"));
    }

    void ini(const QString& section, const QString& key, const QString& value) {
        PutIniValue(configPath(), section, key, value);
        if (terminal)
            terminal->settings().reload();
    }
    QString configPath() const { return m_dir.filePath(QStringLiteral("config.ini")); }

    // Start-up to its end, then the window shows (as the program does).
    bool start() {
        terminal = std::make_unique<Terminal>(m_dir.path());
        model = std::make_unique<WindowModel>();
        form = std::make_unique<Form2>(*model);
        presenter = std::make_unique<Presenter>(*terminal, *model);
        connectWindowInput(*form, *presenter);
        placement = std::make_unique<FormPlacement>(*form);
        QSignalSpy started(terminal.get(), &Terminal::started);
        terminal->load(*placement);
        if (!started.wait(3000))
            return false;
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }

    ~WindowRig() {
        form.reset(); // before the presenter its signals reach
        presenter.reset();
        model.reset();
        placement.reset();
        terminal.reset();
    }

    WashState& state() { return terminal->state(); }
    template <typename T = QWidget> T* find(const QString& name) const { return form->findChild<T*>(name); }

    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<WindowModel> model;
    std::unique_ptr<Form2> form;
    std::unique_ptr<Presenter> presenter;
    std::unique_ptr<FormPlacement> placement;

private:
    QTemporaryDir m_dir;
};
