// Fitting Form2's texts: the rules of which label yields to which, and the font steps of labels,
// display fields and the reply field.
#include "window/form_fit.h"

#include "base/wash_site.h"
#include "controls/text2c.h"
#include "controls/twips.h"
#include "window/form2.h"
#include "window/text_fit.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QtMath>
#include <cmath>

namespace {

// The pixels an auto-sized label keeps clear of its container's edge: the frame, and one more.
int edgeMargin(const QWidget* container) {
    const auto* frame = qobject_cast<const QFrame*>(container);
    return (frame ? frame->frameWidth() : 0) + 1;
}

// A tooltip that shows a text as it is, also one that looks like markup.
QString plainTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

// The controller's answer at its widest as the reply field shows it: 34 bytes, most of them FF.
QString widestAnswer() {
    QStringList bytes{QStringLiteral("FF"), QStringLiteral("A0")};
    while (bytes.size() < 34)
        bytes << QStringLiteral("FF");
    return bytes.join(u' ');
}

} // namespace

FormFit::FormFit(QWidget& form, const QList<Text2C*>& fields, QPlainTextEdit* reply) {
    for (QLabel* l : form.findChildren<QLabel*>()) {
        // A label placed beyond its panel holds a value for others and is never seen: left as it is.
        if (!l->parentWidget()->rect().intersects(l->geometry()))
            continue;
        LabelFit fit;
        fit.text = l->text();
        fit.points = l->font().pointSizeF();
        // Two steps at most. A status text keeps its size: the line under the window reads as one.
        fit.minPoints =
            l->objectName().startsWith(u"panel_") ? fit.points : qMax(6.0, fit.points - 2 * textfit::kStep);
        m_labels.insert(l, fit);
    }
    const auto rule = [this, &form](const char* name) -> LabelFit& {
        return m_labels[form.findChild<QLabel*>(QLatin1String(name))];
    };
    // A count of five digits takes the box's width at 24 points; the number matters more than its size.
    for (int i = 0; i < kPosts; ++i)
        m_labels[form.findChild<QLabel*>(Form2::arrayName("posts", i))].minPoints = 18;
    // Captions before their fields and selectors end a blank before them.
    const std::pair<const char*, const char*> beside[] = {{"Lab_s_1", "dannies_0"}, {"Lab_s_0", "Combo2"},
                                                          {"Lab_s_5", "Combo3"},    {"Lab_s_6", "Combo4"},
                                                          {"Lab_s_27", "tt_dd_24"}, {"Lab_s_22", "Lab_s_25"}};
    for (const auto& [caption, neighbour] : beside)
        rule(caption).rightNeighbour = form.findChild<QWidget*>(QLatin1String(neighbour));
    // The two figures of the technical column stand a blank after their captions at least.
    rule("Lab_s_22").caption = form.findChild<QLabel*>(QStringLiteral("Lab_s_26"));
    rule("Lab_s_23").caption = form.findChild<QLabel*>(QStringLiteral("Lab_s_25"));
    // The countdown of a period typed in hours has five digits, in the column's last 25 pixels.
    rule("Lab_s_23").minPoints = 5.25;

    for (const bool values : {false, true}) {
        for (auto it = m_labels.begin(); it != m_labels.end(); ++it) {
            if ((it->caption != nullptr) == values)
                fitLabel(it.key());
        }
    }

    for (Text2C* f : fields)
        m_fields.insert(f, f->font1().pointSizeF());
    fitReply(reply);
}

void FormFit::setLabelText(QLabel* l, const QString& text) {
    const auto it = m_labels.find(l);
    if (it == m_labels.end()) {
        l->setText(text);
        return;
    }
    if (it->text == text)
        return;
    it->text = text;
    fitLabel(l);
    for (auto v = m_labels.cbegin(); v != m_labels.cend(); ++v) {
        if (v->caption == l)
            fitLabel(v.key());
    }
}

QString FormFit::wholeText(QLabel* label) const {
    return m_labels.value(label).text;
}

void FormFit::fieldChanged(Text2C* field) {
    if (m_fields.contains(field))
        fitField(field);
}

