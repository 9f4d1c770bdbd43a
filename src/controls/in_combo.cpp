// InCombo: parts, layout in twips, the drop-down and the keyboard focus around it, hover pictures
// and persisted properties.
#include "controls/in_combo.h"

#include "controls/property_bag.h"
#include "controls/twips.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {
constexpr int kMinWidth = 500;
constexpr int kHeight = 360;
const QColor kFrameColour(128, 128, 255);
const QColor kArrowBack(255, 251, 240);
} // namespace

namespace incombo_detail {

// Pic2: the arrow button. It shows the under-the-mouse picture once the pointer reaches it, until
// the pointer passes over the control's own surface again.
class ArrowButton : public QWidget {
public:
    explicit ArrowButton(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("Pic2"));
        setMouseTracking(true);
        setCursor(Qt::ArrowCursor);
    }
    std::function<void()> onPress;
    bool hot() const { return m_hot; }
    void setHot(bool hot) {
        if (m_hot == hot)
            return;
        m_hot = hot;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kArrowBack);
        const qreal scale = twips::dpi(this) / 96.0;
        const QPixmap pic = InCombo::arrowPicture(m_hot, scale);
        p.drawPixmap(0, 0, pic);
    }
    void enterEvent(QEnterEvent*) override { setHot(true); }
    void mouseMoveEvent(QMouseEvent* e) override {
        setHot(true);
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && onPress)
            onPress();
    }

private:
    bool m_hot = false;
};

} // namespace incombo_detail

using incombo_detail::ArrowButton;

InCombo::InCombo(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAutoFillBackground(false);

    m_combo1 = new QComboBox(this);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->setEditable(false);
    m_combo1->setFont(twips::uiFont(9.75, true));
    // The list drops down under the control rather than over the current entry.
    m_combo1->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    m_combo1->setMaxVisibleItems(12);
    m_combo1->hide();
    connect(m_combo1, &QComboBox::activated, this, &InCombo::choose);
    // The list lives in a window of its own; its hiding is the one sign of every way it closes.
    m_popup = m_combo1->view()->window();
    m_popup->installEventFilter(this);

    m_text1 = new QLineEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setFrame(false);
    m_text1->setFont(twips::uiFont(9.75, true));
    m_text1->setTextMargins(0, 0, 0, 0);
    m_text1->installEventFilter(this);
    connect(m_text1, &QLineEdit::textEdited, this, &InCombo::textEdited);
    connect(m_text1, &QLineEdit::returnPressed, this, [this] { Q_EMIT textCommitted(m_text1->text()); });
    setFocusProxy(m_text1);

    m_pic2 = new ArrowButton(this);
    m_pic2->onPress = [this] {
        m_text1->setFocus(Qt::MouseFocusReason);
        // The list opens on the press, as a selector's arrow does; the release that follows
        // lands on the open list's window and must not close it again.
        if (showList())
            m_awaitOpeningRelease = true;
    };

    placeTwips(0, 0, kMinWidth, kHeight);
}

QString InCombo::text() const {
    return m_text1->text();
}

void InCombo::setText(const QString& text) {
    m_text1->setText(text);
    m_text1->setCursorPosition(0);
    Q_EMIT propertyChanged(QStringLiteral("Text"));
    Q_EMIT Click();
}

int InCombo::listIndex() const {
    return m_combo1->currentIndex();
}

void InCombo::setListIndex(int index) {
    if (index < 0 || index >= m_combo1->count() || index == m_combo1->currentIndex())
        return;
    setListIndexSilently(index);
    Q_EMIT propertyChanged(QStringLiteral("ListIndex"));
    Q_EMIT Click();
}

int InCombo::listCount() const {
    return m_combo1->count();
}

QString InCombo::list(int index) const {
    return m_combo1->itemText(index);
}

void InCombo::setList(int index, const QString& text) {
    if (index < 0 || index >= m_combo1->count())
        return;
    m_combo1->setItemText(index, text);
    Q_EMIT propertyChanged(QStringLiteral("List"));
}

int InCombo::itemData(int index) const {
    return m_combo1->itemData(index).toInt();
}

QFont InCombo::textFont() const {
    return m_text1->font();
}

void InCombo::setTextFont(const QFont& font) {
    m_text1->setFont(font);
    Q_EMIT propertyChanged(QStringLiteral("Font"));
}

