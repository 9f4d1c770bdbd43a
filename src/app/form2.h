// Form2: the operator's one window. It shows the window model (posts, totals, selectors, fields,
// status panels) and turns the operator's input into model writes and command signals.
#pragma once

#include "app/window_model.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QrWidget;
class Text2C;

class Form2 : public QWidget {
    Q_OBJECT
public:
    // How long the QR panel shows after its link was pressed.
    static constexpr int kQrShowMs = 10000;

    explicit Form2(WindowModel& model, QWidget* parent = nullptr);
    ~Form2() override;

    // The window's place and size in twips. As on the desktop the program came from, the size
    // counts the border and the caption: 8925 x 5070 holds the three columns and the status bar.
    QPoint positionTwips() const;
    void setPositionTwips(int left, int top);
    QSize screenSizeTwips() const;
    // The part of the screen under the window's corner that windows may take, on the desktop.
    QRect availableTwips() const;
    QSize sizeTwips() const;
    void setSizeTwips(int width, int height);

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

    // How a label keeps its text whole: at its designed size where that fits, else a few font steps
    // smaller, else cut with an ellipsis and the whole text in its tooltip.
    struct LabelFit {
        QString text;                      // the whole text
        qreal points = 9.75;               // as designed
        qreal minPoints = 0;               // the smallest step before the text is cut
        QWidget* rightNeighbour = nullptr; // an auto-sized label's room ends a blank before it
        QLabel* caption = nullptr;         // a value stands at least a blank after its caption
    };
    void setUpFitting();
    void setLabelText(QLabel* label, const QString& text);
    void fitLabel(QLabel* label);
    // Display fields: their font steps down for a value that does not fit at the designed size.
    void fitField(Text2C* field);
    void fitReplyFont();

    WindowModel& m_model;
    QTimer* m_qrTimer = nullptr; // hides the QR panel
    QHash<Ctl, Binding> m_controls;
    QHash<QLabel*, LabelFit> m_fits;
    // Display fields and their designed font size.
    QHash<Text2C*, qreal> m_fieldFits;
    std::function<void()> m_queryUnload;
    std::optional<QPoint> m_placedTwips;
    QWidget* m_stol1 = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_qrSource = nullptr;
    // Controls typed into since they last showed the model's text.
    QSet<Ctl> m_typed;
    QPointer<QWidget> m_focusBeforeQr;
    QrWidget* m_image1 = nullptr;
};
