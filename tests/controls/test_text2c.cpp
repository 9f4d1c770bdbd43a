// Text2C on the offscreen platform: fixed height and text area in twips, frame colours by state and
// by the window's activation, Esc clearing, the key hook, events and persisted properties.
#include "text2c.h"
#include "twips.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class TestText2C : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    Text2C* m_field = nullptr;

    QLineEdit* bluText() const { return m_field->findChild<QLineEdit*>(QStringLiteral("BluText")); }
    QColor shownTextColour() const { return bluText()->palette().color(QPalette::Disabled, QPalette::Text); }

    void activate(QWidget* w) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

private Q_SLOTS:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(300, 120);
        m_field = new Text2C(m_window.get());
        m_field->placeTwips(120, 120, 1155, 315);
    }
    void cleanup() { m_window.reset(); }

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
        QCOMPARE(bluText()->geometry(), twips::rect(60, 30, textWidth, 260, m_field));
        m_field->resize(m_field->width(), 200);
        QCOMPARE(m_field->height(), twips::toPx(315, m_field));
    }

    void escEmptiesThenRaisesChangeAndKeyPress() {
        m_window->show();
        m_field->setText(QStringLiteral("250"));
        QStringList events;
        connect(m_field, &Text2C::Change, this,
                [&] { events << QStringLiteral("Change:") + m_field->text(); });
        connect(m_field, &Text2C::KeyPress, this,
                [&](int& key) { events << QStringLiteral("KeyPress:%1").arg(key); });
        QTest::keyClick(bluText(), Qt::Key_Escape);
        QCOMPARE(m_field->text(), QString());
        QCOMPARE(events, (QStringList{"Change:", "KeyPress:27"}));
    }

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
        bluText()->end(false);
        int seen = -1;
        connect(m_field, &Text2C::KeyPress, this, [&](int& key) {
            seen = key;
            if (replacement >= 0)
                key = replacement;
        });
        QTest::keyClick(bluText(), 'a');
        QCOMPARE(seen, int('a'));
        QCOMPARE(m_field->text(), result);
    }

    void changeOnRealChangesOnly() {
        QSignalSpy change(m_field, &Text2C::Change);
        m_field->setText(QStringLiteral("5"));
        m_field->setText(QStringLiteral("5"));
        QCOMPARE(change.count(), 1);
        m_field->setTextSilently(QStringLiteral("6"));
        QCOMPARE(change.count(), 1);
        QCOMPARE(m_field->text(), QStringLiteral("6"));
    }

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

    void persistedProperties_data() {
        QTest::addColumn<QVariantMap>("bag");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pointSize");
        QFont big;
        big.setPointSize(18);
        QTest::newRow("all stored") << QVariantMap{{"Enabled", false}, {"Text", "0"}, {"Font1", big}} << false
                                    << "0" << 18;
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
        m_field->setTextSilently(QStringLiteral("before"));
        m_field->readProperties(bag);
        QCOMPARE(m_field->isEnabled(), enabled);
        QCOMPARE(m_field->frameColor(), enabled ? Text2C::kFrameDark : Text2C::kFrameLight);
        QCOMPARE(m_field->text(), text);
        QCOMPARE(m_field->font1().pointSize(), pointSize);
        const QVariantMap saved = m_field->writeProperties();
        QCOMPARE(saved.keys(), (QStringList{"Enabled", "Font1", "Text"}));
        QCOMPARE(saved.value("Enabled").toBool(), enabled);
    }
};

QTEST_MAIN(TestText2C)
#include "test_text2c.moc"
