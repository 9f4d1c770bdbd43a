// The set-up commands' frames: clock and timers payloads, and timer texts that must not be sent.
#include "command_frames.h"

#include <QtTest>

class TestCommandFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clock_data() {
        QTest::addColumn<QStringList>("fields"); // year, month, day, hour, minute as the schedule splits them
        QTest::addColumn<QString>("frame");
        QTest::newRow("7 March 2020 23:59")
            << QStringList{"20", "03", "07", "23", "59"} << "FF A0 C4 14 03 07 17 3B";
        QTest::newRow("five past midnight")
            << QStringList{"20", "03", "08", "00", "05"} << "FF A0 C4 14 03 08 00 05";
        QTest::newRow("year 2000, 31 December noon")
            << QStringList{"00", "12", "31", "12", "00"} << "FF A0 C4 00 0C 1F 0C 00";
    }
    void clock() {
        QFETCH(QStringList, fields);
        QTEST(frames::setClock(fields[0], fields[1], fields[2], fields[3], fields[4]), "frame");
    }

    void timers_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("frame"); // empty: nothing may be sent
        QTest::newRow("0 and 250") << "0"
                                   << "250"
                                   << "FF A0 C3 00 FA";
        QTest::newRow("255 read from the controller") << "255"
                                                      << "10"
                                                      << "FF A0 C3 FF 0A";
        QTest::newRow("blanks around") << " 7"
                                       << "8 "
                                       << "FF A0 C3 07 08";
        QTest::newRow("256 would wrap") << "256"
                                        << "10"
                                        << "";
        QTest::newRow("negative") << "10"
                                  << "-1"
                                  << "";
        QTest::newRow("empty, nothing restored") << ""
                                                 << "10"
                                                 << "";
        QTest::newRow("fraction") << "1.5"
                                  << "10"
                                  << "";
        QTest::newRow("leading number only") << "12abc"
                                             << "10"
                                             << "";
        QTest::newRow("zero-padded") << "0010"
                                     << "10"
                                     << "FF A0 C3 0A 0A";
        QTest::newRow("many digits") << "99999999999"
                                     << "10"
                                     << "";
    }
    void timers() {
        QFETCH(QString, entry);
        QFETCH(QString, exit);
        QFETCH(QString, frame);
        const std::optional<QString> built = frames::storeTimers(entry, exit);
        QCOMPARE(built.value_or(QString()), frame);
    }
};

QTEST_GUILESS_MAIN(TestCommandFrames)
#include "test_command_frames.moc"
