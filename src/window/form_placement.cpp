// The window's place in twips: the pixel rounding of the screen's DPI kept out of what start-up and
// shutdown read back.
#include "window/form_placement.h"

#include "controls/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QPoint FormPlacement::positionTwips() const {
    // The place last written, while the window still stands there: reading back what was written
    // must not drift by the pixel rounding.
    const QPoint p = m_window.pos();
    if (m_placedTwips &&
        p == QPoint(twips::toPx(m_placedTwips->x(), &m_window), twips::toPx(m_placedTwips->y(), &m_window)))
        return *m_placedTwips;
    return {twips::fromPx(p.x(), &m_window), twips::fromPx(p.y(), &m_window)};
}

void FormPlacement::setPositionTwips(int left, int top) {
    m_window.move(twips::toPx(left, &m_window), twips::toPx(top, &m_window));
    m_placedTwips = QPoint(left, top);
}

QSize FormPlacement::screenSizeTwips() const {
    const QScreen* s = m_window.screen();
    if (!s)
        return {};
    const QSize px = s->geometry().size();
    return {twips::fromPx(px.width(), &m_window), twips::fromPx(px.height(), &m_window)};
}

QRect FormPlacement::availableTwips() const {
    // The screen the corner lies on: before the window shows, screen() still names the one it was
    // made on.
    const QScreen* s = QGuiApplication::screenAt(m_window.pos());
    if (!s)
        s = m_window.screen();
    if (!s)
        return {};
    const QRect px = s->availableGeometry();
    return {twips::fromPx(px.x(), &m_window), twips::fromPx(px.y(), &m_window),
            twips::fromPx(px.width(), &m_window), twips::fromPx(px.height(), &m_window)};
}

QSize FormPlacement::sizeTwips() const {
    return {twips::fromPx(m_window.width(), &m_window) + kBorderTwips,
            twips::fromPx(m_window.height(), &m_window) + kCaptionTwips};
}

void FormPlacement::setSizeTwips(int width, int height) {
    m_window.setFixedSize(twips::toPx(qMax(0, width - kBorderTwips), &m_window),
                          twips::toPx(qMax(0, height - kCaptionTwips), &m_window));
}
