// washsim: the controller on its line, with injectable reply faults and a line-based control channel.
#pragma once

#include "controller_state.h"
#include "pty_port.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

struct Faults {
    int delayMs = 0;     // before a reply starts
    int splitBytes = 0;  // reply sent in chunks of this many bytes (0: at once)
    int splitGapMs = 30; // between chunks
    int shortBytes = 0;  // reply cut to this many bytes (0: whole)
    bool garble = false; // every reply with a wrong start byte
    bool garbleOnce = false;
    bool silent = false; // frames are taken and applied but never answered
};

class Simulator : public QObject {
    Q_OBJECT
public:
    Simulator(QString linkPath, ControllerState state, Faults faults, QObject* parent = nullptr);

    bool start(QString* error);
    void stop();
    void setArrivals(int seconds, quint32 seed);
    // One control line; returns the answer line(s) to print.
    QByteArray command(const QByteArray& line);

Q_SIGNALS:
    // A line for stdout.
    void output(const QByteArray& line);

private:
    void onBytes(const QByteArray& bytes);
    void reply(QByteArray bytes);
    void arrive();

    PtyPort m_port;
    ControllerState m_state;
    Faults m_faults;
    FrameSplitter m_splitter;
    QElapsedTimer m_sinceLastByte;
    QTimer m_arrivals;
    QRandomGenerator m_random;
    quint64 m_generation = 0; // bumped by unplug, so replies scheduled before it are dropped
};
