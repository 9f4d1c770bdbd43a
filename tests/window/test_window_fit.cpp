// The window at the display's scale (CTest runs this at QT_SCALE_FACTOR 1, 1.5 and 2): every text
// whole inside its control and the window, counters at their largest, a full answer in the reply
// field, the QR panel and the status texts; the operator's start-up place back on the screen.
#include "controls/twips.h"
#include "support/pty_pair.h"
#include "support/window_fit.h"
#include "support/window_rig.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

class TestWindowFit : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowRig> m_rig;

    WashState& state() { return m_rig->state(); }
    Form2* form() const { return m_rig->form.get(); }
    void start() {
        m_rig = std::make_unique<WindowRig>();
        QVERIFY(m_rig->start());
    }

    // A day at the wash: counts of two and three digits, an answer in the reply field.
    void operatingDay() {
        state().setTariffText(QStringLiteral("12,5"));
        const QByteArray answer =
            pollAnswer({26, 3, 14, 0, 0, 15, 20, 15}, {12, 9, 17, 4, 21, 108}, {151, 98, 204, 37, 266, 1290});
        state().takeReply(*ControllerReply::decode(answer), QDateTime(QDate(2026, 3, 14), QTime(17, 42)));
        state().setLastFrame(QByteArray("\xFF\xA0\xC1", 3));
        state().setLastAnswer(answer);
        for (int i = 0; i < 37; ++i)
            state().countPacket();
        state().setCountdown(212);
        state().setPorts({QStringLiteral("COM1"), QStringLiteral("COM3")});
        state().setPortChoice(QStringLiteral("COM3"));
        state().setLink(LinkState::Connected);
        m_rig->terminal->core().schedule.tick(QDateTime(QDate(2026, 3, 14), QTime(17, 42, 5)));
    }

    // Everything at its largest: 65535 cars and minutes on every post, a reset on the 28th of
    // December at 23:59:59, a tariff with decimals, a week of polls and the countdown of a day.
    void fullCounters() {
        const QList<int> full{65535, 65535, 65535, 65535, 65535, 65535};
        state().setTariffText(QStringLiteral("12,75"));
        const QByteArray answer = pollAnswer({99, 12, 28, 23, 59, 59, 255, 255}, full, full);
        state().takeReply(*ControllerReply::decode(answer), QDateTime(QDate(2026, 3, 14), QTime(17, 42)));
        state().setLastFrame(QByteArray("\xFF\xA0\xC1", 3));
        state().setLastAnswer(answer);
        for (int i = 0; i < 10000; ++i)
            state().countPacket();
        state().setCountdown(86400);
    }

    void expectWhole() {
        const QStringList problems = windowfit::Checker(form()).run();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The window as the operator sees it, into the build folder: window-<case>-x<scale>.png.
    void saveShot(const char* name) {
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
        const QString file =
            QStringLiteral(WASHTERM_BIN_DIR "/../window-%1-x%2.png").arg(QLatin1String(name), scale);
        QVERIFY(form()->grab().save(file));
    }

private Q_SLOTS:
    void initTestCase() {
        // The scale CTest asked for is the one the window is drawn at.
        const qreal wanted = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), wanted);
    }
    void cleanup() { m_rig.reset(); }

    void startFits() {
        start();
        expectWhole();
    }

    void operatingDayFits() {
        start();
        operatingDay();
        expectWhole();
        saveShot("day");
    }

    void fullCountersFit() {
        start();
        fullCounters();
        expectWhole();
        saveShot("full");
        // The values show whole themselves, none of them cut with its whole text in a tooltip.
        QCOMPARE(form()->findChild<QLabel*>(QStringLiteral("posts_5"))->text(), QStringLiteral("65535"));
        QCOMPARE(form()->findChild<QLabel*>(QStringLiteral("Lab_s_19"))->text(),
                 QStringLiteral("Всего минут: 65535"));
        QCOMPARE(form()->findChild<QLabel*>(QStringLiteral("Lab_s_23"))->text(), QStringLiteral("86400"));
        for (QLabel* l : form()->findChildren<QLabel*>())
            QVERIFY2(l->toolTip().isEmpty(), qPrintable(l->objectName()));
        for (QWidget* w : form()->findChildren<QWidget*>()) {
            if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->parentWidget()->inherits("Text2C"))
                QVERIFY2(edit->toolTip().isEmpty(), qPrintable(edit->parentWidget()->objectName()));
        }
    }

    void qrPanelFits() {
        start();
        QTest::mouseClick(form()->findChild<QWidget*>(QStringLiteral("qr_source")), Qt::LeftButton, {},
                          QPoint(4, 4));
        QVERIFY(form()->findChild<QWidget*>(QStringLiteral("Picture1"))->isVisible());
        expectWhole();
    }

    // A place stored with the window half past the screen's right edge and under its bottom: the
    // window comes back whole onto the screen's free area, or to its corner when it is larger.
    void storedPlaceHalfOffTheScreen() {
        m_rig = std::make_unique<WindowRig>();
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect free = screen->availableGeometry();
        const auto twipsOf = [](int px) { return twips::fromPx(px); };
        m_rig->ini(QStringLiteral("FORM"), QStringLiteral("Left"),
                   QString::number(twipsOf(free.right()) - 4000));
        m_rig->ini(QStringLiteral("FORM"), QStringLiteral("Top"),
                   QString::number(twipsOf(free.bottom()) - 2000));
        QVERIFY(m_rig->start());
        // Each way on its own: inside where the window is no larger than the free area, else at its
        // start. The size counts border and caption as start-up does.
        const QRect window(form()->pos(), twips::size(m_rig->placement->sizeTwips().width(),
                                                      m_rig->placement->sizeTwips().height()));
        const auto placed = [](int at, int length, int from, int room) {
            return length <= room ? at >= from && at + length <= from + room : at == from;
        };
        QVERIFY2(placed(window.x(), window.width(), free.x(), free.width()),
                 qPrintable(QString::number(window.x())));
        QVERIFY2(placed(window.y(), window.height(), free.y(), free.height()),
                 qPrintable(QString::number(window.y())));
    }

    // Every status text the terminal can show: whole in its panel, or whole in the panel's tooltip.
    void statusTextsFit() {
        start();
        QList<StatusNote> notes;
        for (int k = int(UploadStatus::Kind::Waiting); k <= int(UploadStatus::Kind::NoFtpPassword); ++k)
            notes << StatusNote(UploadStatus{UploadStatus::Kind(k), 3, QStringLiteral("COM12")});
        for (int k = int(StatusNote::Kind::TimersInvalid); k <= int(StatusNote::Kind::PortOpenFailed); ++k)
            notes << StatusNote(StatusNote::Kind(k), QStringLiteral("COM12"));
        for (qsizetype k = 0; k < notes.size(); ++k) {
            state().setStatus(notes[k]);
            const QStringList problems = windowfit::Checker(form()).run();
            QVERIFY2(problems.isEmpty(),
                     qPrintable(QStringLiteral("note %1: ").arg(k) + problems.join(u'\n')));
        }
    }
};

QTEST_MAIN(TestWindowFit)
#include "test_window_fit.moc"
