#pragma once
// @brief TextMarks: colours ranges of a plain-text TextEdit, such as the matches of a search
// (the ranges of vesko::highlightedText), without turning the text into markup.
//
//   TextEdit { id: text; textFormat: TextEdit.PlainText; readOnly: true; text: model.text
//              onTextChanged: marks.apply() }
//   TextMarks { id: marks; document: text.textDocument; marks: model.textMarks
//                  background: Theme.accentSoft; ink: Theme.accentInk }

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class TextMarks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    /// [{start, length}] in UTF-16 units of the text.
    Q_PROPERTY(QVariantList marks READ marks WRITE setMarks NOTIFY changed)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink WRITE setInk NOTIFY changed)
public:
    explicit TextMarks(QObject *parent = nullptr);

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    const QVariantList &marks() const { return m_marks; }
    void setMarks(const QVariantList &marks);
    QColor background() const { return m_background; }
    void setBackground(const QColor &colour);
    QColor ink() const { return m_ink; }
    void setInk(const QColor &colour);

    Q_INVOKABLE void apply();

Q_SIGNALS:
    void changed();

private:
    QPointer<QQuickTextDocument> m_document;
    QVariantList m_marks;
    QColor m_background;
    QColor m_ink;
    bool m_applying = false;
};

} // namespace vesko
