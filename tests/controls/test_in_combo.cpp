// InCombo on the offscreen platform: layout in twips, Click rules, text and selection kept apart,
// the drop-down as the operator works it (mouse and keys), focus, hover pictures and properties.
// Mouse events take the window system's road, so an open list grabs them as under a real pointer.
#define QTEST_QPA_MOUSE_HANDLING
#include "controls/in_combo.h"
#include "controls/twips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class TestInCombo : public QObject {
    Q_OBJECT

private:
    // Owns the window; the combo and the other field are its children, so resetting it in cleanup
    // deletes them all and every test starts fresh.
    std::unique_ptr<QWidget> m_window;
    // Not owned here; it lives as long as m_window and dangles after cleanup.
    InCombo* m_combo = nullptr;
    QLineEdit* m_other = nullptr; // another field of the window, where stray keys would land

public:
    // How open() starts the list: a click on the arrow picture (Pic2) or in the text field
    // (Text1).
    enum Opener { ByArrow, ByField };
    Q_ENUM(Opener)
    enum Closer { ByEsc, ByArrowAgain, ByFieldAgain, ByClickOnWindow, ByChoice };
    Q_ENUM(Closer)

private:
    // The helpers look children up by object name on every call: Text1 is the text field, Pic2 the
    // arrow picture, and Combo1 the QComboBox whose view the tests use as the drop-down list.
    QLineEdit* text1() const { return m_combo->findChild<QLineEdit*>(QStringLiteral("Text1")); }
    QWidget* pic2() const { return m_combo->findChild<QWidget*>(QStringLiteral("Pic2")); }
    QComboBox* combo1() const { return m_combo->findChild<QComboBox*>(QStringLiteral("Combo1")); }
    // Puts "COM1", "COM3" and "COM7" at indexes 0 to 2, so tests that choose row 2 expect "COM7",
    // and index 1 means "COM3".
    void fill() {
        for (const char* s : {"COM1", "COM3", "COM7"})
            m_combo->addItem(QString::fromLatin1(s));
    }
    // A plain pointer move over a point of the control's own surface (outside the text and arrow).
    void moveOverSurface() {
        QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), m_combo->mapToGlobal(QPointF(1, 1)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // Sent straight to the control with sendEvent, so it reaches the control even if a popup
        // holds the mouse.
        QCoreApplication::sendEvent(m_combo, &move);
    }
    // Keys as the keyboard sends them: to the window, which hands them to the focus or the open list.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to the window handle rather than to a widget, so Qt routes them to whatever has
        // focus or to the open list, and the tests can see where they land.
        QTest::keyClick(m_window->windowHandle(), key, modifiers);
    }
    void type(const QString& chars) {
        // Each character goes through toLatin1, so this helper suits only Latin-1 text such as the
        // digits typed here.
        for (QChar ch : chars)
            QTest::keyClick(m_window->windowHandle(), ch.toLatin1());
    }
    // Window coordinates, routed through the window system, so an open list's grab sees the click
    // as it would see a real pointer.
    void clickWindowAt(QPoint pos) { QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, pos); }
    void open(Opener opener) {
        // QTRY_VERIFY polls until the list is shown or the timeout ends, because opening may
        // finish only after queued events.
        QTest::mouseClick(opener == ByArrow ? pic2() : text1(), Qt::LeftButton);
        QTRY_VERIFY(m_combo->isListShown());
    }
    void chooseEntry(int row) {
        // Clicks the centre of the row's visual rectangle in the list's viewport, as the operator
        // would.
        QAbstractItemView* view = combo1()->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
    }

