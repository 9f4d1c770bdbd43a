// Whether a window shows every text whole: each label, button, field and selector measured with its
// font's metrics against its own rectangle, each control inside its container and the window, and
// no text running into its neighbour on the same line. Answers with a list of what does not fit.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace windowfit {

// Where a control's text is drawn, in window coordinates, and how much room a blank needs in it.
struct Ink {
    QString name;
    QRect rect;
    int blank = 0;
};

inline QString nameOf(const QWidget* w) {
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && p->metaObject() != &QFrame::staticMetaObject)
            return p->objectName() + u'/' + name;
    }
    return name;
}

inline QRect inWindow(const QWidget* w, QRect r) {
    return r.translated(w->mapTo(w->window(), QPoint(0, 0)));
}

// The part of the window a widget is seen in: its rectangle clipped by every container's.
inline QRect seenRect(const QWidget* w) {
    QRect r = inWindow(w, w->rect());
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        r &= inWindow(p, p->rect());
    return r;
}

// Where a label's text is drawn, as QLabel lays it out (contents less margin and indent, aligned);
// what does not fit goes into problem.
inline QRect labelTextRect(const QLabel* l, QString* problem) {
    const QFontMetrics fm = l->fontMetrics();
    QRect cr = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    int indent = l->indent();
    if (indent < 0 && l->frameWidth() > 0)
        indent = fm.horizontalAdvance(u'x') / 2;
    indent = qMax(0, indent);
    const Qt::Alignment align = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
    if (align & Qt::AlignLeft)
        cr.setLeft(cr.left() + indent);
    if (align & Qt::AlignRight)
        cr.setRight(cr.right() - indent);
    const int flags = int(align) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect text = fm.boundingRect(cr, flags, l->text());
    const int wide = l->wordWrap() ? text.width() : fm.horizontalAdvance(l->text());
    if (wide > cr.width() || text.height() > cr.height()) {
        *problem = QStringLiteral("text %1 x %2 px in %3 x %4")
                       .arg(wide)
                       .arg(text.height())
                       .arg(cr.width())
                       .arg(cr.height());
    }
    if (l->wordWrap() || l->text().contains(u'\n'))
        return text;
    // One line: the ink itself, from the baseline, so that a caption over a number that merely
    // shares its line height is not taken for a neighbour.
    const QRect tight = fm.tightBoundingRect(l->text());
    return tight.translated(text.left(), text.top() + fm.ascent());
}

// Room for a line edit's text: its contents less the text margins and the two pixels QLineEdit
// keeps at either side, and one for the caret at the end.
inline QString lineEditProblem(const QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QMargins tm = e->textMargins();
    const QRect cr = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(tm);
    const QFontMetrics fm = e->fontMetrics();
    const int room = cr.width() - 2 * 2;
    const bool caret = e->isEnabled() && !e->isReadOnly();
    const int wide = fm.horizontalAdvance(e->text()) + (caret ? 1 : 0);
    if (!e->text().isEmpty() && wide > room)
        return QStringLiteral("text %1 px in %2").arg(wide).arg(room);
    if (fm.height() > cr.height() + 1)
        return QStringLiteral("line %1 px high in %2").arg(fm.height()).arg(cr.height());
    return {};
}

inline QString buttonProblem(const QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect cr = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    const QFontMetrics fm = b->fontMetrics();
    const int wide = fm.horizontalAdvance(b->text());
    if (wide > cr.width() || fm.height() > cr.height())
        return QStringLiteral("caption %1 x %2 px in %3 x %4")
            .arg(wide)
            .arg(fm.height())
            .arg(cr.width())
            .arg(cr.height());
    return {};
}

// A several-line field: the end of its text lies within what the viewport shows.
inline QString plainTextProblem(const QPlainTextEdit* p) {
    QTextCursor end(p->document());
    end.movePosition(QTextCursor::End);
    const QRect caret = p->cursorRect(end);
    const int shown = p->viewport()->height();
    if (caret.bottom() >= shown || p->verticalScrollBar()->value() != 0)
        return QStringLiteral("last line ends at %1 px of %2 (font %3 pt, first line %4)")
            .arg(caret.bottom() + 1)
            .arg(shown)
            .arg(p->font().pointSizeF())
            .arg(p->cursorRect(QTextCursor(p->document())).top());
    return {};
}

