// Text2C on the offscreen platform: fixed height and text area in twips, frame colours by state and
// by the window's activation, Esc clearing, the key hook, read-only and disabled fields under the
// operator's keys, the tooltip of a long text, events and persisted properties.
// Mouse events take the window system's road, so a disabled field gets none, as under a real pointer.
#define QTEST_QPA_MOUSE_HANDLING
#include "controls/text2c.h"
#include "controls/twips.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

// Each test slot runs between init and cleanup, so every case starts from a new window of 300 by
// 120 pixels that holds one Text2C placed at 120,120 twips, 1155 wide and 315 high, and it ends
// with the tooltip hidden and that window gone.
class TestText2C : public QObject {
    Q_OBJECT

private:
    // Owns the top-level window; the field is its Qt child, so resetting this in cleanup also
    // deletes the field that m_field points at.
    std::unique_ptr<QWidget> m_window;
    Text2C* m_field = nullptr;

    // The inner editor is reached only by object name (findChild searches recursively), so these
    // tests depend on Text2C naming its QLineEdit "BluText".
    QLineEdit* bluText() const { return m_field->findChild<QLineEdit*>(QStringLiteral("BluText")); }
    // The tests read the Text colour of the Disabled palette group and compare it with
    // textColor(), so that the editor's palette agrees with what the field reports for a disabled
    // or inactive state.
    QColor shownTextColour() const { return bluText()->palette().color(QPalette::Disabled, QPalette::Text); }

    // A QVERIFY that fails here returns from this helper only; the failure is recorded, but the
    // calling test goes on to its next line.
    void activate(QWidget* w) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    // Keys as the keyboard sends them: to the window, which hands them to its focus.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Sending to the QWindow rather than to the editor lets Qt route the key to the focus
        // widget, so a key reaches nothing when the editor never took focus, as in the disabled
        // rows of keysByState.
        QTest::keyClick(m_window->windowHandle(), key, modifiers);
    }
    // The text a tooltip shows, whether it was given as plain text or as markup.
    static QString shownText(const QString& tip) {
        // Qt::mightBeRichText is a guess from the text's shape: plain text comes back unchanged,
        // and anything that looks like markup is parsed and flattened, so "<b>x</b>" compares as
        // "x".
        if (!Qt::mightBeRichText(tip))
            return tip;
        QTextDocument doc;
        doc.setHtml(tip);
        return doc.toPlainText();
    }

