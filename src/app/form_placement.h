// The window's place as start-up and shutdown see it: Form2 behind the terminal's WindowPlacement.
#pragma once

#include "app/form2.h"
#include "app/terminal.h"

// Each method passes straight on to Form2 with nothing changed, so the terminal's start-up and
// shutdown can read and set the window's place and size in twips through WindowPlacement.
class FormPlacement : public WindowPlacement {
public:
    explicit FormPlacement(Form2& form) : m_form(form) {}
    QPoint positionTwips() const override { return m_form.positionTwips(); }
    void setPositionTwips(int left, int top) override { m_form.setPositionTwips(left, top); }
    QSize screenSizeTwips() const override { return m_form.screenSizeTwips(); }
    QRect availableTwips() const override { return m_form.availableTwips(); }
    QSize sizeTwips() const override { return m_form.sizeTwips(); }
    void setSizeTwips(int width, int height) override { m_form.setSizeTwips(width, height); }

private:
    Form2& m_form;
};
