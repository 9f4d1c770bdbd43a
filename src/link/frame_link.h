// The frame writer Get_COM and the receive side: bytes as hex text, handed on by the pending command.
#pragma once

#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

class Timers;
class WindowModel;

class FrameLink : public QObject {
    Q_OBJECT
public:
    FrameLink(WindowModel& model, Timers& timers, QObject* parent = nullptr);

    // The open port, or nullptr while the link is down. Its readyRead is wired to onReadyRead here.
    void setDevice(QIODevice* device);
    QIODevice* device() const { return m_device; }

    // Sends the hex text of txt_input, one write per byte. Any failure (a pair that is not upper-case
    // hex, no open port, a refused write) stops the frame there and emits sendFailed.
    void Get_COM();

    // The receive handler: appends "HH " per byte that arrived and (re)starts TmrRxLED.
    void onReadyRead();

    // TmrRxLED's tick: the reply is complete; hand it on according to the pending command.
    void rxTimerTick();

    // Bytes received since the last hand-off, each as "HH ".
    QString receiveText() const { return m_receive; }

Q_SIGNALS:
    void sendFailed();

private:
    void appendBytes(QByteArrayView bytes);
    bool writeByte(char byte);

    WindowModel& m_model;
    Timers& m_timers;
    QPointer<QIODevice> m_device;
    QString m_receive;
    QElapsedTimer m_collecting; // since the first bytes of the reply being collected
};