// A control that may be narrower than its text when it shows the whole text as its tooltip.
inline bool tellsWholeTextByTooltip(const QWidget* w, const QString& text) {
    QString tip = w->toolTip();
    if (Qt::mightBeRichText(tip)) {
        QTextDocument doc;
        doc.setHtml(tip);
        tip = doc.toPlainText();
    }
    return tip == text;
}

class Checker {
public:
    explicit Checker(QWidget* window) : m_window(window) {}

    // Walks the window's containers (plain frames) and checks every control in them.
    QStringList run() {
        m_problems.clear();
        m_ink.clear();
        walk(m_window);
        for (const QList<Ink>& inks : std::as_const(m_ink))
            checkNeighbours(inks);
        return m_problems;
    }

private:
    void problem(const QWidget* w, const QString& what) { m_problems << nameOf(w) + u": " + what; }

    void walk(QWidget* container) {
        for (QObject* o : container->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisibleTo(m_window) || seenRect(w).isEmpty())
                continue;
            const QRect own = inWindow(w, w->rect());
            if (!m_window->rect().contains(own))
                problem(w, QStringLiteral("lies outside the window"));
            else if (container != m_window && !inWindow(container, container->rect()).contains(own))
                problem(w, QStringLiteral("lies outside %1").arg(nameOf(container)));
            if (w->metaObject() == &QFrame::staticMetaObject)
                walk(w); // a panel
            else
                check(w);
        }
    }

    void check(QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w)) {
            QString what;
            const QRect text = labelTextRect(l, &what);
            if (!what.isEmpty() && !tellsWholeTextByTooltip(l, l->text()))
                problem(l, what);
            if (!l->text().isEmpty())
                m_ink[l->parentWidget()].push_back(
                    {nameOf(l), inWindow(l, text & l->rect()), l->fontMetrics().horizontalAdvance(u' ')});
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const QString what = buttonProblem(b);
            if (!what.isEmpty())
                problem(b, what);
            m_ink[b->parentWidget()].push_back({nameOf(b), inWindow(b, b->rect()), 0});
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            const QString what = plainTextProblem(p);
            if (!what.isEmpty() && !tellsWholeTextByTooltip(p, p->toPlainText()))
                problem(p, what);
            m_ink[p->parentWidget()].push_back({nameOf(p), inWindow(p, p->rect()), 0});
        } else {
            // A field, a selector or a plain line edit: the line edits in it.
            const auto edits = w->findChildren<QLineEdit*>();
            QList<QLineEdit*> all = edits;
            if (auto* e = qobject_cast<QLineEdit*>(w))
                all << e;
            for (QLineEdit* e : all) {
                if (!e->isVisibleTo(m_window))
                    continue;
                const QString what = lineEditProblem(e);
                if (!what.isEmpty() && !tellsWholeTextByTooltip(e, e->text()))
                    problem(e, what);
            }
            m_ink[w->parentWidget()].push_back({nameOf(w), inWindow(w, w->rect()), 0});
        }
    }

    // Texts side by side in a container keep a blank between them, and half a blank from a
    // control; no text runs into another control.
    void checkNeighbours(const QList<Ink>& inks) {
        for (qsizetype i = 0; i < inks.size(); ++i) {
            for (qsizetype j = i + 1; j < inks.size(); ++j) {
                const Ink& a = inks[i];
                const Ink& b = inks[j];
                if (a.blank == 0 && b.blank == 0)
                    continue; // two controls: the layout's own business
                const int blank =
                    a.blank && b.blank ? qMax(a.blank, b.blank) : (qMax(a.blank, b.blank) + 1) / 2;
                // Only on the same line: their text rows overlap.
                if (a.rect.bottom() < b.rect.top() || b.rect.bottom() < a.rect.top())
                    continue;
                const QRect& left = a.rect.left() <= b.rect.left() ? a.rect : b.rect;
                const QRect& right = a.rect.left() <= b.rect.left() ? b.rect : a.rect;
                if (left.contains(right) || right.contains(left))
                    continue; // a label over its own panel
                const int gap = right.left() - left.right() - 1;
                if (gap < blank)
                    m_problems << QStringLiteral("%1 and %2: %3 px apart, a blank needs %4")
                                      .arg(a.name, b.name)
                                      .arg(gap)
                                      .arg(blank);
            }
        }
    }

    QWidget* m_window;
    QStringList m_problems;
    QHash<QWidget*, QList<Ink>> m_ink; // by container
};

} // namespace windowfit
