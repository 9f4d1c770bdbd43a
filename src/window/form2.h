// Form2: the operator's one window. It shows the window model (posts, totals, selectors, fields,
// status panels) and turns the operator's input into model writes and command signals.
#pragma once

#include "window/window_model.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class FormFit;
class QLabel;
class QTimer;
class QrWidget;
class Text2C;

class Form2 : public QWidget {
    Q_OBJECT
public:
    // How long the QR panel shows after its link was pressed.
    static constexpr int kQrShowMs = 10000;
    // The object name of a control array's member: "posts_3".
    static QString arrayName(const char* name, int index);

    explicit Form2(WindowModel& model, QWidget* parent = nullptr);
    ~Form2() override;

    // Runs when the window is asked to close (the shutdown sequence); the close always goes on.
    void setQueryUnloadHook(std::function<void()> hook) { m_queryUnload = std::move(hook); }

    // Asks whether to reset the controller's counters; "Отмена" is the default. The answer comes
    // back when the operator has chosen.
    void confirmReset(std::function<void(bool)> answer);

    // The error log's message box: modal, with the error icon and an OK button.
    void showErrorMessage(const QString& title, const QString& message);

    // The widget that shows a control of the model, or nullptr.
    QWidget* control(Ctl c) const { return m_controls.value(c).widget; }

Q_SIGNALS:
    void commandClicked(int n);
    void butSam1Clicked();
    void butSam2Clicked();
    void sendsFtpClicked();
    // The operator asked for the settings window.
    void settingsRequested();
    // The operator typed into a field or a selector.
    void edited(Ctl c, const QString& text);
    // The operator chose a selector's entry (also the one already selected).
    void chosen(Ctl c, int index);
    // Esc in a selector's text.
    void cancelled(Ctl c);
    // The operator is done typing into a field or a selector: Enter, or the keyboard went elsewhere.
    // The text is the one typed; the view shows the model's text again from here on.
    void committed(Ctl c, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding {
        QWidget* widget = nullptr;
        bool text = true;     // the model holds its text (else the design text stays)
        bool visible = false; // the model decides whether it shows
    };

    void buildLeftColumn(QWidget* column);
    void buildMiddleColumn(QWidget* column);
    void buildRightColumn(QWidget* column);
    void buildHiddenPanels();
    void buildQrPanel();
    void buildStatusBar();
    void bind(Ctl c, QWidget* widget, bool text = true, bool visible = false);
    void showControl(Ctl c);
    void connectInput();
    void hideQrPanel();
    void showQrPanel(bool shown);
    void typed(Ctl c, const QString& text);
    void commit(Ctl c);
    void focusMoved(QWidget* from, QWidget* to);

    WindowModel& m_model;
    QTimer* m_qrTimer = nullptr; // hides the QR panel
    QHash<Ctl, Binding> m_controls;
    std::unique_ptr<FormFit> m_fit;
    std::function<void()> m_queryUnload;
    QWidget* m_stol1 = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_qrSource = nullptr;
    // Controls typed into since they last showed the model's text.
    QSet<Ctl> m_typed;
    QPointer<QWidget> m_focusBeforeQr;
    QrWidget* m_image1 = nullptr;
};
