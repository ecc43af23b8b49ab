/*
 * Colours ranges by formatting the document's characters, leaving the text itself alone. Each
 * setter ignores an equal value; otherwise it stores the value, announces it and calls apply(),
 * which wipes the colours of the whole document and lays the current marks again.
 */
#include "textmarks.h"

#include <QTextCursor>
#include <QTextDocument>

namespace vesko {

TextMarks::TextMarks(QObject *parent)
    : QObject(parent)
{
}

void TextMarks::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    Q_EMIT changed();
    apply();
}

void TextMarks::setMarks(const QVariantList &marks)
{
    if (m_marks == marks)
        return;
    m_marks = marks;
    Q_EMIT changed();
    apply();
}

void TextMarks::setBackground(const QColor &colour)
{
    if (m_background == colour)
        return;
    m_background = colour;
    Q_EMIT changed();
    apply();
}

void TextMarks::setInk(const QColor &colour)
{
    if (m_ink == colour)
        return;
    m_ink = colour;
    Q_EMIT changed();
    apply();
}

void TextMarks::apply()
{
    QTextDocument *document = m_document ? m_document->textDocument() : nullptr;
    // Formatting can make the text report a change, and a handler of that may call apply() again;
    // the flag ends that recursion.
    if (!document || m_applying)
        return;
    m_applying = true;
    // characterCount() includes the closing paragraph separator, so "abc" counts 4 and gives 3. A
    // mark at 1 of length 2 then fits, while one at 2 of length 2 is skipped.
    const int length = document->characterCount() - 1;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    QTextCharFormat plain;
    plain.clearBackground();
    plain.clearForeground();
    cursor.setCharFormat(plain);
    QTextCharFormat marked;
    marked.setBackground(m_background);
    if (m_ink.isValid())
        marked.setForeground(m_ink);
    for (const QVariant &value : std::as_const(m_marks)) {
        const QVariantMap range = value.toMap();
        const int start = range.value(QStringLiteral("start")).toInt();
        const int count = range.value(QStringLiteral("length")).toInt();
        if (start < 0 || count <= 0 || start + count > length)
            continue;
        cursor.setPosition(start);
        cursor.setPosition(start + count, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(marked);
    }
    cursor.endEditBlock();
    m_applying = false;
}

} // namespace vesko

#include "moc_textmarks.cpp"
