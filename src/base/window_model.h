// The window's live values, kept apart from any widget: status panels, captions, field texts,
// enabled states, the selectors' lists and the pending command. Every subsystem reads and writes
// them here; the window only shows them.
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

// The texts the link state and the publishing progress are told by.
namespace texts {
inline const QString connected = QStringLiteral("Конвертер подключен");
inline const QString disconnected = QStringLiteral("Конвертер отключен");
inline const QString connectCaption = QStringLiteral("ПОДКЛЮЧИТЬ");
inline const QString disconnectCaption = QStringLiteral("Отключить");
inline const QString waiting = QStringLiteral("Ожидание...");
inline const QString preparing = QStringLiteral("Подготовка к отправке...");
inline const QString sendingFile = QStringLiteral("Отправка файла...");
inline const QString sendDone = QStringLiteral("Отправка завершена");
inline const QString fileNotSent = QStringLiteral("Ошибка. Файл не передан");
inline const QString sendFailed = QStringLiteral("Ошибка отправки файлов...");
} // namespace texts

// Which command's reply is awaited.
enum class Pending : int { None = 0, Poll = 1, Reset = 2, Clock = 3, Timers = 4 };

class WindowModel : public QObject {
    Q_OBJECT
public:
    explicit WindowModel(QObject* parent = nullptr);

    // Texts and captions. Writing a selector's text raises its Click, even when the text is unchanged.
    QString text(Ctl c) const { return m_text.value(c); }
    void setText(Ctl c, const QString& value);
    // A text typed by the operator: changes the value without the Click a program write raises.
    void setTextTyped(Ctl c, const QString& value);

    bool enabled(Ctl c) const { return !m_disabled.contains(c); }
    void setEnabled(Ctl c, bool on);

    bool visible(Ctl c) const { return !m_hidden.contains(c); }
    void setVisible(Ctl c, bool on);

    // Lists of the selectors and of List2.
    QStringList items(Ctl c) const { return m_items.value(c); }
    int listCount(Ctl c) const { return int(m_items.value(c).size()); }
    void addItem(Ctl c, const QString& item);
    void clearItems(Ctl c); // the text stays, the selection becomes -1
    void setItems(Ctl c, const QStringList& items);
    int listIndex(Ctl c) const { return m_listIndex.value(c, -1); }
    // Selects an entry: the text follows and Click is raised when the selection changes. An index
    // outside the list is ignored.
    void setListIndex(Ctl c, int index);

    Pending pending() const { return m_pending; }
    void setPending(Pending p) { m_pending = p; }

    // Program state beside the controls: the web host read at start-up, and the page totals (total
    // cars and minutes as decimal text) stored by each decoded poll, empty until the first one.
    QString serverName() const { return m_serverName; }
    void setServerName(const QString& name) { m_serverName = name; }
    QString pageTotalCars() const { return m_pageTotalCars; }
    QString pageTotalMinutes() const { return m_pageTotalMinutes; }
    void setPageTotals(const QString& cars, const QString& minutes) {
        m_pageTotalCars = cars;
        m_pageTotalMinutes = minutes;
    }

    // Convenience for the status panels, numbered 1 to 5.
    QString panel(int n) const { return text(Ctl::panel(n)); }
    void setPanel(int n, const QString& value) { setText(Ctl::panel(n), value); }
    bool linkUp() const { return panel(4) == texts::connected; }

Q_SIGNALS:
    // Anything about the control changed: text, enabled state, visibility, list or selection.
    void changed(Ctl c);
    // The Click event of a selector.
    void comboClick(Ctl c);

private:
    QHash<Ctl, QString> m_text;
    QHash<Ctl, QStringList> m_items;
    QHash<Ctl, int> m_listIndex;
    QSet<Ctl> m_disabled;
    QSet<Ctl> m_hidden;
    Pending m_pending = Pending::None;
    QString m_serverName;
    QString m_pageTotalCars;
    QString m_pageTotalMinutes;
};