void InCombo::addItem(const QString& item, int index) {
    const QSignalBlocker block(m_combo1);
    if (index < 0 || index > m_combo1->count())
        m_combo1->addItem(item);
    else
        m_combo1->insertItem(index, item);
    // A list that gains its first entry must not select it by itself.
    if (m_combo1->count() == 1)
        m_combo1->setCurrentIndex(-1);
}

void InCombo::removeItem(int index) {
    if (index < 0 || index >= m_combo1->count())
        return;
    const QSignalBlocker block(m_combo1);
    m_combo1->removeItem(index);
}

void InCombo::clear() {
    const QSignalBlocker block(m_combo1);
    m_combo1->clear();
}

void InCombo::refresh() {
    m_combo1->view()->viewport()->update();
    update();
}

void InCombo::setTextSilently(const QString& text) {
    if (m_text1->text() == text)
        return;
    m_text1->setText(text);
    m_text1->setCursorPosition(0);
}

void InCombo::setListIndexSilently(int index) {
    if (index >= m_combo1->count())
        return;
    const QSignalBlocker block(m_combo1);
    m_combo1->setCurrentIndex(index < 0 ? -1 : index);
    if (index >= 0) {
        setTextSilently(m_combo1->itemText(index));
        m_text1->setEnabled(true);
    }
}

void InCombo::setItems(const QStringList& items) {
    const QSignalBlocker block(m_combo1);
    m_combo1->clear();
    m_combo1->addItems(items);
    m_combo1->setCurrentIndex(-1);
}

void InCombo::readProperties(const QVariantMap& bag) {
    if (auto on = propertybag::readBool(bag, QStringLiteral("Enabled")))
        QWidget::setEnabled(*on);
    if (auto font = propertybag::readFont(bag, QStringLiteral("Font")))
        m_text1->setFont(*font);
    if (auto text = propertybag::readText(bag, QStringLiteral("Text")))
        m_text1->setText(*text);
}

QVariantMap InCombo::writeProperties() const {
    return {{QStringLiteral("Enabled"), isEnabled()},
            {QStringLiteral("Font"), m_text1->font()},
            {QStringLiteral("Text"), m_text1->text()}};
}

void InCombo::placeTwips(int left, int top, int width, int /*height*/) {
    m_widthTwips = qMax(width, kMinWidth);
    setGeometry(twips::rect(left, top, m_widthTwips, kHeight, this));
    layoutParts();
}

int InCombo::widthTwips() const {
    if (twips::toPx(m_widthTwips, this) == this->width())
        return m_widthTwips;
    return qMax(twips::fromPx(this->width(), this), kMinWidth);
}

bool InCombo::isListShown() const {
    return m_combo1->view()->isVisible();
}

bool InCombo::isArrowHot() const {
    return m_pic2->hot();
}

QPixmap InCombo::arrowPicture(bool hot, qreal scale) {
    const QSize size(qRound(15 * scale), qRound(17 * scale));
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // A light blue rounded face, lighter under the mouse, with a dark chevron pointing down.
    const QRectF face(0.5, 0.5, 14, 16);
    QLinearGradient grad(face.topLeft(), face.bottomLeft());
    if (hot) {
        grad.setColorAt(0, QColor(242, 249, 255));
        grad.setColorAt(1, QColor(205, 230, 252));
    } else {
        grad.setColorAt(0, QColor(214, 234, 252));
        grad.setColorAt(1, QColor(160, 200, 240));
    }
    p.setPen(QPen(QColor(110, 150, 200), 1));
    p.setBrush(grad);
    p.drawRoundedRect(face, 3, 3);
    QPainterPath chevron;
    chevron.moveTo(4, 7);
    chevron.lineTo(7.5, 10.5);
    chevron.lineTo(11, 7);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 45, 80), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
    return pm;
}

void InCombo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize wanted = twips::size(widthTwips(), kHeight, this);
    if (size() != wanted)
        resize(wanted);
    layoutParts();
}

void InCombo::layoutParts() {
    const int w = widthTwips();
    m_combo1->setGeometry(twips::rect(0, 0, w - 15, kHeight, this));
    m_text1->setGeometry(twips::rect(60, 30, w - 375, 240, this));
    m_pic2->setGeometry(twips::rect(w - 285, 30, 225, 285, this));
    update();
}

