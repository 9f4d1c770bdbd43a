// The window model: values and their start texts.
#include "window/window_model.h"

#include "base/wash_site.h"
#include "base/wash_texts.h"
#include "window/status_texts.h"

WindowModel::WindowModel(QObject* parent) : QObject(parent) {
    // Registering Ctl lets it travel as a signal argument over queued connections, such as
    // changed(Ctl).
    qRegisterMetaType<Ctl>();
    // Start texts of the controls the logic reads back.
    m_text[Ctl::panel(1)] = texts::waiting;
    m_text[Ctl::panel(2)] = QStringLiteral("00.00.0000");
    m_text[Ctl::panel(3)] = QStringLiteral("00:00:00");
    m_text[Ctl::panel(4)] = texts::disconnected;
    m_text[Ctl::butSam(1)] = QStringLiteral("RE-SCAN");
    m_text[Ctl::butSam(2)] = texts::connectCaption;
    // Each post gets its own count control posts(i) and its own minutes label, labS(14) to labS(13
    // + kPosts).
    for (int i = 0; i < kPosts; ++i) {
        m_text[Ctl::posts(i)] = QStringLiteral("0");
        m_text[Ctl::labS(14 + i)] = wash_texts::postMinutes + u'0';
    }
    m_text[Ctl::labS(20)] = wash_texts::totalCars;
    m_text[Ctl::labS(21)] = wash_texts::totalMinutes;
    m_text[Ctl::labS(22)] = QStringLiteral("0");
    m_text[Ctl::labS(23)] = QStringLiteral("0");
    m_text[Ctl::ttDd(22)] = QStringLiteral("0");
    m_text[Ctl::lblName()] = QStringLiteral("-");
    // m_hidden and m_disabled hold only the exceptions, so every other control starts visible and
    // enabled.
    m_hidden.insert(Ctl::picture1());
    m_disabled.insert(Ctl::ttDd(23));
    m_disabled.insert(Ctl::text2());
}

// changed is emitted only on a real change; an empty text for a control with no entry adds no
// entry and emits nothing.
void WindowModel::setText(Ctl c, const QString& value) {
    auto it = m_text.find(c);
    if (it == m_text.end()) {
        if (value.isEmpty())
            return;
        m_text.insert(c, value);
    } else {
        if (*it == value)
            return;
        *it = value;
    }
    Q_EMIT changed(c);
}

// Checked against the current state first, so a repeated call is silent; setVisible and setMarked
// keep the same rule.
void WindowModel::setEnabled(Ctl c, bool on) {
    if (on == enabled(c))
        return;
    if (on)
        m_disabled.remove(c);
    else
        m_disabled.insert(c);
    Q_EMIT changed(c);
}

void WindowModel::setVisible(Ctl c, bool on) {
    if (on == visible(c))
        return;
    if (on)
        m_hidden.remove(c);
    else
        m_hidden.insert(c);
    Q_EMIT changed(c);
}

void WindowModel::setMarked(Ctl c, bool on) {
    if (on == marked(c))
        return;
    if (on)
        m_marked.insert(c);
    else
        m_marked.remove(c);
    Q_EMIT changed(c);
}

void WindowModel::setHint(Ctl c, const QString& value) {
    // value() gives an empty hint for a control that has none, so clearing a hint that was never
    // set emits nothing.
    if (m_hint.value(c) == value)
        return;
    m_hint.insert(c, value);
    Q_EMIT changed(c);
}

// Always emits, and duplicate items are kept; the chosen index stays as it was.
void WindowModel::addItem(Ctl c, const QString& item) {
    m_items[c].append(item);
    Q_EMIT changed(c);
}

void WindowModel::clearItems(Ctl c) {
    m_items.remove(c);
    // The index is dropped because, once the list changes, the old position may name another item
    // or none.
    m_listIndex.remove(c);
    Q_EMIT changed(c);
}

void WindowModel::setItems(Ctl c, const QStringList& items) {
    m_items[c] = items;
    m_listIndex.remove(c);
    Q_EMIT changed(c);
}

void WindowModel::setListIndex(Ctl c, int index) {
    // operator[] inserts an empty list for a control without items; every index is then out of
    // range and nothing happens.
    const QStringList& list = m_items[c];
    if (index < 0 || index >= list.size() || index == listIndex(c))
        return;
    m_listIndex[c] = index;
    // The chosen item also becomes the control's text, written directly, so one changed signal
    // covers both.
    m_text[c] = list[index];
    Q_EMIT changed(c);
}
