// Text2C: layout in twips, frame colours, activation colours, keys, read-only mode, the tooltip of a
// text that does not fit, and persisted properties.
#include "controls/text2c.h"

#include "controls/property_bag.h"
#include "controls/twips.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextDocument>

namespace {
constexpr int kTextHeight = 315;
constexpr int kEsc = 27;
// QLineEdit keeps this many pixels free at either side of its text, and one for the caret.
constexpr int kLineEditMargin = 2;
constexpr int kCaretWidth = 1;
} // namespace

Text2C::Text2C(QWidget* parent) : QWidget(parent) {
    m_picture1 = new QFrame(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_picture1->setLineWidth(1);

    m_bluText = new QLineEdit(this);
    m_bluText->setObjectName(QStringLiteral("BluText"));
    m_bluText->setFrame(false);
    m_bluText->setTextMargins(0, 0, 0, 0);
    m_bluText->installEventFilter(this);
    connect(m_bluText, &QLineEdit::textChanged, this, &Text2C::raiseChange);
    connect(m_bluText, &QLineEdit::textChanged, this, &Text2C::updateToolTip);
    setFocusProxy(m_bluText);

    setColours(kFrameDark, Qt::black);
    placeTwips(0, 0, m_widthTwips, kTextHeight);
}

QString Text2C::text() const {
    return m_bluText->text();
}

void Text2C::setText(const QString& text) {
    m_bluText->setText(text);
    m_bluText->setCursorPosition(0);
    Q_EMIT propertyChanged(QStringLiteral("Text"));
}

void Text2C::setEnabled(bool on) {
    QWidget::setEnabled(on);
    enCombo();
    Q_EMIT propertyChanged(QStringLiteral("Enabled"));
}

void Text2C::setReadOnly(bool on) {
    m_bluText->setReadOnly(on);
}

bool Text2C::isReadOnly() const {
    return m_bluText->isReadOnly();
}

QFont Text2C::font1() const {
    return m_bluText->font();
}

void Text2C::setFont1(const QFont& font) {
    m_bluText->setFont(font);
    Q_EMIT propertyChanged(QStringLiteral("Font1"));
}

void Text2C::refresh() {
    m_bluText->update();
}

void Text2C::setTextSilently(const QString& text) {
    if (m_bluText->text() == text)
        return;
    const QSignalBlocker block(m_bluText);
    m_bluText->setText(text);
    // A written value shows from its start, as a typed one shows around the caret.
    m_bluText->setCursorPosition(0);
    updateToolTip();
}

void Text2C::readProperties(const QVariantMap& bag) {
    if (auto on = propertybag::readBool(bag, QStringLiteral("Enabled"))) {
        QWidget::setEnabled(*on);
        enCombo();
    }
    if (auto font = propertybag::readFont(bag, QStringLiteral("Font1")))
        m_bluText->setFont(*font);
    if (auto text = propertybag::readText(bag, QStringLiteral("Text")))
        setTextSilently(*text);
}

QVariantMap Text2C::writeProperties() const {
    return {{QStringLiteral("Enabled"), isEnabled()},
            {QStringLiteral("Font1"), m_bluText->font()},
            {QStringLiteral("Text"), m_bluText->text()}};
}

void Text2C::placeTwips(int left, int top, int width, int /*height*/) {
    m_widthTwips = width;
    setGeometry(twips::rect(left, top, width, kTextHeight, this));
    layoutParts();
}

int Text2C::widthTwips() const {
    if (twips::toPx(m_widthTwips, this) == this->width())
        return m_widthTwips;
    return twips::fromPx(this->width(), this);
}

void Text2C::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int wantedHeight = twips::toPx(kTextHeight, this);
    if (height() != wantedHeight)
        resize(width(), wantedHeight);
    layoutParts();
}

void Text2C::layoutParts() {
    const int w = widthTwips();
    m_bluText->setGeometry(twips::rect(60, 30, w - 120, 260, this));
    // The strip along the bottom edge; only its top line lies inside the field.
    m_picture1->setGeometry(twips::rect(0, 300, 4875, 135, this));
    enCombo();
}

void Text2C::enCombo() {
    setColours(m_bluText->isEnabled() ? kFrameDark : kFrameLight, m_textColour);
}

void Text2C::setColours(const QColor& frame, const QColor& text) {
    m_frame = frame;
    m_textColour = text;
    QPalette pal = m_bluText->palette();
    // The same colours in every state, so a disabled field keeps its text colour.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::Base, Qt::white);
        pal.setColor(group, QPalette::Window, Qt::white);
    }
    m_bluText->setPalette(pal);
    update();
}

void Text2C::setMarked(bool on) {
    if (m_marked == on)
        return;
    m_marked = on;
    update();
}

void Text2C::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(m_marked ? QPen(kMarkColour, 2) : QPen(m_frame));
    p.setBrush(Qt::NoBrush);
    p.drawRect(twips::rect(0, 0, widthTwips(), kTextHeight, this).adjusted(0, 0, -1, -1));
}

void Text2C::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        enCombo();
    QWidget::changeEvent(event);
}

bool Text2C::event(QEvent* event) {
    // The window passes its activation on to its visible children. Only activation among the
    // program's own windows counts: losing the focus to another program deactivates nothing.
    if (event->type() == QEvent::WindowActivate) {
        setColours(kFrameDark, Qt::black);
    } else if (event->type() == QEvent::WindowDeactivate) {
        const QWidget* active = QApplication::activeWindow();
        if (active && active != window())
            setColours(kFrameLight, kFrameLight);
    }
    return QWidget::event(event);
}

void Text2C::raiseChange() {
    // The container's Change handler must not break the field's own work.
    try {
        Q_EMIT Change();
    } catch (...) {
    }
}

void Text2C::updateToolTip() {
    const QString text = m_bluText->text();
    const QMargins margins = m_bluText->textMargins();
    const int room =
        m_bluText->contentsRect().width() - margins.left() - margins.right() - 2 * kLineEditMargin;
    const bool fits = m_bluText->fontMetrics().horizontalAdvance(text) + kCaretWidth <= room;
    QString tip;
    if (!fits) {
        // A value such as "a<b" would otherwise be taken for markup and shown mangled.
        tip = Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
    }
    if (m_bluText->toolTip() != tip)
        m_bluText->setToolTip(tip);
}

bool Text2C::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_bluText)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::FontChange:
        updateToolTip();
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (!m_afterDoubleClick)
                Q_EMIT Click();
            m_afterDoubleClick = false;
        }
        break;
    case QEvent::MouseButtonDblClick:
        m_afterDoubleClick = true;
        Q_EMIT DblClick();
        break;
    case QEvent::KeyPress:
        return keyPress(static_cast<QKeyEvent*>(event));
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool Text2C::keyPress(QKeyEvent* event) {
    // A read-only field takes no key; the line edit still moves the caret, selects and copies.
    if (m_bluText->isReadOnly())
        return false;
    const QString typed = event->text();
    if (typed.isEmpty() || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return false;
    const int original = typed.at(0).unicode();
    int keyAscii = original;
    if (keyAscii == kEsc)
        m_bluText->setText(QString());
    Q_EMIT KeyPress(keyAscii);
    if (keyAscii == original)
        return false; // the field takes the key as it came
    if (keyAscii == 0)
        return true;
    if (keyAscii == 8) {
        m_bluText->backspace();
    } else if (keyAscii == 13 || keyAscii == kEsc) {
        // no effect on a single-line field
    } else if (keyAscii >= 32 && keyAscii <= 0xFFFF) {
        m_bluText->insert(QString(QChar(char16_t(keyAscii))));
    }
    return true;
}
