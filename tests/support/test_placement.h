// The window's place for tests that run the terminal without its window: a screen of 19200 x 10800
// twips with a task bar 600 twips high along its bottom, a window of 8925 x 5070, and the designed
// position 45, 390 until start-up moves it.
#pragma once

#include "terminal/terminal.h"

class TestPlacement : public WindowPlacement {
public:
    QPoint positionTwips() const override { return m_pos; }
    void setPositionTwips(int left, int top) override { m_pos = {left, top}; }
    QSize screenSizeTwips() const override { return m_screen.size(); }
    QRect availableTwips() const override { return m_available; }
    QSize sizeTwips() const override { return m_windowSize; }
    void setSizeTwips(int width, int height) override { m_size = {width, height}; }

    QPoint m_pos{45, 390};
    QRect m_screen{0, 0, 19200, 10800};
    QRect m_available{0, 0, 19200, 10200};
    QSize m_windowSize{8925, 5070};
    // What start-up set, nothing before.
    QSize m_size;
};
