// The window's place for tests that run the terminal without its window: a screen of 19200 x 10800
// twips, and the designed position 45, 390 until start-up moves it.
#pragma once

#include "terminal.h"

class TestPlacement : public WindowPlacement {
public:
    QPoint positionTwips() const override { return m_pos; }
    void setPositionTwips(int left, int top) override { m_pos = {left, top}; }
    QSize screenSizeTwips() const override { return {19200, 10800}; }
    void setSizeTwips(int width, int height) override { m_size = {width, height}; }

    QPoint m_pos{45, 390};
    QSize m_size;
};