void FormFit::fitLabel(QLabel* l) {
    const LabelFit& fit = m_labels[l];
    const QWidget* box = l->parentWidget();
    const bool autoSize = l->property("autoSize").toBool();
    int left = autoSize ? twips::toPx(l->property("designLeft").toInt(), l) : l->x();
    if (fit.caption) {
        const QFontMetricsF captionMetrics(fit.caption->font(), l);
        left =
            qMax(left, fit.caption->geometry().right() + 1 + qCeil(captionMetrics.horizontalAdvance(u' ')));
    }
    const QRect contents =
        l->contentsRect().marginsRemoved(QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
    const auto room = [&](const QFontMetricsF& fm) -> qreal {
        if (!autoSize) {
            int indent = l->indent();
            if (indent < 0)
                indent = l->frameWidth() > 0 ? int(fm.horizontalAdvance(u'x')) / 2 : 0;
            return contents.width() - ((l->alignment() & (Qt::AlignLeft | Qt::AlignRight)) ? indent : 0);
        }
        const int right = fit.rightNeighbour ? fit.rightNeighbour->x() - qCeil(fm.horizontalAdvance(u' '))
                                             : box->width() - edgeMargin(box);
        return right - left;
    };
    const auto fits = [&](const QFont&, const QFontMetricsF& fm) {
        const qreal wide = room(fm);
        if (l->wordWrap()) {
            const QRectF r =
                fm.boundingRect(QRectF(0, 0, wide, 1e6), int(l->alignment()) | Qt::TextWordWrap, fit.text);
            return r.width() <= wide && r.height() <= contents.height();
        }
        if (!autoSize && fm.height() > contents.height())
            return false;
        return textfit::fitsLine(fm, fit.text, wide);
    };

    QFont font = l->font();
    font.setPointSizeF(fit.points);
    QString shown = fit.text;
    if (const auto fitted = textfit::shrink(font, fit.minPoints, l, fits)) {
        font = *fitted;
    } else {
        font.setPointSizeF(fit.minPoints);
        if (!l->wordWrap()) {
            const int wide = qFloor(room(QFontMetricsF(font, l)));
            shown = QFontMetrics(font, l).elidedText(fit.text, Qt::ElideRight, wide);
        }
    }
    if (l->font() != font)
        l->setFont(font);
    if (l->text() != shown)
        l->setText(shown);
    const QString tip = shown == fit.text ? QString() : plainTip(fit.text);
    if (l->toolTip() != tip)
        l->setToolTip(tip);
    if (autoSize) {
        l->move(left, l->y());
        l->adjustSize();
    }
}

void FormFit::fitField(Text2C* f) {
    const auto* edit = f->findChild<QLineEdit*>(QStringLiteral("BluText"));
    const QString text = f->text();
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps two pixels free at either side, and one for the caret where it takes typing.
    const bool caret = f->isEnabled() && !f->isReadOnly();
    const int room =
        edit->contentsRect().width() - margins.left() - margins.right() - 2 * 2 - (caret ? 1 : 0);
    QFont font = f->font1();
    font.setPointSizeF(m_fields.value(f));
    const qreal smallest = qMax(6.0, font.pointSizeF() - 2 * textfit::kStep);
    const auto fitted = textfit::shrink(font, smallest, f, [&](const QFont&, const QFontMetricsF& fm) {
        return textfit::fitsLine(fm, text, room);
    });
    // Past the smallest step the field shows the whole text in its tooltip.
    if (!fitted)
        font.setPointSizeF(smallest);
    const QFont use = fitted ? *fitted : font;
    if (f->font1() != use)
        f->setFont1(use);
}

void FormFit::fitReply(QPlainTextEdit* reply) {
    // The largest step at which the controller's whole answer shows in the field's three lines.
    const QString answer = widestAnswer();
    const qreal margin = reply->document()->documentMargin();
    const QRect view = reply->contentsRect();
    const auto fits = [&](const QFont& font, const QFontMetricsF&) {
        QTextLayout layout(answer, font, reply);
        QTextOption option;
        option.setWrapMode(reply->wordWrapMode());
        layout.setTextOption(option);
        qreal bottom = margin;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(view.width() - 2 * margin);
            // The field lays its lines on whole pixels.
            bottom += std::ceil(line.height());
        }
        layout.endLayout();
        return bottom <= view.height();
    };
    QFont font = reply->font();
    const auto fitted = textfit::shrink(font, 6.0, reply, fits);
    font.setPointSizeF(6.0);
    reply->setFont(fitted ? *fitted : font);
}
