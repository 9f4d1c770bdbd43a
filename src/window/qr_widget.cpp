// QR code of a text through libqrencode, painted crisp and centred with a quiet zone.
#include "window/qr_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <qrencode.h>

namespace {
// Modules of white margin counted on each side when the module size is chosen; deviceCodeRect()
// and codeRect() return the code without them.
constexpr int kQuietModules = 2;
}

QrWidget::QrWidget(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void QrWidget::setText(const QString& text) {
    m_text = text;
    m_width = 0;
    m_modules.clear();
    if (!text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        // Version 0 lets libqrencode pick the smallest symbol that fits, in 8-bit mode at level M.
        // On a null result (a text too long for any version) m_width stays 0, module() reads false
        // and nothing is drawn.
        if (QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)) {
            m_width = code->width;
            m_modules.resize(m_width * m_width);
            for (int i = 0; i < m_width * m_width; ++i)
                m_modules[i] = (code->data[i] & 1) != 0;
            QRcode_free(code);
        }
    }
    update();
}

QRect QrWidget::deviceCodeRect() const {
    if (m_width == 0)
        return {};
    // Whole device pixels per module, so the code stays crisp at fractional display scaling.
    const qreal dpr = devicePixelRatioF();
    const int w = qFloor(width() * dpr);
    const int h = qFloor(height() * dpr);
    // Example: a 200 x 200 widget at ratio 1.5 is 300 device pixels; a 25-module code plus 4 quiet
    // modules gives 300 / 29 = 10 pixels per module, side 250, offset 25. The floor of 1 keeps a
    // widget too small for the code drawing it at one pixel per module.
    const int scale = qMax(1, qMin(w, h) / (m_width + 2 * kQuietModules));
    const int side = scale * m_width;
    return {(w - side) / 2, (h - side) / 2, side, side};
}

QRect QrWidget::codeRect() const {
    const QRect d = deviceCodeRect();
    const qreal dpr = devicePixelRatioF();
    return {qRound(d.x() / dpr), qRound(d.y() / dpr), qRound(d.width() / dpr), qRound(d.height() / dpr)};
}

void QrWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect code = deviceCodeRect();
    if (code.isEmpty())
        return;
    // From here on the painter works in device pixels, so each module's square starts and ends on
    // whole pixels.
    p.scale(1 / devicePixelRatioF(), 1 / devicePixelRatioF());
    const int scale = code.width() / m_width;
    for (int y = 0; y < m_width; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (module(x, y))
                p.fillRect(code.left() + x * scale, code.top() + y * scale, scale, scale, Qt::black);
        }
    }
}

void QrWidget::mousePressEvent(QMouseEvent* event) {
    // Accepted whatever the button, so the press goes no further up the widget tree; only the left
    // button signals.
    event->accept();
    if (event->button() == Qt::LeftButton)
        Q_EMIT pressed();
}
