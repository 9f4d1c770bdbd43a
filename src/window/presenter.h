// The presenter: shows the terminal's state in the window's controls, with the window's own texts
// and number forms, and turns the operator's input into the terminal's typed calls.
#pragma once

#include "terminal/terminal.h"
#include "window/window_model.h"

#include <QObject>
#include <functional>
#include <optional>

class Presenter : public QObject {
    Q_OBJECT
public:
    // How many of the last answer's bytes the reply field shows.
    static constexpr int kShownAnswerBytes = 512;
    // The time the nightly clock sync shows as.
    static inline const QString kClockSyncText = QStringLiteral("23:59:00");

    Presenter(Terminal& terminal, WindowModel& model, QObject* parent = nullptr);

    // Asks the operator to confirm the counter reset; calls back with the answer.
    using Confirm = std::function<void(std::function<void(bool)> answer)>;
    void setConfirmReset(Confirm confirm) { m_confirmReset = std::move(confirm); }

    // The operator's input, as the window reports it.
    void commandClicked(int n);
    void connectClicked();
    void rescanClicked();
    void publishClicked();
    void edited(Ctl c, const QString& text);
    // The operator is done typing: the text is taken as by edited(), then the control shows what is
    // in force, written the window's way. A text that is no timer stays as typed, so that the
    // operator sees what was refused.
    void committed(Ctl c, const QString& text);
    void chosen(Ctl c, int index);
    // The operator pressed Esc in a control: a timer picked there and not yet saved is let go.
    void cancelled(Ctl c);

    // Everything shown anew (start).
    void showAll();

private:
    enum class Commit { No, Yes };
    void take(Ctl c, const QString& text, Commit commit);
    void show(WashState::Aspect aspect);
    void showClock(const QDateTime& now);
    void showStatusLine();
    void showTimer(Ctl c, std::optional<int> value);

    Terminal& m_terminal;
    WashState& m_state;
    WindowModel& m_model;
    Confirm m_confirmReset;
    // The control the operator is typing into: what the typing set is not written back into it.
    std::optional<Ctl> m_typing;
    // The ports of the port list, in its order (an entry's text may carry a mark besides the name).
    QStringList m_portNames;
};
