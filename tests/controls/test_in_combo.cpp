// InCombo on the offscreen platform: layout in twips, Click rules, text and selection kept apart,
// the drop-down, hover pictures and persisted properties.
#include "in_combo.h"
#include "twips.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class TestInCombo : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    InCombo* m_combo = nullptr;

    QLineEdit* text1() const { return m_combo->findChild<QLineEdit*>(QStringLiteral("Text1")); }
    QWidget* pic2() const { return m_combo->findChild<QWidget*>(QStringLiteral("Pic2")); }
    QComboBox* combo1() const { return m_combo->findChild<QComboBox*>(QStringLiteral("Combo1")); }
    void fill() {
        for (const char* s : {"COM1", "COM3", "COM7"})
            m_combo->addItem(QString::fromLatin1(s));
    }
    // A plain pointer move over a point of the control's own surface (outside the text and arrow).
    void moveOverSurface() {
        QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), m_combo->mapToGlobal(QPointF(1, 1)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_combo, &move);
    }

private Q_SLOTS:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_combo = new InCombo(m_window.get());
        m_combo->placeTwips(120, 300, 1095, 360);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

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
        QCOMPARE(text1()->geometry(), twips::rect(60, 30, width - 375, 240, m_combo));
        QCOMPARE(pic2()->geometry(), twips::rect(width - 285, 30, 225, 285, m_combo));
        QCOMPARE(combo1()->width(), twips::toPx(width - 15, m_combo));
        QVERIFY(!combo1()->isVisible());

        // A plain resize by the container keeps the rules too.
        m_combo->resize(twips::toPx(200, m_combo), 5);
        QCOMPARE(m_combo->size(), twips::size(500, 360, m_combo));
    }

    void writingTextAlwaysRaisesClick() {
        QSignalSpy click(m_combo, &InCombo::Click);
        m_combo->setText(QStringLiteral("5"));
        m_combo->setText(QStringLiteral("5"));
        QCOMPARE(click.count(), 2);
        QCOMPARE(m_combo->text(), QStringLiteral("5"));
    }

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
        QCOMPARE(m_combo->listIndex(), -1);
        m_combo->setListIndex(1);
        QSignalSpy click(m_combo, &InCombo::Click);
        m_combo->setListIndex(index);
        QCOMPARE(click.count(), clicks);
        QCOMPARE(m_combo->listIndex(), listIndex);
        QCOMPARE(m_combo->text(), text);
    }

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
        m_combo->addItem(QStringLiteral("COM2"), 1);
        QCOMPARE(m_combo->list(1), QStringLiteral("COM2"));
        QCOMPARE(m_combo->listCount(), 4);
        m_combo->removeItem(9); // out of range: nothing
        m_combo->removeItem(0);
        QCOMPARE(m_combo->list(0), QStringLiteral("COM2"));
        m_combo->setList(0, QStringLiteral("COM12"));
        QCOMPARE(m_combo->list(0), QStringLiteral("COM12"));
        QCOMPARE(m_combo->itemData(0), 0);
        QCOMPARE(m_combo->listIndex(), -1); // adding never selects by itself
    }

    void typingRaisesNothingAndKeepsTheSelection() {
        fill();
        m_combo->setListIndex(1);
        QSignalSpy click(m_combo, &InCombo::Click);
        QSignalSpy change(m_combo, &InCombo::Change);
        QSignalSpy edited(m_combo, &InCombo::textEdited);
        text1()->setFocus();
        text1()->selectAll();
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
        QVERIFY(popupTop.y() >= m_combo->mapToGlobal(QPoint(0, 0)).y() + m_combo->height() - 2);

        const QRect item = view->visualRect(view->model()->index(2, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_VERIFY(!m_combo->isListShown());
        QCOMPARE(click.count(), 1);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 2);
        QCOMPARE(m_combo->text(), QStringLiteral("COM7"));
        QCOMPARE(m_combo->listIndex(), 2);
    }

    void textClickDisablesFieldUntilSurfaceHover() {
        fill();
        QTest::mouseClick(text1(), Qt::LeftButton);
        QTRY_VERIFY(m_combo->isListShown());
        QVERIFY(!text1()->isEnabled());
        combo1()->hidePopup(); // closed without a choice
        QTRY_VERIFY(!m_combo->isListShown());
        QVERIFY(!text1()->isEnabled());
        moveOverSurface();
        QVERIFY(text1()->isEnabled());
    }

    void hoverPictures() {
        QVERIFY(!m_combo->isArrowHot());
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), pic2()->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pic2(), &move);
        QVERIFY(m_combo->isArrowHot());
        moveOverSurface();
        QVERIFY(!m_combo->isArrowHot());

        const QImage normal = InCombo::arrowPicture(false).toImage();
        const QImage hot = InCombo::arrowPicture(true).toImage();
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
        QFont big;
        big.setPointSize(20);
        QTest::newRow("all stored") << QVariantMap{{"Enabled", false}, {"Text", "COM4"}, {"Font", big}}
                                    << false << "COM4" << 20;
        QTest::newRow("empty bag keeps everything") << QVariantMap{} << true << "before" << 11;
        QTest::newRow("unreadable values keep everything")
            << QVariantMap{{"Enabled", "perhaps"}, {"Text", QVariantList{1, 2}}, {"Font", QVariantList{}}}
            << true << "before" << 11;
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
        QCOMPARE(click.count(), 0);

        const QVariantMap saved = m_combo->writeProperties();
        QCOMPARE(saved.keys(), (QStringList{"Enabled", "Font", "Text"}));
        QCOMPARE(saved.value("Text").toString(), text);
    }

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

QTEST_MAIN(TestInCombo)
#include "test_in_combo.moc"