void InCombo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QRect frame = twips::rect(0, 0, widthTwips() - 15, 330, this);
    p.setPen(kFrameColour);
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
}

void InCombo::mouseMoveEvent(QMouseEvent* event) {
    surfaceHover();
    QWidget::mouseMoveEvent(event);
}

void InCombo::surfaceHover() {
    m_pic2->setHot(false);
    m_text1->setEnabled(true);
}

void InCombo::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A disabled control keeps no list open that would still take a choice.
        if (!isEnabled() && isListShown())
            m_combo1->hidePopup();
        Q_EMIT propertyChanged(QStringLiteral("Enabled"));
    }
    QWidget::changeEvent(event);
}

bool InCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_popup && popupEvent(event))
        return true;
    if (watched == m_text1 && textEvent(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool InCombo::popupEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Presses outside the list reach its window while it is open, and close it. One on this
        // control only closes it: replayed to the arrow or the field, it would open it again.
        m_awaitOpeningRelease = false;
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const bool onList = m_popup->rect().contains(m_popup->mapFromGlobal(global));
        const bool onControl = rect().contains(mapFromGlobal(global));
        m_popup->setAttribute(Qt::WA_NoMouseReplay, onControl && !onList);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_awaitOpeningRelease) {
            m_awaitOpeningRelease = false;
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (!m_popup->rect().contains(m_popup->mapFromGlobal(global)))
                return true;
        }
        break;
    case QEvent::Hide:
        listClosed();
        break;
    default:
        break;
    }
    return false;
}

bool InCombo::textEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        if (m_selectOnFocus && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
            m_text1->selectAll();
        m_selectOnFocus = false;
        break;
    case QEvent::MouseButtonPress:
        m_textPressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // A click is a press and a release in the field; a release alone (the press closed the
        // list) opens nothing.
        const bool click = m_textPressed && m_text1->rect().contains(mouse->position().toPoint());
        m_textPressed = false;
        if (click && m_text1->isEnabled()) {
            // Off the focus first, so that disabling the field does not pass the focus on to a
            // neighbour; the list's closing gives it back.
            m_text1->clearFocus();
            // Greyed and deaf to typing while the list is open.
            if (showList())
                m_text1->setEnabled(false);
            else
                m_text1->setFocus(Qt::MouseFocusReason);
        }
        break;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool altDown = key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier;
        const bool f4 = key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier;
        if (altDown || f4) {
            showList();
            return true;
        }
        // With the list open, Esc closes the list (its own filter); only then does it reach here.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !isListShown()) {
            Q_EMIT textCancelled();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

bool InCombo::showList() {
    if (!isEnabled())
        return false;
    // The list is at least as wide as its longest entry ("COM3 — нет доступа" in a narrow
    // control), with room for the scroll bar when it scrolls: nothing is elided.
    QAbstractItemView* view = m_combo1->view();
    int wanted = view->sizeHintForColumn(0) + 2 * view->frameWidth();
    if (m_combo1->count() > m_combo1->maxVisibleItems())
        wanted += view->verticalScrollBar()->sizeHint().width();
    view->setMinimumWidth(wanted);
    // An empty list does not drop down.
    m_combo1->showPopup();
    return isListShown();
}

void InCombo::listClosed() {
    m_awaitOpeningRelease = false;
    m_text1->setEnabled(true);
    // The keyboard goes back to the field. A click that closed the list on another field is
    // replayed to it afterwards and takes the focus from there.
    m_text1->setFocus(Qt::PopupFocusReason);
    selectWhenFocused();
}

void InCombo::selectWhenFocused() {
    // The value shown is selected, so that a typed one replaces it. While the list's window still
    // holds the keyboard, the field gets its focus a moment later.
    if (m_text1->hasFocus()) {
        m_text1->selectAll();
        m_selectOnFocus = false;
    } else {
        m_selectOnFocus = true;
    }
}

void InCombo::choose(int index) {
    if (index < 0 || index >= m_combo1->count())
        return;
    m_text1->setText(m_combo1->itemText(index));
    m_text1->setEnabled(true);
    selectWhenFocused();
    Q_EMIT itemChosen(index);
    Q_EMIT Click();
}