private Q_SLOTS:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_combo = new InCombo(m_window.get());
        // Placed at (120, 300) twips with the width and height of the port selector, a size that
        // layoutFollowsTwips also checks.
        m_combo->placeTwips(120, 300, 1095, 360);
        m_other = new QLineEdit(m_window.get());
        m_other->setObjectName(QStringLiteral("other"));
        m_other->setGeometry(200, 20, 120, 24);
        m_window->show();
        // Focus and keyboard checks need an exposed, active window; without these waits Tab and
        // typed keys would go nowhere.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    // Width grows to at least 500 twips, and height is 360 whatever is placed: 400 and 200 both
    // become 360.
    void layoutFollowsTwips_data() {
        QTest::addColumn<int>("placedWidth");
        QTest::addColumn<int>("placedHeight");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("narrower than 500 grows to 500") << 300 << 400 << 500 << 360;
        QTest::newRow("exactly 500") << 500 << 360 << 500 << 360;
        QTest::newRow("port selector 1095") << 1095 << 360 << 1095 << 360;
        QTest::newRow("timer selector 795, height forced") << 795 << 200 << 795 << 360;
    }
    void layoutFollowsTwips() {
        QFETCH(int, placedWidth);
        QFETCH(int, placedHeight);
        QFETCH(int, width);
        QFETCH(int, height);
        m_combo->placeTwips(0, 0, placedWidth, placedHeight);
        QCOMPARE(m_combo->size(), twips::size(width, height, m_combo));
        QCOMPARE(m_combo->widthTwips(), width);
        // For a width of 1095 the field is 720 twips wide, and the arrow starts at 810 with 225
        // twips of width, leaving 60 twips on the right.
        QCOMPARE(text1()->geometry(), twips::rect(60, 30, width - 375, 240, m_combo));
        QCOMPARE(pic2()->geometry(), twips::rect(width - 285, 30, 225, 285, m_combo));
        // The hidden combo box spans the control's width less 15 twips, 1080 for 1095.
        QCOMPARE(combo1()->width(), twips::toPx(width - 15, m_combo));
        QVERIFY(!combo1()->isVisible());

        // A plain resize by the container keeps the rules too.
        m_combo->resize(twips::toPx(200, m_combo), 5);
        QCOMPARE(m_combo->size(), twips::size(500, 360, m_combo));
    }

    // Click comes from every setText, even when the text does not change: two equal writes give
    // two signals.
    void writingTextAlwaysRaisesClick() {
        QSignalSpy click(m_combo, &InCombo::Click);
        m_combo->setText(QStringLiteral("5"));
        m_combo->setText(QStringLiteral("5"));
        QCOMPARE(click.count(), 2);
        QCOMPARE(m_combo->text(), QStringLiteral("5"));
    }

    // From index 1, setListIndex raises Click only when it moves to another existing entry; 3, 200
    // and -1 are ignored, leaving index 1 and "COM3".
    void listIndexWrites_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("listIndex");
        QTest::addColumn<QString>("text");
        QTest::newRow("another entry selects it") << 2 << 1 << 2 << "COM7";
        QTest::newRow("the selected entry: nothing") << 1 << 0 << 1 << "COM3";
        QTest::newRow("beyond the last entry ignored") << 3 << 0 << 1 << "COM3";
        QTest::newRow("far beyond ignored") << 200 << 0 << 1 << "COM3";
        QTest::newRow("negative ignored") << -1 << 0 << 1 << "COM3";
    }
    void listIndexWrites() {
        QFETCH(int, index);
        QFETCH(int, clicks);
        QFETCH(int, listIndex);
        QFETCH(QString, text);
        fill();
        // Adding entries leaves nothing selected until setListIndex.
        QCOMPARE(m_combo->listIndex(), -1);
        m_combo->setListIndex(1);
        QSignalSpy click(m_combo, &InCombo::Click);
        m_combo->setListIndex(index);
        QCOMPARE(click.count(), clicks);
        QCOMPARE(m_combo->listIndex(), listIndex);
        QCOMPARE(m_combo->text(), text);
    }

    // clear empties the entries and the index but leaves the shown text, and raises no Click.
    void clearKeepsTheText() {
        fill();
        m_combo->setListIndex(2);
        QSignalSpy click(m_combo, &InCombo::Click);
        m_combo->clear();
        QCOMPARE(m_combo->text(), QStringLiteral("COM7"));
        QCOMPARE(m_combo->listIndex(), -1);
        QCOMPARE(m_combo->listCount(), 0);
        QCOMPARE(click.count(), 0);
    }

    void listMethods() {
        fill();
        // The second argument places "COM2" at index 1, ahead of "COM3", giving four entries.
        m_combo->addItem(QStringLiteral("COM2"), 1);
        QCOMPARE(m_combo->list(1), QStringLiteral("COM2"));
        QCOMPARE(m_combo->listCount(), 4);
        m_combo->removeItem(9); // out of range: nothing
        // Removing index 0 drops "COM1", so "COM2" moves to index 0.
        m_combo->removeItem(0);
        QCOMPARE(m_combo->list(0), QStringLiteral("COM2"));
        m_combo->setList(0, QStringLiteral("COM12"));
        QCOMPARE(m_combo->list(0), QStringLiteral("COM12"));
        QCOMPARE(m_combo->itemData(0), 0);
        QCOMPARE(m_combo->listIndex(), -1); // adding never selects by itself
    }

    // Typed text stays apart from the selection: the field reads "COM9" while the index stays 1,
    // and only textEdited is raised.
    void typingRaisesNothingAndKeepsTheSelection() {
        fill();
        m_combo->setListIndex(1);
        QSignalSpy click(m_combo, &InCombo::Click);
        QSignalSpy change(m_combo, &InCombo::Change);
        QSignalSpy edited(m_combo, &InCombo::textEdited);
        text1()->setFocus();
        text1()->selectAll();
        // keyClicks sends straight to the field, skipping the window's key routing that type()
        // uses.
        QTest::keyClicks(text1(), QStringLiteral("COM9"));
        QCOMPARE(m_combo->text(), QStringLiteral("COM9"));
        QCOMPARE(m_combo->listIndex(), 1);
        QCOMPARE(click.count(), 0);
        QCOMPARE(change.count(), 0);
        QVERIFY(edited.count() > 0);
    }

    void arrowOpensTheListUnderTheControlAndAChoiceClicks() {
        fill();
        QSignalSpy click(m_combo, &InCombo::Click);
        QSignalSpy chosen(m_combo, &InCombo::itemChosen);
        QTest::mouseClick(pic2(), Qt::LeftButton);
        QTRY_VERIFY(m_combo->isListShown());
        QAbstractItemView* view = combo1()->view();
        const QPoint popupTop = view->window()->mapToGlobal(QPoint(0, 0));
        // The list must open below the control, with a 2-pixel allowance for frames.
        QVERIFY(popupTop.y() >= m_combo->mapToGlobal(QPoint(0, 0)).y() + m_combo->height() - 2);

        const QRect item = view->visualRect(view->model()->index(2, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_VERIFY(!m_combo->isListShown());
        QCOMPARE(click.count(), 1);
        QCOMPARE(chosen.count(), 1);
        // itemChosen carries the chosen row, 2 here, which also becomes listIndex, with the text
        // "COM7".
        QCOMPARE(chosen.at(0).at(0).toInt(), 2);
        QCOMPARE(m_combo->text(), QStringLiteral("COM7"));
        QCOMPARE(m_combo->listIndex(), 2);
    }

    // A narrow control's list shows its longest entry whole, however many entries it has.
    void theListFitsItsLongestEntry_data() {
        QTest::addColumn<int>("entries");
        QTest::newRow("a few") << 3;
        QTest::newRow("more than it shows") << 20;
    }
    // The longest entry is last; with 20 entries the list cannot show them all, yet its last row
    // must still be wide enough for that text, and the popup wider than the control.
    void theListFitsItsLongestEntry() {
        QFETCH(int, entries);
        const QString longest = QStringLiteral("COM3 — нет доступа");
        for (int i = 0; i < entries - 1; ++i)
            m_combo->addItem(QStringLiteral("COM%1").arg(i + 10));
        m_combo->addItem(longest);
        open(ByArrow);
        QAbstractItemView* view = combo1()->view();
        const QRect last = view->visualRect(view->model()->index(entries - 1, 0));
        QVERIFY2(last.width() >= view->fontMetrics().horizontalAdvance(longest),
                 qPrintable(QStringLiteral("row %1 px wide").arg(last.width())));
        QVERIFY(view->window()->width() > m_combo->width());
    }
    // Holding the button on the arrow opens the list; the release over the arrow must not close
    // it, and a move onto the list must not choose an entry.
    void arrowPressAndReleaseLeaveTheListOpen() {
        fill();
        QTest::mousePress(pic2(), Qt::LeftButton);
        QTRY_VERIFY(m_combo->isListShown());
        QTest::mouseRelease(pic2(), Qt::LeftButton);
        QVERIFY(m_combo->isListShown());
        // The pointer resting on the list after the release chooses nothing.
        QTest::mouseMove(combo1()->view()->viewport());
        QVERIFY(m_combo->isListShown());
        QCOMPARE(m_combo->listIndex(), -1);
    }

    // However the list closes, the field looks and works as before: enabled, with the keyboard.
    void closingTheListGivesTheFieldBack_data() {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<Closer>("closer");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("text");
        // "COM3" is the entry selected before opening; "COM7" is row 2, which ByChoice picks.
        const QString kept = QStringLiteral("COM3");
        const QString chosen = QStringLiteral("COM7");
        QTest::newRow("arrow, Esc") << ByArrow << ByEsc << 0 << kept;
        QTest::newRow("arrow, arrow again") << ByArrow << ByArrowAgain << 0 << kept;
        QTest::newRow("arrow, click in the field") << ByArrow << ByFieldAgain << 0 << kept;
        QTest::newRow("arrow, click on the window") << ByArrow << ByClickOnWindow << 0 << kept;
        QTest::newRow("arrow, a choice") << ByArrow << ByChoice << 1 << chosen;
        QTest::newRow("field, Esc") << ByField << ByEsc << 0 << kept;
        QTest::newRow("field, arrow") << ByField << ByArrowAgain << 0 << kept;
        QTest::newRow("field, field again") << ByField << ByFieldAgain << 0 << kept;
        QTest::newRow("field, click on the window") << ByField << ByClickOnWindow << 0 << kept;
        QTest::newRow("field, a choice") << ByField << ByChoice << 1 << chosen;
    }
    void closingTheListGivesTheFieldBack() {
        QFETCH(Opener, opener);
        QFETCH(Closer, closer);
        QFETCH(int, clicks);
        QFETCH(QString, text);
        fill();
        m_combo->setListIndex(1);
        QSignalSpy click(m_combo, &InCombo::Click);
        // Records every focus change while the list opens and closes, so the loop at the end can
        // check that none went to m_other.
        QSignalSpy focusMoves(qApp, &QApplication::focusChanged);
        open(opener);
        // A click in the field greys it while the list is open.
        QCOMPARE(text1()->isEnabled(), opener == ByArrow);

        // Each closer is a real operator action: a key through the window, a click on the arrow or
        // field, a click on empty window space, or a click on an entry.
        switch (closer) {
        case ByEsc:
            type(Qt::Key_Escape);
            break;
        case ByArrowAgain:
            QTest::mouseClick(pic2(), Qt::LeftButton);
            break;
        case ByFieldAgain:
            QTest::mouseClick(text1(), Qt::LeftButton);
            break;
        case ByClickOnWindow:
            // The point lies outside m_other's geometry (200, 20, 120 by 24), so the click falls
            // on the window's empty space.
            clickWindowAt(QPoint(350, 250));
            break;
        case ByChoice:
            chooseEntry(2);
            break;
        }
        // Whichever way it closed, the field must be enabled again, hold the keyboard, and have an
        // active palette, so it does not look greyed.
        QTRY_VERIFY(!m_combo->isListShown());
        QVERIFY(text1()->isEnabled());
        QTRY_VERIFY(text1()->hasFocus());
        // The control itself also reports focus while its field holds it.
        QVERIFY(m_combo->hasFocus());
        QCOMPARE(click.count(), clicks);
        QCOMPARE(m_combo->text(), text);
        QCOMPARE(text1()->palette().currentColorGroup(), QPalette::Active);
        // The keyboard never strayed into a neighbour on the way (it would select its text).
        for (const auto& move : focusMoves)
            QVERIFY(move.at(1).value<QWidget*>() != m_other);
    }

    // Pressing in the field, dragging off the control and releasing there opens nothing and leaves
    // the field enabled and focused.
    void aPressInTheFieldReleasedElsewhereOpensNothing() {
        fill();
        QTest::mousePress(text1(), Qt::LeftButton);
        QTest::mouseMove(m_window->windowHandle(), QPoint(350, 250));
        QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(350, 250));
        QVERIFY(!m_combo->isListShown());
        QVERIFY(text1()->isEnabled());
        QVERIFY(text1()->hasFocus());
    }

    // A click on another field closes the list without typing anything into that field.
    void aClickOnAnotherFieldClosesTheList() {
        fill();
        open(ByField);
        QTest::mouseClick(m_other, Qt::LeftButton);
        QTRY_VERIFY(!m_combo->isListShown());
        QVERIFY(text1()->isEnabled());
        // The closing press stays with the list here, as with any Qt selector on X11 and offscreen,
        // so the keyboard is back in the field; a platform that hands the press on to the field
        // under it gives that field the focus. Either way it is in a field, not lost.
        QTRY_VERIFY(text1()->hasFocus() || m_other->hasFocus());
        QCOMPARE(m_other->text(), QString());
    }

    // The timer selectors take a typed value: after a click and Esc the digits go into the field,
    // replacing the value shown, and Enter hands the typed value to the window.
    void typingAfterAClickLandsInTheField_data() {
        QTest::addColumn<Opener>("opener");
        QTest::newRow("after the arrow") << ByArrow;
        QTest::newRow("after the field") << ByField;
    }
    void typingAfterAClickLandsInTheField() {
        QFETCH(Opener, opener);
        // setItems and setListIndexSilently show "10" without raising any signal before the spies
        // start.
        m_combo->setItems({QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("20")});
        m_combo->setListIndexSilently(1);
        QSignalSpy click(m_combo, &InCombo::Click);
        QSignalSpy change(m_combo, &InCombo::Change);
        QSignalSpy edited(m_combo, &InCombo::textEdited);
        QSignalSpy committed(m_combo, &InCombo::textCommitted);
        open(opener);
        type(Qt::Key_Escape);
        QTRY_VERIFY(!m_combo->isListShown());
        // Typed through the window after Esc, "45" must replace the shown "10" rather than extend
        // it, and must not reach m_other.
        type(QStringLiteral("45"));
        QCOMPARE(m_combo->text(), QStringLiteral("45"));
        QCOMPARE(m_other->text(), QString());
        QVERIFY(!edited.isEmpty());
        QCOMPARE(edited.last().at(0).toString(), QStringLiteral("45"));
        QCOMPARE(committed.count(), 0);
        // Return raises textCommitted once with the typed text, while the index stays 1 and no
        // Click or Change comes.
        type(Qt::Key_Return);
        QCOMPARE(committed.count(), 1);
        QCOMPARE(committed.at(0).at(0).toString(), QStringLiteral("45"));
        QCOMPARE(m_combo->listIndex(), 1);
        QCOMPARE(click.count(), 0);
        QCOMPARE(change.count(), 0);
    }

    void keyboardReachesTheSelector() {
        fill();
        m_combo->setListIndex(0);
        m_other->setFocus();
        QTRY_VERIFY(m_other->hasFocus());
        // Tab from the other field must land in the control's text field.
        type(Qt::Key_Tab);
        QTRY_VERIFY(text1()->hasFocus());
        // Alt+Down opens the list, as on any selector; the keys then walk it and Enter chooses.
        QSignalSpy click(m_combo, &InCombo::Click);
        type(Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(m_combo->isListShown());
        // From index 0, Down moves to "COM3"; Return chooses it and raises one Click.
        type(Qt::Key_Down);
        type(Qt::Key_Return);
        QTRY_VERIFY(!m_combo->isListShown());
        QCOMPARE(click.count(), 1);
        QCOMPARE(m_combo->text(), QStringLiteral("COM3"));
        QTRY_VERIFY(text1()->hasFocus());
        // The control itself hands the focus to its field, for a window that focuses it.
        m_other->setFocus();
        // Focusing the control hands the focus on to its text field.
        m_combo->setFocus();
        QTRY_VERIFY(text1()->hasFocus());
    }

    void disablingTheControlClosesItsList() {
        fill();
        open(ByArrow);
        // Disabling the control while its list is open closes the list.
        m_combo->setEnabled(false);
        QTRY_VERIFY(!m_combo->isListShown());
    }

    void hoverPictures() {
        // The arrow is hot only while the pointer is over Pic2; a move over the control's own
        // surface clears it again.
        QVERIFY(!m_combo->isArrowHot());
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), pic2()->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pic2(), &move);
        QVERIFY(m_combo->isArrowHot());
        moveOverSurface();
        QVERIFY(!m_combo->isArrowHot());

        const QImage normal = InCombo::arrowPicture(false).toImage();
        const QImage hot = InCombo::arrowPicture(true).toImage();
        // Both pictures are 15 by 17 pixels, differ, and the hot one is lighter at pixel (7, 3).
        QCOMPARE(normal.size(), QSize(15, 17));
        QCOMPARE(hot.size(), QSize(15, 17));
        QVERIFY(normal != hot);
        // The lighter face under the mouse.
        QVERIFY(qGray(hot.pixel(7, 3)) > qGray(normal.pixel(7, 3)));
    }

    void disabledControlOpensNothing() {
        fill();
        m_combo->setEnabled(false);
        QTest::mouseClick(pic2(), Qt::LeftButton);
        QVERIFY(!m_combo->isListShown());
    }

    // setItems, setListIndexSilently and setTextSilently change the state but raise neither Click
    // nor propertyChanged; the silent text write keeps index 1.
    void silentSettersRaiseNothing() {
        QSignalSpy click(m_combo, &InCombo::Click);
        QSignalSpy changed(m_combo, &InCombo::propertyChanged);
        m_combo->setItems({QStringLiteral("1"), QStringLiteral("2")});
        m_combo->setListIndexSilently(1);
        QCOMPARE(m_combo->text(), QStringLiteral("2"));
        m_combo->setTextSilently(QStringLiteral("7"));
        QCOMPARE(m_combo->text(), QStringLiteral("7"));
        QCOMPARE(m_combo->listIndex(), 1);
        QCOMPARE(click.count(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void persistedProperties_data() {
        QTest::addColumn<QVariantMap>("bag");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pointSize");
        // Font, Text and Enabled start as 11 points, "before" and enabled, so rows that keep
        // everything expect exactly these.
        QFont big;
        big.setPointSize(20);
        QTest::newRow("all stored") << QVariantMap{{"Enabled", false}, {"Text", "COM4"}, {"Font", big}}
                                    << false << "COM4" << 20;
        QTest::newRow("empty bag keeps everything") << QVariantMap{} << true << "before" << 11;
        // A value of the wrong type is skipped key by key, leaving the current property as it was.
        QTest::newRow("unreadable values keep everything")
            << QVariantMap{{"Enabled", "perhaps"}, {"Text", QVariantList{1, 2}}, {"Font", QVariantList{}}}
            << true << "before" << 11;
        // Enabled stored as the text "False" reads as false.
        QTest::newRow("enabled as stored text")
            << QVariantMap{{"Enabled", "False"}} << false << "before" << 11;
    }
    void persistedProperties() {
        QFETCH(QVariantMap, bag);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        QFETCH(int, pointSize);
        QFont font = m_combo->textFont();
        font.setPointSize(11);
        m_combo->setTextFont(font);
        m_combo->setTextSilently(QStringLiteral("before"));
        QSignalSpy click(m_combo, &InCombo::Click);
        m_combo->readProperties(bag);
        QCOMPARE(m_combo->isEnabled(), enabled);
        QCOMPARE(m_combo->text(), text);
        QCOMPARE(m_combo->textFont().pointSize(), pointSize);
        // Reading properties raises no Click, even when Text changes.
        QCOMPARE(click.count(), 0);

        const QVariantMap saved = m_combo->writeProperties();
        // writeProperties always saves these three keys; a QVariantMap lists them sorted, hence
        // this order.
        QCOMPARE(saved.keys(), (QStringList{"Enabled", "Font", "Text"}));
        QCOMPARE(saved.value("Text").toString(), text);
    }

    // Each public write raises propertyChanged with the property's name, in the order of the
    // writes; the addItem calls in fill raise none.
    void writesTellTheContainer() {
        QSignalSpy changed(m_combo, &InCombo::propertyChanged);
        fill();
        m_combo->setText(QStringLiteral("x"));
        m_combo->setListIndex(0);
        m_combo->setEnabled(false);
        QStringList names;
        for (const auto& args : changed)
            names << args.at(0).toString();
        QCOMPARE(names, (QStringList{"Text", "ListIndex", "Enabled"}));
    }
};

// Widgets need a full QApplication, unlike the codec tests.
QTEST_MAIN(TestInCombo)
#include "test_in_combo.moc"
