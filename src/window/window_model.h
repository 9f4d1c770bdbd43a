// What the window's controls show, kept apart from the widgets: status panels, captions, field texts,
// enabled states and the selectors' lists. The presenter fills it from the terminal's state; Form2
// shows it and reports the operator's input through it.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// Names a control of the main window: its kind and, for control arrays, its index.
struct Ctl {
    enum Kind : quint8 {
        Panel,        // status panels 1..5
        Posts,        // posts(0..5): car counts
        LabS,         // Lab_s(n)
        TtDd,         // tt_dd(0..24)
        Dannies,      // dannies(0..2)
        Command,      // Command1..Command5
        ButSam,       // ButSam1 (RE-SCAN), ButSam2 (connect)
        Combo,        // Combo2..Combo5
        ComName,      // hidden field with the saved port
        TxtInput,     // last frame sent
        Text1,        // last reply
        Text2,        // site identifier
        Text3,        // period report text
        TxtNameAdres, // the site's name line
        LblName,      // page link
        Label2,       // download link under the QR code
        Picture1,     // QR panel
        List2,        // the day list
    };
    Kind kind;
    int index = 0;

    static constexpr Ctl panel(int n) { return {Panel, n}; }
    static constexpr Ctl posts(int i) { return {Posts, i}; }
    static constexpr Ctl labS(int i) { return {LabS, i}; }
    static constexpr Ctl ttDd(int i) { return {TtDd, i}; }
    static constexpr Ctl dannies(int i) { return {Dannies, i}; }
    static constexpr Ctl command(int n) { return {Command, n}; }
    static constexpr Ctl butSam(int n) { return {ButSam, n}; }
    static constexpr Ctl combo(int n) { return {Combo, n}; }
    static constexpr Ctl comName() { return {ComName, 0}; }
    static constexpr Ctl txtInput() { return {TxtInput, 0}; }
    static constexpr Ctl text1() { return {Text1, 0}; }
    static constexpr Ctl text2() { return {Text2, 0}; }
    static constexpr Ctl text3() { return {Text3, 0}; }
    static constexpr Ctl txtNameAdres() { return {TxtNameAdres, 0}; }
    static constexpr Ctl lblName() { return {LblName, 0}; }
    static constexpr Ctl label2() { return {Label2, 0}; }
    static constexpr Ctl picture1() { return {Picture1, 0}; }
    static constexpr Ctl list2() { return {List2, 0}; }

    friend constexpr bool operator==(Ctl a, Ctl b) { return a.kind == b.kind && a.index == b.index; }
};
inline size_t qHash(Ctl c, size_t seed = 0) {
    return qHashMulti(seed, int(c.kind), c.index);
}
Q_DECLARE_METATYPE(Ctl)

class WindowModel : public QObject {
    Q_OBJECT
public:
    explicit WindowModel(QObject* parent = nullptr);

    // Texts and captions.
    QString text(Ctl c) const { return m_text.value(c); }
    void setText(Ctl c, const QString& value);

    bool enabled(Ctl c) const { return !m_disabled.contains(c); }
    void setEnabled(Ctl c, bool on);

    bool visible(Ctl c) const { return !m_hidden.contains(c); }
    void setVisible(Ctl c, bool on);

    // A field whose text is refused shows a mark.
    bool marked(Ctl c) const { return m_marked.contains(c); }
    void setMarked(Ctl c, bool on);

    // A short note on the control (its tooltip); empty for none.
    QString hint(Ctl c) const { return m_hint.value(c); }
    void setHint(Ctl c, const QString& value);

    // Lists of the selectors and of List2.
    QStringList items(Ctl c) const { return m_items.value(c); }
    int listCount(Ctl c) const { return int(m_items.value(c).size()); }
    void addItem(Ctl c, const QString& item);
    void clearItems(Ctl c); // the text stays, the selection becomes -1
    void setItems(Ctl c, const QStringList& items);
    int listIndex(Ctl c) const { return m_listIndex.value(c, -1); }
    // Selects an entry (the text follows); an index outside the list is ignored.
    void setListIndex(Ctl c, int index);

    // Convenience for the status panels, numbered 1 to 5.
    QString panel(int n) const { return text(Ctl::panel(n)); }
    void setPanel(int n, const QString& value) { setText(Ctl::panel(n), value); }

Q_SIGNALS:
    // Anything about the control changed: text, enabled state, visibility, list or selection.
    void changed(Ctl c);

private:
    QHash<Ctl, QString> m_text;
    QHash<Ctl, QString> m_hint;
    QHash<Ctl, QStringList> m_items;
    QHash<Ctl, int> m_listIndex;
    QSet<Ctl> m_disabled;
    QSet<Ctl> m_hidden;
    QSet<Ctl> m_marked;
};
