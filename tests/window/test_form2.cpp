// Form2 on the offscreen platform: controls and start texts, places and sizes in twips, the model
// shown without control events, operator input into the model, the page link, the QR panel, the
// window's placement API and the close hook, Esc on the QR panel, a status text too long for its panel.
// Saves a screenshot into the build folder.
#include "window/form2.h"
#include "window/form_placement.h"
#include "window/platform_start.h"

#include "base/app_info.h"
#include "controls/in_combo.h"
#include "controls/text2c.h"
#include "controls/twips.h"
#include "window/qr_widget.h"
#include "window/status_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

// Receives the addresses the window hands to the desktop shell.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each address the shell is asked to open is appended in order, so the page-link test can
    // check both that exactly one address arrived and which one.
    QList<QUrl> urls;
public Q_SLOTS:
    // Must stay a slot taking a QUrl, because QDesktopServices::setUrlHandler is given the slot's
    // name "open" as a string and calls it by name.
    void open(const QUrl& url) { urls << url; }
};

// Qt Test runs every private slot as a test, with init before and cleanup after each one, so every
// test starts from a new model and a new window.
class TestForm2 : public QObject {
    Q_OBJECT

private:
    // The form is built with a reference to this model, so the model has to exist before the form
    // and outlive it; init and cleanup keep that order.
    std::unique_ptr<WindowModel> m_model;
    std::unique_ptr<Form2> m_form;

    // The QR panel's timer is looked up by its object name on every call and is not cached;
    // callers dereference the result directly.
    QTimer* qrTimer() const { return m_form->findChild<QTimer*>(QStringLiteral("Timer3")); }

