// The operator's keys and clicks on the real window reach the terminal: a timer or a period typed
// into a selector and committed with Enter or by leaving it, the tariff typed while answers come
// in, and the display fields that take no typing. Mouse and keys go the window system's road.
#define QTEST_QPA_MOUSE_HANDLING
#include "base/numbers.h"
#include "controls/in_combo.h"
#include "controls/text2c.h"
#include "support/pty_pair.h"
#include "support/window_rig.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

class TestWindowInput : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowRig> m_rig;

    WashState& state() { return m_rig->state(); }
    QLineEdit* selectorText(const char* name) const {
        return m_rig->find<InCombo>(QLatin1String(name))->findChild<QLineEdit*>(QStringLiteral("Text1"));
    }
    QLineEdit* fieldText(const char* name) const {
        return m_rig->find<Text2C>(QLatin1String(name))->findChild<QLineEdit*>(QStringLiteral("BluText"));
    }
    // Keys as the keyboard sends them: to whatever has the keyboard.
    static void type(const QString& keys) {
        QVERIFY(QApplication::focusWidget());
        QTest::keyClicks(QApplication::focusWidget(), keys);
    }
    static void press(Qt::Key key) {
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    static void click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }
    // Into a selector's field as the operator gets there: a click drops the list, Esc closes it and
    // leaves the keyboard in the field with its text selected.
    void enterSelector(const char* name) {
        auto* combo = m_rig->find<InCombo>(QLatin1String(name));
        click(selectorText(name));
        QTRY_VERIFY(combo->isListShown());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!combo->isListShown());
        QTRY_VERIFY(selectorText(name)->hasFocus());
        QVERIFY(selectorText(name)->hasSelectedText());
    }
    void decode(const QList<int>& head) {
        state().takeReply(*ControllerReply::decode(pollAnswer(head, {12}, {90})),
                          QDateTime(QDate(2026, 3, 14), QTime(17, 42)));
    }

