// Text2C: the window's value field. A single-line field in a thin frame of fixed height; the frame
// colour tells whether the field takes input, frame and text follow the activation of the window,
// and Esc empties the field. A text too long for the field shows whole in its tooltip.
#pragma once

#include <QColor>
#include <QVariantMap>
#include <QWidget>

class QFrame;
class QLineEdit;

class Text2C : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kFrameDark{98, 96, 97};
    static inline const QColor kFrameLight{192, 192, 192};

    explicit Text2C(QWidget* parent = nullptr);

    // The control's whole designed interface (its properties, Refresh, its events and stored
    // properties) stays, also where the window does not call it (setText, refresh, Click, DblClick,
    // the stored properties): the control is made to that contract as a part of its own, and its
    // tests hold it there.

    QString text() const;
    // Raises Change when the text changes.
    void setText(const QString& text);

    // Enabled: whether the field takes input. Every write recolours the frame, also a write that
    // leaves the state as it was.
    void setEnabled(bool on);

    // Read-only: the field shows its text, lets it be selected and copied, and keeps its colours,
    // but typing and Esc change nothing (no Change, and no KeyPress, since the field takes no key).
    // Not the same as disabled: the frame stays dark.
    void setReadOnly(bool on);
    bool isReadOnly() const;

    // Marked: the text is refused (the frame turns red until the mark is taken off).
    static inline const QColor kMarkColour{220, 0, 0};
    void setMarked(bool on);
    bool isMarked() const { return m_marked; }

    QFont font1() const;
    void setFont1(const QFont& font);

    void refresh();

    // For a view that mirrors a model: sets the text without Change or propertyChanged.
    void setTextSilently(const QString& text);

    // Persisted properties "Enabled", "Font1" and "Text". A missing or unreadable value keeps what
    // the field had.
    void readProperties(const QVariantMap& bag);
    QVariantMap writeProperties() const;

    // Places the field by twips: the width as given, the height always 315.
    void placeTwips(int left, int top, int width, int height);
    int widthTwips() const;

    QColor frameColor() const { return m_frame; }
    QColor textColor() const { return m_textColour; }

Q_SIGNALS:
    void Click();
    void Change();
    void DblClick();
    // A character key in the field. The handler may change or zero keyAscii; the field then takes
    // the key as left by the handler.
    void KeyPress(int& keyAscii);
    // Enabled, Font1 or Text was written.
    void propertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutParts();
    void enCombo();
    void setColours(const QColor& frame, const QColor& text);
    void raiseChange();
    bool keyPress(QKeyEvent* event);
    void updateToolTip();

    QLineEdit* m_bluText = nullptr;
    QFrame* m_picture1 = nullptr;
    QColor m_frame = kFrameDark;
    QColor m_textColour = Qt::black;
    int m_widthTwips = 1155;
    bool m_afterDoubleClick = false;
    bool m_marked = false;
};