    // "Text1 reply" names the window's reply field, apart from the selectors' own Text1 parts.
    template <typename T = QWidget> T* find(const QString& name) const {
        // The plain name "Text1" is not used for the reply field, because findChild could return
        // the line edit inside a selector that carries the same object name.
        if (name == QLatin1String("Text1 reply"))
            return qobject_cast<T*>(m_form->findChild<QPlainTextEdit*>(QStringLiteral("Text1")));
        // A missing control only logs a warning and returns null; tests that go on to use the
        // control guard it with QVERIFY first.
        T* w = m_form->findChild<T*>(name);
        if (!w)
            qWarning("no control %s", qPrintable(name));
        return w;
    }
    // Reads the visible text through the widget's own accessor, trying each known type in turn;
    // for an unknown type it returns the class name in angle brackets, so a failed comparison
    // names the widget's type.
    static QString shownText(QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        if (auto* f = qobject_cast<Text2C*>(w))
            return f->text();
        if (auto* c = qobject_cast<InCombo*>(w))
            return c->text();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text();
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            return p->toPlainText();
        return QStringLiteral("<%1>").arg(QString::fromLatin1(w->metaObject()->className()));
    }
    // Geometry relative to the window, for controls inside the columns.
    QRect inWindow(QWidget* w) const { return QRect(w->mapTo(m_form.get(), QPoint(0, 0)), w->size()); }
    // Waiting for exposure matters because mouse clicks, focus and visibility checks on the
    // offscreen platform only take effect once the window is actually shown.
    void showForm() {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    // Opens the list through the selector's "Pic2" part, the way a user would. It scrolls to the
    // entry because with long lists, such as the 251 timer values, the entry can lie outside the
    // visible area. It then clicks the centre of the entry's visual rect and waits for the list to
    // close.
    void choose(InCombo* combo, int index) {
        QTest::mouseClick(combo->findChild<QWidget*>(QStringLiteral("Pic2")), Qt::LeftButton);
        QTRY_VERIFY(combo->isListShown());
        QAbstractItemView* view = combo->findChild<QComboBox*>(QStringLiteral("Combo1"))->view();
        const QModelIndex item = view->model()->index(index, 0);
        view->scrollTo(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        QTRY_VERIFY(!combo->isListShown());
    }
    // The figures agree with one another. The cars per post, 12+9+17+4+21+108, add up to the total
    // of 171. The minutes, 151+98+204+37+266+1290, add up to 2046. The tariff of 12.5 times 2046
    // minutes gives the cost of 25575.
    void fillLikeAnOperatingDay() {
        WindowModel& m = *m_model;
        QStringList ports{"COM1", "COM3"};
        m.setItems(Ctl::combo(5), ports);
        m.setListIndex(Ctl::combo(5), 1);
        QStringList timers;
        // The loop includes 250, so the list holds 251 entries and entry i reads as the number i;
        // index 20 therefore shows "20" and index 15 shows "15".
        for (int i = 0; i <= 250; ++i)
            timers << QString::number(i);
        m.setItems(Ctl::combo(2), timers);
        m.setItems(Ctl::combo(3), timers);
        // Index 4 set below selects the fifth entry, "10" being the last, so the update selector
        // shows "5".
        m.setItems(Ctl::combo(4), {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
        m.setListIndex(Ctl::combo(2), 20);
        m.setListIndex(Ctl::combo(3), 15);
        m.setListIndex(Ctl::combo(4), 4);
        m.setText(Ctl::butSam(2), texts::disconnectCaption);
        m.setPanel(1, texts::waiting);
        m.setPanel(2, "14.03.2026");
        m.setPanel(3, "17:42:05");
        m.setPanel(4, texts::connected);
        m.setText(Ctl::dannies(0), "1");
        m.setText(Ctl::dannies(1), "14.03.2026");
        m.setText(Ctl::dannies(2), "00:00:15");
        m.setText(Ctl::labS(7), "КОЛИЧЕСТВО АВТОМОБИЛЕЙ С 14.03.2026 00:00:15");
        // The two arrays run in parallel: entry i gives the car count for posts_i and the minute
        // count for Lab_s_(14+i), so post 6 uses Lab_s_19.
        const int cars[6] = {12, 9, 17, 4, 21, 108};
        const int minutes[6] = {151, 98, 204, 37, 266, 1290};
        for (int i = 0; i < 6; ++i) {
            m.setText(Ctl::posts(i), QString::number(cars[i]));
            m.setText(Ctl::labS(14 + i), "Всего минут: " + QString::number(minutes[i]));
        }
        m.setText(Ctl::labS(20), "ОБЩЕЕ КОЛИЧЕСТВО МАШИН:  171");
        m.setText(Ctl::labS(21), "ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:  2046");
        m.setText(Ctl::ttDd(24), "12.5");
        m.setText(Ctl::ttDd(23), "25575");
        m.setText(Ctl::text2(), "moscow-01");
        m.setText(Ctl::lblName(), "wash.example.com/wash/moscow-01/wash.html");
        m.setText(Ctl::labS(22), "37");
        m.setText(Ctl::labS(23), "212");
        m.setText(Ctl::txtInput(), "FF A0 C1");
        m.setText(Ctl::text1(),
                  "FF A0 C1 01 0E 03 1A 00 00 0F 14 0F 00 0C 00 97 00 09 00 62 00 11 00 CC 00 04 00 25 "
                  "00 15 01 0A 00 6C 05 0A");
        m.setText(Ctl::txtNameAdres(), "Россия, Автомойка");
        m.setText(Ctl::label2(), "http://wash.example.com/wash/dezidazo.apk");
    }
    // The pointer moving over a widget, as the window hands it on.
    static void moveOver(QWidget* w, QPoint p) {
        // The event is sent synchronously to the widget itself and skips the window system. The
        // global position is derived from the local point so both coordinates agree, and no
        // buttons are held, so this is a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }
    // The screenshots go to the parent of the folder that the build's WASHTERM_BIN_DIR macro
    // names.
    QString buildFolder() const { return QDir(QStringLiteral(WASHTERM_BIN_DIR)).absoluteFilePath(".."); }

private Q_SLOTS:
    // The model is created first because the Form2 constructor takes it by reference.
    void init() {
        m_model = std::make_unique<WindowModel>();
        m_form = std::make_unique<Form2>(*m_model);
    }
    // The form goes first, so it never holds a reference to a model that has already been
    // destroyed.
    void cleanup() {
        m_form.reset();
        m_model.reset();
    }

    // A window whose minimum and maximum sizes are equal, and which has no maximize hint, cannot
    // be resized. The client size follows from the layout data: 4275 twips of columns plus a
    // 360-twip status bar give a height of 4635, and the right column ends at 6420+2415 = 8835.
    // The remaining 90 × 435 twips belong to the frame.
    void window() {
        QCOMPARE(m_form->objectName(), QStringLiteral("Form2"));
        QCOMPARE(m_form->windowTitle(), appCaption());
        QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
        FormPlacement(*m_form).setSizeTwips(8925, 5070);
        // The size counts border and caption: the client area holds columns and status bar exactly.
        QCOMPARE(m_form->size(), twips::size(8835, 4635, m_form.get()));
        // The status bar's last pixel row is the window's last row, so nothing lies below it.
        QCOMPARE(inWindow(find("StatusBar1")).bottom(), m_form->height() - 1);
        // The hidden panels lie beyond the window's width.
        QVERIFY(find("Frame3D1")->x() >= m_form->width());
        QVERIFY(find("Picture6")->x() >= m_form->width());
        QVERIFY(!find("Picture1")->isVisible());
    }

    // The expected texts are the design-time captions before any model update. The posts heading
    // starts empty, and the page link starts as "-".
    void startTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("port heading") << "lbl_ns_1"
                                      << "COM ПОРТ";
        QTest::newRow("rescan") << "ButSam1"
                                << "RE-SCAN";
        QTest::newRow("connect") << "ButSam2"
                                 << "ПОДКЛЮЧИТЬ";
        QTest::newRow("address heading") << "Lab_s_1"
                                         << "Адрес контроллера";
        QTest::newRow("reset heading") << "Lab_s_2"
                                       << "ОБНУЛЕНИЕ:";
        QTest::newRow("timers heading") << "Lab_s_3"
                                        << "ТАЙМЕРЫ:";
        QTest::newRow("entry timer") << "Lab_s_0"
                                     << "Заезд на пост:";
        QTest::newRow("exit timer") << "Lab_s_5"
                                    << "Съезд с поста:";
        QTest::newRow("update") << "Lab_s_6"
                                << "Обновление:";
        QTest::newRow("save timers") << "Command4"
                                     << "СОХРАНИТЬ";
        QTest::newRow("posts heading empty") << "Lab_s_7"
                                             << "";
        QTest::newRow("post 1 title") << "Lab_s_8"
                                      << "ПОСТ 1";
        QTest::newRow("post 3 title") << "Lab_s_100"
                                      << "ПОСТ 3";
        QTest::newRow("post 6 title") << "Lab_s_180"
                                      << "ПОСТ 6";
        QTest::newRow("post 4 cars") << "posts_3"
                                     << "0";
        QTest::newRow("post 6 minutes") << "Lab_s_19"
                                        << "Всего минут: 0";
        QTest::newRow("total cars") << "Lab_s_20"
                                    << "ОБЩЕЕ КОЛИЧЕСТВО МАШИН:";
        QTest::newRow("total minutes") << "Lab_s_21"
                                       << "ОБЩЕЕ КОЛИЧЕСТВО МИНУТ:";
        QTest::newRow("tariff heading") << "Lab_s_27"
                                        << "Тариф (мин.):";
        QTest::newRow("page link") << "lbl_name"
                                   << "-";
        QTest::newRow("qr link") << "qr_source"
                                 << "QR ссылка приложения для Android";
        QTest::newRow("poll") << "Command2"
                              << "Опрос контроллера";
        QTest::newRow("clock") << "Command1"
                               << "Синхронизация";
        QTest::newRow("reset") << "Command3"
                               << "Обнуление счётчиков";
        QTest::newRow("report") << "Command5"
                                << "Отчёт в файл";
        QTest::newRow("tech heading") << "Lab_s_4"
                                      << "Техническая информация";
        QTest::newRow("packets") << "Lab_s_26"
                                 << "Пакеты:";
        QTest::newRow("packets value") << "Lab_s_22"
                                       << "0";
        QTest::newRow("timer") << "Lab_s_25"
                               << "Таймер:";
        QTest::newRow("timer value") << "Lab_s_23"
                                     << "0";
        QTest::newRow("unused field") << "tt_dd_22"
                                      << "0";
        QTest::newRow("panel 1") << "panel_1"
                                 << "Ожидание...";
        QTest::newRow("panel 2") << "panel_2"
                                 << "00.00.0000";
        QTest::newRow("panel 3") << "panel_3"
                                 << "00:00:00";
        QTest::newRow("panel 4") << "panel_4"
                                 << "Конвертер отключен";
        QTest::newRow("panel 5") << "panel_5" << appCaption();
    }
    // The QVERIFY returns early on a missing control, before shownText dereferences it.
    void startTexts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QWidget* w = find(name);
        QVERIFY(w);
        QCOMPARE(shownText(w), text);
    }

    // These controls hold state even though they are not shown: the 25 fields tt_dd_0 to tt_dd_24,
    // and the six post counters. The cost and site fields are read-only, while the tariff field
    // tt_dd_24 accepts input.
    void hiddenStateExists() {
        for (int i = 0; i <= 24; ++i)
            QVERIFY(find<Text2C>(QStringLiteral("tt_dd_%1").arg(i)));
        for (int i = 0; i < 6; ++i)
            QVERIFY(find<QLabel>(QStringLiteral("posts_%1").arg(i)));
        QVERIFY(find<QPlainTextEdit>("Text3"));
        QVERIFY(find<QListWidget>("List2"));
        QVERIFY(find<QLineEdit>("com_name"));
        QVERIFY(find<QrWidget>("Image1"));
        QVERIFY(!find<Text2C>("tt_dd_23")->isEnabled());
        QVERIFY(!find<Text2C>("Text2")->isEnabled());
        QVERIFY(find<Text2C>("tt_dd_24")->isEnabled());
    }

    // Neighbouring columns overlap by 15 twips: the middle column starts at 2400 while the left
    // one ends at 2415, and the right column starts at 6420 while the middle one ends at 6435.
    void placesInTwips_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place"); // twips, relative to the window
        QTest::newRow("left column") << "Frame3D3" << QRect(0, 0, 2415, 4275);
        QTest::newRow("middle column") << "Stol_1" << QRect(2400, 0, 4035, 4275);
        QTest::newRow("right column") << "Picture3" << QRect(6420, 0, 2415, 4275);
        QTest::newRow("port selector") << "Combo5" << QRect(120, 300, 1095, 360);
        QTest::newRow("rescan") << "ButSam1" << QRect(1320, 300, 975, 315);
        QTest::newRow("connect") << "ButSam2" << QRect(120, 720, 2175, 315);
        QTest::newRow("address") << "dannies_0" << QRect(1920, 1230, 375, 315);
        QTest::newRow("reset date") << "dannies_1" << QRect(60, 1920, 1095, 315);
        QTest::newRow("reset time") << "dannies_2" << QRect(1260, 1920, 1095, 315);
        QTest::newRow("entry timer") << "Combo2" << QRect(1500, 2700, 795, 360);
        QTest::newRow("update period") << "Combo4" << QRect(1500, 3420, 795, 360);
        QTest::newRow("save timers") << "Command4" << QRect(120, 3840, 2175, 315);
        QTest::newRow("posts heading") << "Lab_s_7" << QRect(2940, 60, 2895, 525);
        QTest::newRow("post 1 box") << "Framesw_0" << QRect(2460, 600, 1250, 1035);
        QTest::newRow("post 6 box") << "Framesw_5" << QRect(5100, 1680, 1250, 1035);
        QTest::newRow("tariff") << "tt_dd_24" << QRect(4560, 3360, 555, 315);
        QTest::newRow("cost") << "tt_dd_23" << QRect(5190, 3360, 1155, 315);
        QTest::newRow("poll") << "Command2" << QRect(6540, 120, 2175, 315);
        QTest::newRow("site identifier") << "Text2" << QRect(7140, 1560, 915, 315);
        QTest::newRow("last frame") << "txt_input" << QRect(6480, 2700, 2265, 345);
        QTest::newRow("last reply") << "Text1 reply" << QRect(6480, 3060, 2265, 495);
        QTest::newRow("upload") << "SENDS_FTP" << QRect(6480, 3600, 2235, 315);
        QTest::newRow("name line") << "txt_name_adres" << QRect(6480, 3960, 2295, 255);
        QTest::newRow("status bar") << "StatusBar1" << QRect(0, 4275, 8835, 360);
        QTest::newRow("qr panel") << "Picture1" << QRect(180, 60, 8475, 4155);
        QTest::newRow("qr picture") << "Image1" << QRect(2640, 240, 3495, 3495);
    }
    // Positions are compared with one pixel of slack, but sizes must match exactly, because the
    // expected size is converted from one twip value and not from a sum.
    void placesInTwips() {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QWidget* w = find(name);
        QVERIFY(w);
        const QRect got = inWindow(w);
        // Each edge is converted on its own, so a sum of rounded parts may differ by one pixel.
        const QRect want = twips::rect(place.x(), place.y(), place.width(), place.height(), w);
        QVERIFY2(qAbs(got.x() - want.x()) <= 1 && qAbs(got.y() - want.y()) <= 1,
                 qPrintable(QStringLiteral("at %1,%2").arg(got.x()).arg(got.y())));
        QCOMPARE(got.size(), want.size());
    }

    // One inch is 1440 twips. At 96 DPI the connect button is 2175*96/1440 = 145 px wide and 315 →
    // 21 px high, and a selector is 360 → 24 px high.
    void sizesFollowTheDpi() {
        const qreal dpi = twips::dpi(m_form.get());
        QCOMPARE(find("ButSam2")->width(), qRound(2175 * dpi / 1440));
        QCOMPARE(find("ButSam2")->height(), qRound(315 * dpi / 1440));
        QCOMPARE(find("Combo2")->height(), qRound(360 * dpi / 1440));
    }

    // Panels start at the running sum of the widths before them: 0, 3000, 4000, 4900 and 7000
    // twips. A width may fall short by up to 45 twips, which is 3 px at 96 DPI.
    void statusPanelWidths() {
        const int widths[5] = {3000, 1000, 900, 2100, 1800};
        int left = 0;
        for (int n = 1; n <= 5; ++n) {
            QWidget* p = find(QStringLiteral("panel_%1").arg(n));
            QVERIFY(p);
            // Each panel spans its width, less a small gap to the next one.
            QCOMPARE(p->x(), twips::toPx(left, p));
            QVERIFY(qAbs(p->width() - twips::toPx(widths[n - 1], p)) <= twips::toPx(45, p));
            left += widths[n - 1];
        }
    }

    // The form is destroyed before the model is filled and is built afterwards, so every value
    // seen here must come from reading the model at construction. Index 2 of the list "1", "2",
    // "3" shows "3". Picture1 is only checked after the window is shown, because isVisible is
    // false for a child of a hidden window.
    void startsFromTheModel() {
        m_form.reset();
        m_model->setPanel(4, texts::connected);
        m_model->setItems(Ctl::combo(4), {"1", "2", "3"});
        m_model->setListIndex(Ctl::combo(4), 2);
        m_model->setText(Ctl::ttDd(24), "7");
        m_model->setVisible(Ctl::picture1(), true);
        m_form = std::make_unique<Form2>(*m_model);
        QCOMPARE(shownText(find("panel_4")), texts::connected);
        QCOMPARE(find<InCombo>("Combo4")->listCount(), 3);
        QCOMPARE(find<InCombo>("Combo4")->listIndex(), 2);
        QCOMPARE(find<InCombo>("Combo4")->text(), QStringLiteral("3"));
        QCOMPARE(find<Text2C>("tt_dd_24")->text(), QStringLiteral("7"));
        showForm();
        QVERIFY(find("Picture1")->isVisible());
    }

    // Each row pairs a model key with the object name of the control expected to show its value.
    void modelChangesShow_data() {
        QTest::addColumn<Ctl>("ctl");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("post cars") << Ctl::posts(2) << "posts_2"
                                   << "17";
        QTest::newRow("post minutes") << Ctl::labS(16) << "Lab_s_16"
                                      << "Всего минут: 204";
        QTest::newRow("posts heading") << Ctl::labS(7) << "Lab_s_7"
                                       << "КОЛИЧЕСТВО АВТОМОБИЛЕЙ С 01.02.2026";
        QTest::newRow("panel 1") << Ctl::panel(1) << "panel_1" << texts::sendDone;
        QTest::newRow("panel 4") << Ctl::panel(4) << "panel_4" << texts::connected;
        QTest::newRow("connect caption") << Ctl::butSam(2) << "ButSam2" << texts::disconnectCaption;
        QTest::newRow("reset date") << Ctl::dannies(1) << "dannies_1"
                                    << "01.02.2026";
        QTest::newRow("cost") << Ctl::ttDd(23) << "tt_dd_23"
                              << "450";
        QTest::newRow("hidden clock field") << Ctl::ttDd(1) << "tt_dd_1"
                                            << "12:00:01";
        QTest::newRow("site identifier") << Ctl::text2() << "Text2"
                                         << "site-7";
        QTest::newRow("last frame") << Ctl::txtInput() << "txt_input"
                                    << "FF A0 C1";
        QTest::newRow("last reply") << Ctl::text1() << "Text1 reply"
                                    << "FF A0 C1 01";
        QTest::newRow("report") << Ctl::text3() << "Text3"
                                << "line 1\nline 2";
        QTest::newRow("saved port") << Ctl::comName() << "com_name"
                                    << "COM3";
        QTest::newRow("page link") << Ctl::lblName() << "lbl_name"
                                   << "host/wash/x/wash.html";
        QTest::newRow("download link") << Ctl::label2() << "Label2"
                                       << "http://host/wash/dezidazo.apk";
        QTest::newRow("selector text") << Ctl::combo(5) << "Combo5"
                                       << "COM4";
        QTest::newRow("hours and minutes") << Ctl::labS(24) << "Lab_s_24"
                                           << "2ч. 5м.";
    }
    // Counts the controls' own change and click signals while the model is updated. A model write
    // must reach the screen without looking like operator input, so the count has to stay at zero.
    void modelChangesShow() {
        QFETCH(Ctl, ctl);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QWidget* w = find(name);
        QVERIFY(w);
        int controlEvents = 0;
        for (auto* f : m_form->findChildren<Text2C*>())
            connect(f, &Text2C::Change, this, [&] { ++controlEvents; });
        for (auto* c : m_form->findChildren<InCombo*>())
            connect(c, &InCombo::Click, this, [&] { ++controlEvents; });
        m_model->setText(ctl, value);
        QCOMPARE(shownText(w), value);
        QCOMPARE(controlEvents, 0);
    }

    // Disabling leaves the caption unchanged. Clearing a selector's list resets the count to 0 and
    // the index to -1 but keeps the text "1" that was last shown, and none of these steps fires
    // Click.
    void enabledAndListsShow() {
        m_model->setEnabled(Ctl::command(4), false);
        QVERIFY(!find("Command4")->isEnabled());
        QCOMPARE(shownText(find("Command4")), QStringLiteral("СОХРАНИТЬ")); // design caption kept
        m_model->setEnabled(Ctl::command(4), true);
        QVERIFY(find("Command4")->isEnabled());
        m_model->setEnabled(Ctl::combo(5), false);
        QVERIFY(!find("Combo5")->isEnabled());

        auto* combo = find<InCombo>("Combo2");
        QSignalSpy click(combo, &InCombo::Click);
        m_model->setItems(Ctl::combo(2), {"0", "1", "2"});
        m_model->setListIndex(Ctl::combo(2), 1);
        QCOMPARE(combo->listCount(), 3);
        QCOMPARE(combo->listIndex(), 1);
        QCOMPARE(combo->text(), QStringLiteral("1"));
        m_model->clearItems(Ctl::combo(2));
        QCOMPARE(combo->listCount(), 0);
        QCOMPARE(combo->listIndex(), -1);
        QCOMPARE(combo->text(), QStringLiteral("1"));
        QCOMPARE(click.count(), 0);

        m_model->setItems(Ctl::list2(), {"01.03.26", "02.03.26"});
        QCOMPARE(find<QListWidget>("List2")->count(), 2);
    }

    // A choice in a selector's list is the operator's input, reported once; what it means is the
    // presenter's business, so the model is left as it was.
    void selectorChoiceIsReported_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("choice");
        QTest::newRow("another entry") << 0 << 3;
        QTest::newRow("the selected entry again") << 3 << 3;
    }
    // The selector's text is set to "typed", which is not in the list. The reported index is then
    // the one the operator clicked, not one derived from the text.
    void selectorChoiceIsReported() {
        QFETCH(int, before);
        QFETCH(int, choice);
        m_model->setItems(Ctl::combo(4), {"1", "2", "3", "4", "5"});
        m_model->setListIndex(Ctl::combo(4), before);
        m_model->setText(Ctl::combo(4), "typed");
        showForm();
        QSignalSpy chosen(m_form.get(), &Form2::chosen);
        choose(find<InCombo>("Combo4"), choice);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).value<Ctl>(), Ctl::combo(4));
        QCOMPARE(chosen.at(0).at(1).toInt(), choice);
    }

    void typingIsReported() {
        m_model->setItems(Ctl::combo(5), {"COM1", "COM2"});
        m_model->setListIndex(Ctl::combo(5), 0);
        showForm();
        QSignalSpy edited(m_form.get(), &Form2::edited);
        QSignalSpy chosen(m_form.get(), &Form2::chosen);
        const auto last = [&](Ctl c) {
            for (qsizetype i = edited.size() - 1; i >= 0; --i)
                if (edited.at(i).at(0).value<Ctl>() == c)
                    return edited.at(i).at(1).toString();
            return QStringLiteral("<none>");
        };

        auto* portText = find<InCombo>("Combo5")->findChild<QLineEdit*>("Text1");
        // Selecting everything first means the typed "COM9" replaces "COM1" instead of being
        // appended to it.
        portText->selectAll();
        QTest::keyClicks(portText, "COM9");
        QCOMPARE(last(Ctl::combo(5)), QStringLiteral("COM9"));

        auto* tariff = find<Text2C>("tt_dd_24")->findChild<QLineEdit*>("BluText");
        QTest::keyClicks(tariff, "12.5");
        QCOMPARE(last(Ctl::ttDd(24)), QStringLiteral("12.5"));
        // Esc in the tariff field empties it, and the emptying is reported as an edit with an
        // empty string.
        QTest::keyClick(tariff, Qt::Key_Escape);
        QCOMPARE(last(Ctl::ttDd(24)), QString());

        auto* name = find<QLineEdit>("txt_name_adres");
        name->setFocus();
        // The name is typed as key events that carry only the character text, with Qt::Key_unknown
        // as the key code, sent one character at a time to the focused field.
        for (QChar ch : QStringLiteral("Мойка")) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(name, &key);
        }
        QCOMPARE(last(Ctl::txtNameAdres()), QStringLiteral("Мойка"));
        // Typing into a selector's text part is an edit, never a choice.
        QCOMPARE(chosen.count(), 0);
    }

    // commandClicked carries the command's number, so the recorded order 2, 1, 3, 4 follows the
    // click order and not the numbering. Rescan, connect and upload each have a signal of their
    // own.
    void buttonsBecomeSignals() {
        showForm();
        QSignalSpy commands(m_form.get(), &Form2::commandClicked);
        QSignalSpy rescan(m_form.get(), &Form2::butSam1Clicked);
        QSignalSpy connectSpy(m_form.get(), &Form2::butSam2Clicked);
        QSignalSpy upload(m_form.get(), &Form2::sendsFtpClicked);
        for (const char* name : {"Command2", "Command1", "Command3", "Command4"})
            QTest::mouseClick(find(QString::fromLatin1(name)), Qt::LeftButton);
        QTest::mouseClick(find("ButSam1"), Qt::LeftButton);
        QTest::mouseClick(find("ButSam2"), Qt::LeftButton);
        QTest::mouseClick(find("SENDS_FTP"), Qt::LeftButton);
        QList<int> order;
        for (const auto& args : commands)
            order << args.at(0).toInt();
        QCOMPARE(order, (QList<int>{2, 1, 3, 4}));
        QCOMPARE(rescan.count(), 1);
        QCOMPARE(connectSpy.count(), 1);
        QCOMPARE(upload.count(), 1);
        // A disabled command does nothing.
        m_model->setEnabled(Ctl::command(2), false);
        QTest::mouseClick(find("Command2"), Qt::LeftButton);
        // The count stays at 4: clicking a disabled button emits nothing.
        QCOMPARE(commands.count(), 4);
    }

    // Hovering turns the link pure blue. Moving the pointer over the middle column near its
    // bottom-right corner restores the colour it had before.
    void pageLinkHoverAndPress() {
        m_model->setText(Ctl::lblName(), "wash.example.com/wash/site-1/wash.html");
        showForm();
        auto* link = find<QLabel>("lbl_name");
        const QColor normal = link->palette().color(QPalette::WindowText);
        moveOver(link, QPoint(4, 4));
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QWidget* stol = find("Stol_1");
        moveOver(stol, QPoint(stol->width() - 5, stol->height() - 5));
        QCOMPARE(link->palette().color(QPalette::WindowText), normal);

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, 4));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first(), QUrl("http://wash.example.com/wash/site-1/wash.html"));
    }

    // A QR code is at least 21 modules wide. The 7-module finder pattern in the top-left corner
    // has a dark corner (0,0) and (6,6), a light inner ring at (1,1) and a dark centre at (3,3).
    // If the code's width divides evenly by the module count, every module is a whole number of
    // device pixels.
    void qrPanelShowsAndHides() {
        m_model->setText(Ctl::label2(), "http://wash.example.com/wash/dezidazo.apk");
        showForm();
        QWidget* panel = find("Picture1");
        auto* image = find<QrWidget>("Image1");
        QCOMPARE(image->text(), QStringLiteral("http://wash.example.com/wash/dezidazo.apk"));
        QVERIFY(image->moduleCount() >= 21);
        // The finder pattern in the top-left corner, drawn with whole-pixel modules.
        QVERIFY(image->module(0, 0) && image->module(6, 6) && !image->module(1, 1) && image->module(3, 3));
        QCOMPARE(image->deviceCodeRect().width() % image->moduleCount(), 0);

        QTest::mouseClick(find("qr_source"), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(m_model->visible(Ctl::picture1()));
        QVERIFY(panel->isVisible());
        QVERIFY(qrTimer()->isActive());
        // The grab is in device pixels, so its size is the widget size times the pixel ratio, and
        // device-pixel coordinates index it directly. A point 1.5 modules in lies in module 1, the
        // light ring, and the pixel just above-left of the code lies in the surrounding white
        // margin.
        const QImage shot = image->grab().toImage();
        // In device pixels: the finder's outer ring is dark, the ring inside it light.
        const QRect code = image->deviceCodeRect();
        const int module = code.width() / image->moduleCount();
        QCOMPARE(shot.size(), image->size() * image->devicePixelRatioF());
        QCOMPARE(QColor(shot.pixel(code.topLeft())), QColor(Qt::black));
        QCOMPARE(QColor(shot.pixel(code.topLeft() + QPoint(module * 3 / 2, module * 3 / 2))),
                 QColor(Qt::white));
        QCOMPARE(QColor(shot.pixel(code.topLeft() - QPoint(1, 1))), QColor(Qt::white)); // quiet zone

        // Emitting timeout through invokeMethod runs the hiding at once instead of waiting for the
        // timer's real interval; afterwards the timer is expected to be stopped.
        QVERIFY(QMetaObject::invokeMethod(qrTimer(), "timeout"));
        QVERIFY(!panel->isVisible());
        QVERIFY(!qrTimer()->isActive());

        // A press of the picture hides it at once; the timer runs on and hides it again harmlessly.
        QTest::mouseClick(find("qr_source"), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(panel->isVisible());
        QTest::mouseClick(image, Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QVERIFY(qrTimer()->isActive());
        QVERIFY(QMetaObject::invokeMethod(qrTimer(), "timeout"));
        QVERIFY(!panel->isVisible());
        QVERIFY(!qrTimer()->isActive());
    }

    // Esc closes the QR panel as a press of its picture does. The keyboard is the panel's while it
    // shows, so the key empties no field under it, and goes back to that field afterwards.
    void qrPanelClosesOnEsc() {
        m_model->setText(Ctl::ttDd(24), "12");
        showForm();
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        auto* tariff = find<Text2C>("tt_dd_24")->findChild<QLineEdit*>("BluText");
        QTest::mouseClick(tariff, Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(tariff->hasFocus());
        QTest::mouseClick(find("qr_source"), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(find("Picture1")->isVisible());
        QTest::keyClick(m_form->windowHandle(), Qt::Key_Escape);
        QVERIFY(!find("Picture1")->isVisible());
        QVERIFY(!m_model->visible(Ctl::picture1()));
        QCOMPARE(tariff->text(), QStringLiteral("12"));
        QVERIFY(tariff->hasFocus());
        // The timer runs on and hides the hidden panel harmlessly.
        QVERIFY(qrTimer()->isActive());
        // Esc in the field empties it again, as ever.
        QTest::keyClick(m_form->windowHandle(), Qt::Key_Escape);
        QCOMPARE(tariff->text(), QString());
    }

    // A status text longer than its panel is cut with an ellipsis and shows whole in the panel's
    // tooltip; a short one shows as it is, with no tooltip.
    void longStatusTextInTooltip() {
        showForm();
        auto* panel = find<QLabel>("panel_1");
        const QString longText =
            QStringLiteral("Сервер 127.0.0.1:21 отклонил имя пользователя или пароль: 530 "
                           "Login incorrect. Проверьте поля «Пользователь» и «Пароль»");
        m_model->setPanel(1, longText);
        QVERIFY(panel->text().endsWith(QChar(0x2026)));
        QVERIFY(panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->contentsRect().width());
        QCOMPARE(panel->toolTip(), longText);
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), panel->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(panel, &help);
        QTRY_COMPARE(QToolTip::text(), longText);
        QToolTip::hideText();

        // When a short text follows a long one, the earlier tooltip must be cleared.
        m_model->setPanel(1, texts::waiting);
        QCOMPARE(panel->text(), texts::waiting);
        QVERIFY(panel->toolTip().isEmpty());
    }

    // At 96 DPI, 1000 twips is 66.67 px, which rounds to 67 px, and 67 px converts back to 1005
    // twips. The read-back must still give 1000, so the value as written is returned until the
    // window moves.
    void placementInTwips() {
        FormPlacement placement(*m_form);
        placement.setPositionTwips(1000, 1500);
        QCOMPARE(m_form->pos(), QPoint(twips::toPx(1000, m_form.get()), twips::toPx(1500, m_form.get())));
        // Read back exactly as written, though 1000 twips are no whole number of pixels at 96 DPI.
        QCOMPARE(placement.positionTwips(), QPoint(1000, 1500));
        // Once the operator has moved the window, the position is recomputed from its pixels.
        m_form->move(m_form->pos() + QPoint(10, 0)); // moved by the operator
        QCOMPARE(placement.positionTwips().x(), twips::fromPx(m_form->x(), m_form.get()));
        const QSize screen = m_form->screen()->geometry().size();
        QCOMPARE(placement.screenSizeTwips(), QSize(twips::fromPx(screen.width(), m_form.get()),
                                                    twips::fromPx(screen.height(), m_form.get())));
        const QRect free = m_form->screen()->availableGeometry();
        QCOMPARE(placement.availableTwips(),
                 QRect(twips::fromPx(free.x()), twips::fromPx(free.y()), twips::fromPx(free.width()),
                       twips::fromPx(free.height())));
        // The size as start-up sets it, border and caption counted.
        placement.setSizeTwips(8925, 5070);
        QCOMPARE(placement.sizeTwips(), QSize(8925, 5070));
    }

    // The desktop shows the window with the program's icon and finds its entry by the name.
    void applicationIdentity() {
        const QString name = QCoreApplication::applicationName();
        setApplicationIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("washterm"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("washterm"));
        const QIcon icon = m_form->windowIcon();
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            // Drawn, not blank: the bay's blue fills the middle.
            const QColor middle = image.pixelColor(size / 2, size / 4);
            QVERIFY2(middle.alpha() == 255 && middle.blue() > middle.red(), qPrintable(middle.name()));
        }
        QCoreApplication::setApplicationName(name);
    }

    // The hook must run exactly once and while the window is still visible; close must then
    // succeed and hide the window.
    void closeRunsTheQueryUnloadHook() {
        showForm();
        int calls = 0;
        m_form->setQueryUnloadHook([&] {
            ++calls;
            QVERIFY(m_form->isVisible()); // runs before the window goes
        });
        QVERIFY(m_form->close());
        QCOMPARE(calls, 1);
        QVERIFY(!m_form->isVisible());
    }

    // The error log's box: modal over the window, error icon, OK only, the message as plain text.
    void errorMessageBox() {
        showForm();
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool overWindow = false;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            overWindow = box->parentWidget() == m_form.get() && box->isModal();
            box->button(QMessageBox::Ok)->click();
        });
        m_form->showErrorMessage(QStringLiteral("WashTerm - ОШИБКА!"),
                                 QStringLiteral("Произошла ошибка: 5\r\nОписание: <b>x</b>\r\nФункция: P"));
        QCOMPARE(title, QStringLiteral("WashTerm - ОШИБКА!"));
        QCOMPARE(text, QStringLiteral("Произошла ошибка: 5\nОписание: <b>x</b>\nФункция: P"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(overWindow);
    }

    // Saves two images into the build folder: the filled window, then the same window with the QR
    // panel opened by a press of its link.
    void screenshot() {
        fillLikeAnOperatingDay();
        FormPlacement(*m_form).setSizeTwips(8925, 5070);
        showForm();
        const QString folder = buildFolder();
        QVERIFY(m_form->grab().save(folder + "/form2.png"));
        QTest::mouseClick(find("qr_source"), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(m_form->grab().save(folder + "/form2_qr.png"));
    }
};

// Creates the application object and runs the test slots in the order they are declared, with init
// and cleanup around each one.
QTEST_MAIN(TestForm2)
#include "test_form2.moc"
