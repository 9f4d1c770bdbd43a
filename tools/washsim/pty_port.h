// washsim: the controller's end of the line, a pseudo-terminal whose slave a symlink names.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class PtyPort : public QObject {
    Q_OBJECT
public:
    explicit PtyPort(QString linkPath, QObject* parent = nullptr);
    ~PtyPort() override;

    // Opens a new pty pair in raw mode at 9600 8N1 and points the link at its slave.
    bool plug(QString* error);
    // Closes the pair (the terminal's side sees a hang-up) and removes the link.
    void unplug();
    bool isPlugged() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    void write(QByteArrayView bytes);

Q_SIGNALS:
    void received(QByteArray bytes);

private:
    void onReadable();

    QString m_linkPath;
    QString m_slavePath;
    int m_master = -1;
    int m_slave = -1; // held open so the master never sees a hang-up while the terminal is away
    QSocketNotifier* m_notifier = nullptr;
};
