/*
 * Lays weight and colour over the name spans of a text document. A setter that gets a new value
 * stores it, emits changed() and runs apply(), which runs again whenever the document's contents
 * change.
 */
#include "speakernameformatter.h"

#include <QTextCursor>
#include <QTextDocument>

namespace vesko {

void SpeakerNameFormatter::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    // Otherwise edits in the previous document would keep triggering apply() on the new one.
    if (m_document && m_document->textDocument())
        disconnect(m_document->textDocument(), nullptr, this, nullptr);
    m_document = document;
    if (document && document->textDocument())
        connect(document->textDocument(), &QTextDocument::contentsChanged, this, &SpeakerNameFormatter::apply);
    Q_EMIT changed();
    apply();
}

void SpeakerNameFormatter::setNames(const QVariantList &names)
{
    if (m_names == names)
        return;
    m_names = names;
    Q_EMIT changed();
    apply();
}

void SpeakerNameFormatter::setColors(const QVariantList &colors)
{
    if (m_colors == colors)
        return;
    m_colors = colors;
    Q_EMIT changed();
    apply();
}

void SpeakerNameFormatter::apply()
{
    // mergeCharFormat() below makes the document emit contentsChanged, which is connected to this
    // method; the flag stops that recursion.
    if (m_applying || !m_document || !m_document->textDocument())
        return;
    QTextDocument *document = m_document->textDocument();
    m_applying = true;
    const int length = document->characterCount() - 1; // without the closing paragraph mark
    for (const QVariant &entry : std::as_const(m_names)) {
        const QVariantMap name = entry.toMap();
        const int location = name.value(QStringLiteral("location")).toInt();
        const int size = name.value(QStringLiteral("length")).toInt();
        // Names and text arrive separately, so a span may not fit the current text: in 10
        // characters, location 8 with length 3 ends at 11 and is skipped.
        if (location < 0 || size <= 0 || location + size > length)
            continue;
        const int index = name.value(QStringLiteral("color")).toInt();
        QTextCharFormat format;
        // Indexes wrap around the palette: with 4 colours, 5 takes colour 1, and a negative index
        // takes colour 0.
        if (!m_colors.isEmpty())
            format.setForeground(m_colors.at(std::max(index, 0) % m_colors.size()).value<QColor>());
        format.setFontWeight(QFont::DemiBold);
        QTextCursor cursor(document);
        cursor.setPosition(location);
        cursor.setPosition(location + size, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    m_applying = false;
}

} // namespace vesko

#include "moc_speakernameformatter.cpp"
