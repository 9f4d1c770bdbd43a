// SIGTERM, SIGINT and SIGHUP as close requests: the shutdown sequence runs as if the window were closed.
#pragma once

#include <QObject>

class QSocketNotifier;

class CloseSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; only one instance may exist.
    explicit CloseSignals(QObject* parent = nullptr);
    ~CloseSignals() override;

    // Whether a close signal came.
    bool raised() const { return m_raised; }

Q_SIGNALS:
    // Raised once, on the first of these signals; later ones are swallowed so that a shutdown in
    // progress is never cut short.
    void closeRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
    bool m_raised = false;
};
