// The window at the display's scale (CTest runs this at QT_SCALE_FACTOR 1, 1.5 and 2): every text
// whole inside its control and the window, counters at their largest, a full answer in the reply
// field, the QR panel and the status texts; the operator's start-up place back on the screen.
#include "form2.h"
#include "form_placement.h"
#include "mod_ini.h"
#include "presenter.h"
#include "pty_pair.h"
#include "window_fit.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestWindowFit : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Terminal> m_terminal;
    std::unique_ptr<WindowModel> m_model;
    std::unique_ptr<Form2> m_form;
    std::unique_ptr<Presenter> m_presenter;

    WashState& state() { return m_terminal->state(); }
    QString config() const { return m_dir->filePath(QStringLiteral("config.ini")); }

    void start() {
        // No port of the default map: the window shows no converter.
        for (int n = 1; n <= 20; ++n)
            PutIniValue(config(), QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n),
                        m_dir->filePath(QStringLiteral("absent%1").arg(n)));
        PutIniValue(config(), QStringLiteral("SERVER"), QStringLiteral("Name"),
                    QStringLiteral("wash.example.com"));
        PutIniValue(config(), QStringLiteral("SERVER"), QStringLiteral("Site"), QStringLiteral("moscow-01"));
        m_terminal = std::make_unique<Terminal>(m_dir->path());
        m_model = std::make_unique<WindowModel>();
        m_form = std::make_unique<Form2>(*m_model);
        m_presenter = std::make_unique<Presenter>(*m_terminal, *m_model);
        FormPlacement placement(*m_form);
        QSignalSpy started(m_terminal.get(), &Terminal::started);
        m_terminal->load(placement);
        QVERIFY(started.wait(3000));
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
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
        state().setLink(LinkState::Connected);
    }

    // Everything at its largest: 65535 cars and minutes on every post, a reset on the 28th of
    // December at 23:59:59, a tariff with decimals, days of polls and a long countdown.
    void fullCounters() {
        const QList<int> full{65535, 65535, 65535, 65535, 65535, 65535};
        state().setTariffText(QStringLiteral("12,75"));
        const QByteArray answer = pollAnswer({99, 12, 28, 23, 59, 59, 255, 255}, full, full);
        state().takeReply(*ControllerReply::decode(answer), QDateTime(QDate(2026, 3, 14), QTime(17, 42)));
        state().setLastFrame(QByteArray("\xFF\xA0\xC1", 3));
        state().setLastAnswer(answer);
        for (int i = 0; i < 99999; ++i)
            state().countPacket();
        state().setCountdown(86400);
    }

    void expectWhole() {
        const QStringList problems = windowfit::Checker(m_form.get()).run();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The window as the operator sees it, into the build folder: window-<case>-x<scale>.png.
    void saveShot(const char* name) {
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
        const QString file =
            QStringLiteral(WASHTERM_BIN_DIR "/../window-%1-x%2.png").arg(QLatin1String(name), scale);
        QVERIFY(m_form->grab().save(file));
    }

private Q_SLOTS:
    void initTestCase() {
        // The scale CTest asked for is the one the window is drawn at.
        const qreal wanted = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), wanted);
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Wash_KML9"),
                  QStringLiteral("Wash_KML9"))
            .clear();
    }
    void cleanup() {
        m_presenter.reset();
        m_form.reset();
        m_model.reset();
        m_terminal.reset();
        m_dir.reset();
    }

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
        QCOMPARE(m_form->findChild<QLabel*>(QStringLiteral("posts_5"))->text(), QStringLiteral("65535"));
        QCOMPARE(m_form->findChild<QLabel*>(QStringLiteral("Lab_s_19"))->text(),
                 QStringLiteral("Всего минут: 65535"));
        QCOMPARE(m_form->findChild<QLabel*>(QStringLiteral("Lab_s_23"))->text(), QStringLiteral("86400"));
        for (QLabel* l : m_form->findChildren<QLabel*>())
            QVERIFY2(l->toolTip().isEmpty(), qPrintable(l->objectName()));
        for (QWidget* w : m_form->findChildren<QWidget*>()) {
            if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->parentWidget()->inherits("Text2C"))
                QVERIFY2(edit->toolTip().isEmpty(), qPrintable(edit->parentWidget()->objectName()));
        }
    }

    void qrPanelFits() {
        start();
        QTest::mouseClick(m_form->findChild<QWidget*>(QStringLiteral("qr_source")), Qt::LeftButton, {},
                          QPoint(4, 4));
        QVERIFY(m_form->findChild<QWidget*>(QStringLiteral("Picture1"))->isVisible());
        expectWhole();
    }

    // Every status text the terminal can show: whole in its panel, or whole in the panel's tooltip.
    void statusTextsFit_data() {
        QTest::addColumn<int>("kind");
        for (int k = int(StatusNote::Kind::Waiting); k <= int(StatusNote::Kind::PortOpenFailed); ++k)
            QTest::addRow("note %d", k) << k;
    }
    void statusTextsFit() {
        QFETCH(int, kind);
        start();
        state().setStatus(StatusNote::Kind(kind), 3, QStringLiteral("COM12"));
        expectWhole();
    }
};

QTEST_MAIN(TestWindowFit)
#include "test_window_fit.moc"
