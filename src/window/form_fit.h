// How Form2's texts keep whole at any screen scale: labels, display fields and the reply field
// step their fonts down a little where the designed size does not fit, and a label cut at its
// smallest step shows the whole text in its tooltip. One concern of the window, kept apart from it.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QWidget;
class Text2C;

class FormFit {
public:
    // Takes every label of the built window at its designed font and text, fits them, the given
    // display fields and the reply field.
    FormFit(QWidget& form, const QList<Text2C*>& fields, QPlainTextEdit* reply);

    // A new text for a label: fitted again, and so is every value that stands after it.
    void setLabelText(QLabel* label, const QString& text);
    // The whole text of a label, also when it shows cut.
    QString wholeText(QLabel* label) const;
    // A display field's text changed: its font steps down where the value does not fit.
    void fieldChanged(Text2C* field);

private:
    // How a label keeps its text whole: at its designed size where that fits, else a few font steps
    // smaller, else cut with an ellipsis and the whole text in its tooltip.
    struct LabelFit {
        QString text;                      // the whole text
        double points = 9.75;              // as designed
        double minPoints = 0;              // the smallest step before the text is cut
        QWidget* rightNeighbour = nullptr; // an auto-sized label's room ends a blank before it
        QLabel* caption = nullptr;         // a value stands at least a blank after its caption
    };

    void fitLabel(QLabel* label);
    void fitField(Text2C* field);
    void fitReply(QPlainTextEdit* reply);

    QHash<QLabel*, LabelFit> m_labels;
    // Display fields and their designed font size.
    QHash<Text2C*, double> m_fields;
};