private Q_SLOTS:
    void init() {
        m_rig = std::make_unique<WindowRig>();
        QVERIFY(m_rig->start());
        QApplication::setActiveWindow(m_rig->form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_rig->form.get()));
    }
    void cleanup() { m_rig.reset(); }

    void timerTypedAndEntered() {
        enterSelector("Combo2");
        type(QStringLiteral("77"));
        press(Qt::Key_Return);
        QCOMPARE(state().entryTimer(), std::optional<int>(77));
        QCOMPARE(m_rig->terminal->settings().timerChoice(Setting::Combo2), std::optional<int>(77));
        QCOMPARE(selectorText("Combo2")->text(), QStringLiteral("77"));
        QVERIFY(m_rig->find("Command4")->isEnabled());
    }

    // After the commit the field shows what is in force: a typed period raised to the shortest one
    // the upload can keep, a timer as its number; a text that is no timer stays as typed.
    void committedFieldShowsWhatIsInForce_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Qt::Key>("done");
        QTest::addColumn<QString>("shown");
        QTest::newRow("period by Enter") << "Combo4"
                                         << "0.05" << Qt::Key_Return << formatNumber(0.17);
        QTest::newRow("period by Tab") << "Combo4"
                                       << "0.05" << Qt::Key_Tab << formatNumber(0.17);
        QTest::newRow("timer with a leading zero") << "Combo3"
                                                   << "077" << Qt::Key_Return << "77";
        QTest::newRow("refused timer stays") << "Combo3"
                                             << "3x" << Qt::Key_Tab << "3x";
    }
    void committedFieldShowsWhatIsInForce() {
        QFETCH(QString, selector);
        QFETCH(QString, typed);
        QFETCH(Qt::Key, done);
        const QByteArray name = selector.toLatin1();
        enterSelector(name.constData());
        type(typed);
        press(done);
        QTEST(selectorText(name.constData())->text(), "shown");
        if (done == Qt::Key_Tab)
            QVERIFY(!selectorText(name.constData())->hasFocus());
    }

    // An answer decoded while the operator types does not take the field from under the cursor;
    // what was typed is what the commit puts in force.
    void answerWhileTypingATimer() {
        enterSelector("Combo2");
        type(QStringLiteral("1"));
        decode({26, 3, 14, 0, 0, 15, 10, 20});
        QCOMPARE(selectorText("Combo2")->text(), QStringLiteral("1"));
        QCOMPARE(selectorText("Combo2")->cursorPosition(), 1);
        QCOMPARE(selectorText("Combo3")->text(), QStringLiteral("20")); // the other one shows the answer
        type(QStringLiteral("5"));
        press(Qt::Key_Return);
        QCOMPARE(selectorText("Combo2")->text(), QStringLiteral("15"));
        QCOMPARE(state().entryTimer(), std::optional<int>(15));
    }

    void answerWhileTypingTheTariff() {
        decode({26, 3, 14, 0, 0, 15, 10, 20});
        QLineEdit* tariff = fieldText("tt_dd_24");
        click(tariff);
        QTRY_VERIFY(tariff->hasFocus());
        tariff->selectAll();
        type(QStringLiteral("7"));
        decode({26, 3, 14, 0, 0, 15, 10, 20});
        QCOMPARE(tariff->text(), QStringLiteral("7"));
        QCOMPARE(tariff->cursorPosition(), 1);
        type(QStringLiteral(",5"));
        QCOMPARE(tariff->text(), QStringLiteral("7,5"));
        QCOMPARE(state().tariff(), std::optional<double>(7.5));
        QCOMPARE(m_rig->find<Text2C>(QStringLiteral("tt_dd_23"))->text(), formatNumber(90 * 7.5));
        press(Qt::Key_Tab);
        QCOMPARE(tariff->text(), QStringLiteral("7,5"));
    }

    // A typed text that is no tariff is refused visibly: the field is marked and the cost empties;
    // a good tariff takes the mark off.
    void refusedTariffIsMarked() {
        decode({26, 3, 14, 0, 0, 15, 10, 20});
        auto* field = m_rig->find<Text2C>(QStringLiteral("tt_dd_24"));
        QLineEdit* tariff = fieldText("tt_dd_24");
        click(tariff);
        QTRY_VERIFY(tariff->hasFocus());
        tariff->selectAll();
        type(QStringLiteral("-5"));
        QVERIFY(field->isMarked());
        QCOMPARE(m_rig->find<Text2C>(QStringLiteral("tt_dd_23"))->text(), QString());
        tariff->selectAll();
        type(QStringLiteral("12,5"));
        QVERIFY(!field->isMarked());
        QCOMPARE(m_rig->find<Text2C>(QStringLiteral("tt_dd_23"))->text(), formatNumber(90 * 12.5));
    }

    // The controller's address and its last reset show each answer; the operator's keys change
    // nothing there, Esc included.
    void displayFieldsRefuseTyping_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");
        QTest::newRow("address") << "dannies_0"
                                 << "A0";
        QTest::newRow("reset date") << "dannies_1"
                                    << "14.03.26";
        QTest::newRow("reset time") << "dannies_2"
                                    << "00:00:15";
    }
    void displayFieldsRefuseTyping() {
        QFETCH(QString, field);
        decode({26, 3, 14, 0, 0, 15, 10, 20});
        QSignalSpy edited(m_rig->form.get(), &Form2::edited);
        const QByteArray name = field.toLatin1();
        QLineEdit* edit = fieldText(name.constData());
        QTEST(edit->text(), "shown");
        click(edit);
        QTRY_VERIFY(edit->hasFocus());
        type(QStringLiteral("99"));
        press(Qt::Key_Backspace);
        press(Qt::Key_Escape);
        QTEST(edit->text(), "shown");
        QCOMPARE(edited.count(), 0);
    }
};

QTEST_MAIN(TestWindowInput)
#include "test_window_input.moc"