private Q_SLOTS:
    // Each test gets this placement unless it calls placeTwips again itself.
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(300, 120);
        m_field = new Text2C(m_window.get());
        m_field->placeTwips(120, 120, 1155, 315);
    }
    void cleanup() {
        // QToolTip is shared by the whole application, so a tip left open would still be visible
        // in the next test.
        QToolTip::hideText();
        m_window.reset();
    }

    // The rows show a text area 120 twips narrower than the field (1155 gives 1035, 375 gives 255,
    // 555 gives 435), and a height of 315 however high the field was asked to be, 400 or 100.
    void layoutFollowsTwips_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("textWidth");
        QTest::newRow("1155 by 400 comes out 315 high") << 1155 << 400 << 1035;
        QTest::newRow("375 wide has a 255 text area") << 375 << 315 << 255;
        QTest::newRow("low field grows to 315") << 555 << 100 << 435;
    }
    void layoutFollowsTwips() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, textWidth);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_field->placeTwips(0, 0, width, height);
        QCOMPARE(m_field->size(), twips::size(width, 315, m_field));
        // The text area sits 60 twips in and 30 down and is 260 high, so it is converted to pixels
        // with the field's own scale.
        QCOMPARE(bluText()->geometry(), twips::rect(60, 30, textWidth, 260, m_field));
        // A resize in pixels also snaps back to 315 twips, so the fixed height holds beyond
        // placeTwips.
        m_field->resize(m_field->width(), 200);
        QCOMPARE(m_field->height(), twips::toPx(315, m_field));
    }

    // Esc on "250" empties the field; Change comes first and already sees the empty text, then
    // KeyPress carries 27, the key code of Esc.
    void escEmptiesThenRaisesChangeAndKeyPress() {
        m_window->show();
        m_field->setText(QStringLiteral("250"));
        QStringList events;
        connect(m_field, &Text2C::Change, this,
                [&] { events << QStringLiteral("Change:") + m_field->text(); });
        connect(m_field, &Text2C::KeyPress, this,
                [&](int& key) { events << QStringLiteral("KeyPress:%1").arg(key); });
        // Sent straight to the editor widget, so neither focus nor an exposed window is needed.
        QTest::keyClick(bluText(), Qt::Key_Escape);
        QCOMPARE(m_field->text(), QString());
        QCOMPARE(events, (QStringList{"Change:", "KeyPress:27"}));
    }

    // A replacement of -1 leaves the key as it came, 0 swallows it, and any other value is
    // inserted in its place ('7' turns "1" into "17").
    void keyHook_data() {
        QTest::addColumn<int>("replacement");
        QTest::addColumn<QString>("result");
        QTest::newRow("left as it came") << -1 << "1a";
        QTest::newRow("zeroed: swallowed") << 0 << "1";
        QTest::newRow("changed: the new key is taken") << int('7') << "17";
    }
    void keyHook() {
        QFETCH(int, replacement);
        QFETCH(QString, result);
        m_window->show();
        m_field->setText(QStringLiteral("1"));
        // Puts the cursor after "1" without selecting, so that the typed character is appended
        // rather than replacing the text.
        bluText()->end(false);
        int seen = -1;
        // The handler gets the key by reference; what it writes back decides what the editor
        // inserts.
        connect(m_field, &Text2C::KeyPress, this, [&](int& key) {
            seen = key;
            if (replacement >= 0)
                key = replacement;
        });
        QTest::keyClick(bluText(), 'a');
        // The hook gets the character code ('a', 97), as Esc gave 27 above.
        QCOMPARE(seen, int('a'));
        QCOMPARE(m_field->text(), result);
    }

    // Writing the same text twice raises Change once; setTextSilently changes the text without
    // raising it.
    void changeOnRealChangesOnly() {
        QSignalSpy change(m_field, &Text2C::Change);
        m_field->setText(QStringLiteral("5"));
        m_field->setText(QStringLiteral("5"));
        QCOMPARE(change.count(), 1);
        m_field->setTextSilently(QStringLiteral("6"));
        QCOMPARE(change.count(), 1);
        QCOMPARE(m_field->text(), QStringLiteral("6"));
    }

    // A double-click delivers a press and a release before the double-click itself, so Click
    // events may come between; the test pins only which event comes first and which comes last.
    void clicks() {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QStringList events;
        connect(m_field, &Text2C::Click, this, [&] { events << QStringLiteral("Click"); });
        connect(m_field, &Text2C::DblClick, this, [&] { events << QStringLiteral("DblClick"); });
        QTest::mouseClick(bluText(), Qt::LeftButton);
        QTest::mouseDClick(bluText(), Qt::LeftButton);
        QCOMPARE(events.first(), QStringLiteral("Click"));
        QVERIFY(events.contains(QStringLiteral("DblClick")));
        QCOMPARE(events.last(), QStringLiteral("DblClick")); // no Click after the double-click
    }

    // Disabling changes only the frame to kFrameLight: the text stays black both as reported and
    // in the palette the disabled editor paints from, and the inner editor is disabled with it.
    void enabledRecoloursTheFrameOnly() {
        QCOMPARE(m_field->frameColor(), Text2C::kFrameDark);
        m_field->setEnabled(false);
        QCOMPARE(m_field->frameColor(), Text2C::kFrameLight);
        QCOMPARE(m_field->textColor(), QColor(Qt::black));
        QCOMPARE(shownTextColour(), QColor(Qt::black));
        QVERIFY(!bluText()->isEnabled());
        m_field->setEnabled(true);
        QCOMPARE(m_field->frameColor(), Text2C::kFrameDark);
    }

    // While its window is active, a field shows a dark frame and black text even when disabled;
    // while another window is active, every field, enabled or not, shows kFrameLight for both
    // frame and text.
    void activationColours() {
        m_field->setEnabled(false);
        auto* enabledField = new Text2C(m_window.get());
        enabledField->placeTwips(120, 600, 1155, 315);
        activate(m_window.get());
        // Activated: dark frame and black text, whatever Enabled says.
        QTRY_COMPARE(m_field->frameColor(), Text2C::kFrameDark);
        QCOMPARE(m_field->textColor(), QColor(Qt::black));

        QWidget other;
        other.resize(100, 100);
        activate(&other);
        for (Text2C* f : {m_field, enabledField}) {
            QTRY_COMPARE(f->frameColor(), Text2C::kFrameLight);
            QCOMPARE(f->textColor(), Text2C::kFrameLight);
            QCOMPARE(shownTextColour(), Text2C::kFrameLight);
        }

        activate(m_window.get());
        QTRY_COMPARE(enabledField->frameColor(), Text2C::kFrameDark);
        QCOMPARE(m_field->frameColor(), Text2C::kFrameDark);
        QCOMPARE(m_field->textColor(), QColor(Qt::black));
        // Until Enabled is written again, or the field is laid out anew.
        m_field->setEnabled(false);
        QCOMPARE(m_field->frameColor(), Text2C::kFrameLight);
        activate(&other);
        activate(m_window.get());
        QTRY_COMPARE(m_field->frameColor(), Text2C::kFrameDark);
        m_field->placeTwips(120, 120, 1500, 315);
        QCOMPARE(m_field->frameColor(), Text2C::kFrameLight);
    }

    // What the operator's keys do to an editable, a read-only and a disabled field, and which
    // frame each one shows in the active window.
    void keysByState_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("takesKeys");
        QTest::addColumn<QColor>("frame");
        QTest::newRow("editable") << true << false << true << Text2C::kFrameDark;
        QTest::newRow("read-only") << true << true << false << Text2C::kFrameDark;
        QTest::newRow("disabled") << false << false << false << Text2C::kFrameLight;
        QTest::newRow("disabled and read-only") << false << true << false << Text2C::kFrameLight;
    }
    void keysByState() {
        QFETCH(bool, enabled);
        QFETCH(bool, readOnly);
        QFETCH(bool, takesKeys);
        QFETCH(QColor, frame);
        activate(m_window.get());
        m_field->setText(QStringLiteral("42"));
        m_field->setReadOnly(readOnly);
        m_field->setEnabled(enabled);
        QCOMPARE(m_field->isReadOnly(), readOnly);
        QCOMPARE(m_field->frameColor(), frame);
        QCOMPARE(m_field->textColor(), QColor(Qt::black));
        QSignalSpy change(m_field, &Text2C::Change);
        QSignalSpy keyPress(m_field, &Text2C::KeyPress);

        // Under QTEST_QPA_MOUSE_HANDLING the click goes through the window system, so a disabled
        // editor gets no press and no focus, while a read-only one still takes focus.
        QTest::mouseClick(bluText(), Qt::LeftButton);
        QCOMPARE(bluText()->hasFocus(), enabled);
        // Sent to the window, so the key reaches the editor only if the click gave it focus.
        QTest::keyClick(m_window->windowHandle(), '7');
        QCOMPARE(m_field->text().contains(QLatin1Char('7')), takesKeys);
        type(Qt::Key_Escape);
        // Esc empties only an editable field; a read-only one keeps "42" although it has focus.
        QCOMPARE(m_field->text(), takesKeys ? QString() : QStringLiteral("42"));
        // No Change and no KeyPress in any row that does not take keys, so a read-only field
        // raises no key hook either.
        QCOMPARE(change.isEmpty(), !takesKeys);
        QCOMPARE(keyPress.isEmpty(), !takesKeys);
        QCOMPARE(m_field->frameColor(), frame);
    }

    // The clipboard is cleared first so that the comparison after Ctrl+C cannot pass on stale
    // content; selecting and copying must leave the read-only text untouched.
    void readOnlyTextCanBeSelectedAndCopied() {
        activate(m_window.get());
        m_field->setText(QStringLiteral("01.03.2026"));
        m_field->setReadOnly(true);
        QApplication::clipboard()->clear();
        QTest::mouseClick(bluText(), Qt::LeftButton);
        QVERIFY(bluText()->hasFocus());
        type(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(bluText()->selectedText(), QStringLiteral("01.03.2026"));
        type(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("01.03.2026"));
        QCOMPARE(m_field->text(), QStringLiteral("01.03.2026"));
    }

    // A tip is expected only when the text is wider than the field; empty and short values get
    // none, and text that looks like markup must come back exactly as typed.
    void longTextShowsWholeInTheToolTip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tip");
        QTest::newRow("short value fits") << "250" << 555 << false;
        QTest::newRow("empty") << "" << 375 << false;
        QTest::newRow("site name too long") << "Россия, Автомойка на улице Ленина, дом 1" << 1155 << true;
        QTest::newRow("date in a field too narrow") << "01.03.2026 12:30:45" << 555 << true;
        QTest::newRow("markup-like text shown as typed")
            << "<b>a & b</b> is not markup, shown as typed" << 915 << true;
    }
    void longTextShowsWholeInTheToolTip() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, tip);
        activate(m_window.get());
        m_field->placeTwips(0, 0, width, 315);
        m_field->setText(text);
        // The tip is set on the inner editor's toolTip property, not on the Text2C.
        QCOMPARE(!bluText()->toolTip().isEmpty(), tip);
        if (tip)
            QCOMPARE(shownText(bluText()->toolTip()), text);

        // What the pointer resting on the field brings up.
        const QPoint centre = bluText()->rect().center();
        // Builds the ToolTip help event that a pointer resting at the editor's centre would
        // produce, with its global position, and delivers it at once.
        QHelpEvent help(QEvent::ToolTip, centre, bluText()->mapToGlobal(centre));
        QApplication::sendEvent(bluText(), &help);
        QCOMPARE(QToolTip::isVisible(), tip);
        if (tip)
            QCOMPARE(shownText(QToolTip::text()), text);
    }

    // The tip follows a silent write too; widening to 9000 twips clears it, a 60-point font makes
    // the text overflow again, read-only and disabled keep it, and a short text clears it.
    void toolTipFollowsWidthFontAndQuietWrites() {
        activate(m_window.get());
        const QString site = QStringLiteral("Россия, Автомойка на улице Ленина");
        m_field->placeTwips(0, 0, 915, 315);
        m_field->setTextSilently(site);
        QCOMPARE(bluText()->toolTip(), site);
        m_field->placeTwips(0, 0, 9000, 315); // now it fits
        QCOMPARE(bluText()->toolTip(), QString());
        QFont huge = m_field->font1();
        huge.setPointSize(60);
        m_field->setFont1(huge);
        QCOMPARE(bluText()->toolTip(), site);
        m_field->setReadOnly(true);
        m_field->setEnabled(false);
        QCOMPARE(bluText()->toolTip(), site);
        m_field->setText(QStringLiteral("1"));
        QCOMPARE(bluText()->toolTip(), QString());
    }

    // The bag may hold Enabled, Text and Font1; a value of the wrong type is ignored and the field
    // keeps its state, and Font1 is taken either as a QFont or as the text of QFont::toString.
    void persistedProperties_data() {
        QTest::addColumn<QVariantMap>("bag");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pointSize");
        QFont big;
        big.setPointSize(18);
        QTest::newRow("all stored") << QVariantMap{{"Enabled", false}, {"Text", "0"}, {"Font1", big}} << false
                                    << "0" << 18;
        // "before" and 11 points are what persistedProperties sets before reading, and a new field
        // is enabled, so these rows expect nothing to change.
        QTest::newRow("empty bag keeps everything") << QVariantMap{} << true << "before" << 11;
        QTest::newRow("unreadable values keep everything")
            << QVariantMap{{"Enabled", QVariantList{}}, {"Text", QVariantMap{}}, {"Font1", 3.5}} << true
            << "before" << 11;
        QTest::newRow("font as its stored text")
            << QVariantMap{{"Font1", big.toString()}} << true << "before" << 18;
    }
    void persistedProperties() {
        QFETCH(QVariantMap, bag);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        QFETCH(int, pointSize);
        QFont font = m_field->font1();
        font.setPointSize(11);
        m_field->setFont1(font);
        // Set silently, so that no Change is raised before the bag is read.
        m_field->setTextSilently(QStringLiteral("before"));
        m_field->readProperties(bag);
        QCOMPARE(m_field->isEnabled(), enabled);
        // Reading Enabled also re-applies the frame colour that goes with it.
        QCOMPARE(m_field->frameColor(), enabled ? Text2C::kFrameDark : Text2C::kFrameLight);
        QCOMPARE(m_field->text(), text);
        QCOMPARE(m_field->font1().pointSize(), pointSize);
        const QVariantMap saved = m_field->writeProperties();
        // QVariantMap keeps its keys sorted, so this compares the set of keys in alphabetical
        // order, not the order they were written in.
        QCOMPARE(saved.keys(), (QStringList{"Enabled", "Font1", "Text"}));
        QCOMPARE(saved.value("Enabled").toBool(), enabled);
    }
};

QTEST_MAIN(TestText2C)
#include "test_text2c.moc"
