// InCombo: the window's selector. A borderless text field and a small arrow button in a thin
// frame, backed by a hidden list that drops down under the control. The text and the selection
// are independent: typing changes only the text, Clear empties only the list.
//
// The list opens on a press of the arrow, a click in the field, or Alt+Down / F4 in the field, and
// stays open until a choice, Esc, or a click outside it (a second click on the control only closes
// it). Whichever way it closes, the field is enabled again and has the keyboard, its text
// selected, so typed digits replace the value shown. The control passes its focus to the field.
#pragma once

#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QLineEdit;

namespace incombo_detail {
class ArrowButton;
}

class InCombo : public QWidget {
    Q_OBJECT
public:
    explicit InCombo(QWidget* parent = nullptr);

    // The control's whole designed interface (its properties, methods, events and stored
    // properties) stays, also where the window does not call it (setText, setList, itemData, the
    // fonts, removeItem, clear, refresh, Change, Click, the stored properties): the control is made
    // to that contract as a part of its own, and its tests hold it there.

    // Text: writing it sets the text and raises Click, even when the text does not change.
    QString text() const;
    void setText(const QString& text);

    // ListIndex: -1 when nothing is selected. A new selection sets the text and raises Click;
    // an index outside the list is ignored.
    int listIndex() const;
    void setListIndex(int index);

    int listCount() const;
    QString list(int index) const;
    void setList(int index, const QString& text);
    // Nothing sets the entries' data numbers, so they read 0.
    int itemData(int index) const;

    // Font: the font of the text field; the list keeps its own.
    QFont textFont() const;
    void setTextFont(const QFont& font);

    void addItem(const QString& item, int index = -1);
    void removeItem(int index);
    // Removes every entry; the text stays.
    void clear();
    void refresh();

    // For a view that mirrors a model: the same changes without Click or propertyChanged.
    void setTextSilently(const QString& text);
    void setListIndexSilently(int index);
    void setItems(const QStringList& items);

    // Persisted properties "Enabled", "Font" and "Text". A missing or unreadable value keeps what
    // the control had.
    void readProperties(const QVariantMap& bag);
    QVariantMap writeProperties() const;

    // Places the control in its container by twips, with its size rules applied: at least 500
    // wide, always 360 high.
    void placeTwips(int left, int top, int width, int height);
    int widthTwips() const;

    // Whether the list is dropped down, and whether the arrow shows its under-the-mouse picture.
    bool isListShown() const;
    bool isArrowHot() const;
    // The arrow button's two 15 x 17 pixel pictures, at the given scale.
    static QPixmap arrowPicture(bool hot, qreal scale = 1.0);

Q_SIGNALS:
    // The list's edit text changed; a selection-only list never reports that.
    void Change();
    // An entry was selected (by the operator or by writing ListIndex), or Text was written.
    void Click();
    // The operator chose an entry from the list (raised just before its Click).
    void itemChosen(int index);
    // The operator typed in the text field (no Click or Change is raised for that).
    void textEdited(const QString& text);
    // The operator pressed Enter in the text field: the window may take the typed value.
    void textCommitted(const QString& text);
    // Enabled, Font, Text, List or ListIndex was written.
    void propertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutParts();
    bool showList();
    void listClosed();
    void selectWhenFocused();
    bool popupEvent(QEvent* event);
    bool textEvent(QEvent* event);
    void choose(int index);
    void surfaceHover();

    QLineEdit* m_text1 = nullptr;
    incombo_detail::ArrowButton* m_pic2 = nullptr;
    QComboBox* m_combo1 = nullptr;
    // The window that holds the dropped-down list.
    QWidget* m_popup = nullptr;
    int m_widthTwips = 500;
    // A left press in the field that its release may turn into a click.
    bool m_textPressed = false;
    // The list was opened by the arrow's press, whose release is still to come.
    bool m_awaitOpeningRelease = false;
    // The list closed while its window held the keyboard: select the value when the field gets it.
    bool m_selectOnFocus = false;
};
