// The QR panel's picture: a QR code of a text, made with libqrencode and drawn with whole-pixel
// modules so that a phone camera reads it at any size.
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class QrWidget : public QWidget {
    Q_OBJECT
public:
    explicit QrWidget(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // The code's modules, width x width, true for dark; empty when the text cannot be encoded.
    int moduleCount() const { return m_width; }
    bool module(int x, int y) const { return m_modules.value(y * m_width + x); }
    // Where the code is drawn inside the widget, quiet zone excluded: in device pixels (a whole
    // number of them per module) and in the widget's own coordinates.
    QRect deviceCodeRect() const;
    QRect codeRect() const;

Q_SIGNALS:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_text;
    int m_width = 0;
    QVector<bool> m_modules;
};
