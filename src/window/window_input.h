// The operator's input from the window to the presenter: one set of connections for the program
// and for the tests that drive the real window.
#pragma once

#include "window/form2.h"
#include "window/presenter.h"

inline void connectWindowInput(Form2& form, Presenter& presenter) {
    QObject::connect(&form, &Form2::commandClicked, &presenter, &Presenter::commandClicked);
    QObject::connect(&form, &Form2::butSam1Clicked, &presenter, &Presenter::rescanClicked);
    QObject::connect(&form, &Form2::butSam2Clicked, &presenter, &Presenter::connectClicked);
    QObject::connect(&form, &Form2::sendsFtpClicked, &presenter, &Presenter::publishClicked);
    QObject::connect(&form, &Form2::edited, &presenter, &Presenter::edited);
    QObject::connect(&form, &Form2::committed, &presenter, &Presenter::committed);
    QObject::connect(&form, &Form2::chosen, &presenter, &Presenter::chosen);
    QObject::connect(&form, &Form2::cancelled, &presenter, &Presenter::cancelled);
    presenter.setConfirmReset(
        [&form](std::function<void(bool)> answer) { form.confirmReset(std::move(answer)); });
}
