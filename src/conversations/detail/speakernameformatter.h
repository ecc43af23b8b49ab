#pragma once
// @brief Colours speakers' names in a summary line as character formats of the line's text
// document, so the text itself stays plain and never becomes markup.
//
//   TextEdit { id: line; textFormat: TextEdit.PlainText; readOnly: true; text: model.text }
//   SpeakerNameFormatter { document: line.textDocument; names: model.names; colors: palette }

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class SpeakerNameFormatter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    /// {location, length, color} in UTF-16 units of the document's text.
    Q_PROPERTY(QVariantList names READ names WRITE setNames NOTIFY changed)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY changed)
public:
    using QObject::QObject;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    const QVariantList &names() const { return m_names; }
    void setNames(const QVariantList &names);
    const QVariantList &colors() const { return m_colors; }
    void setColors(const QVariantList &colors);
    /// Applies the formats again (after the text changed).
    Q_INVOKABLE void apply();

Q_SIGNALS:
    void changed();

private:
    QPointer<QQuickTextDocument> m_document;
    QVariantList m_names;
    QVariantList m_colors;
    bool m_applying = false;
};

} // namespace vesko
