// The window's place and size in twips, as start-up and shutdown read and write them through the
// terminal's WindowPlacement.
#pragma once

#include "terminal/terminal.h"

#include <QPoint>
#include <optional>

class QWidget;

class FormPlacement : public WindowPlacement {
public:
    // The border and caption that the window's size in twips (kWindowWidthTwips x kWindowHeightTwips)
    // counts besides its client area, as on the desktop the program came from.
    static constexpr int kBorderTwips = 90;
    static constexpr int kCaptionTwips = 435;

    explicit FormPlacement(QWidget& window) : m_window(window) {}

    QPoint positionTwips() const override;
    void setPositionTwips(int left, int top) override;
    QSize screenSizeTwips() const override;
    // The part of the screen under the window's corner that windows may take, on the desktop.
    QRect availableTwips() const override;
    QSize sizeTwips() const override;
    void setSizeTwips(int width, int height) override;

private:
    QWidget& m_window;
    // The place last written, for reading it back without the pixel rounding.
    std::optional<QPoint> m_placedTwips;
};
