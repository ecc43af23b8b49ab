#include "conversationhighlight.h"

#include <support/codepoints.h>
#include <support/graphemes.h>

namespace vesko {

QString personInitials(const QString &name)
{
    QString initials;
    int pieces = 0;
    for (const QString &piece : name.split(QChar(u' '), Qt::SkipEmptyParts)) {
        if (pieces++ == 2)
            break;
        initials += graphemePrefix(piece, 1);
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials.toUpper();
}

namespace {

/// The folded text and, for each folded code unit, where its character starts in the original.
struct FoldedText {
    QString text;
    QList<qsizetype> origins;
};

// Folding is per code point, so every folded unit maps back to one place in the original;
// combining marks of the original fold to nothing and stay with their base letter.
FoldedText fold(const QString &text)
{
    FoldedText result;
    result.text.reserve(text.size());
    result.origins.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        qsizetype width = 1;
        char32_t codePoint = codePointAt(text, i, &width);
        i += width;
        // Most letters have no canonical decomposition: they fold on their own, without the
        // strings the full path allocates (the same result for every such BMP character).
        if (codePoint < 0x10000 && QChar::decompositionTag(codePoint) != QChar::Canonical
            && (codePoint < 0xAC00 || codePoint > 0xD7A3)) {
            const QChar::Category category = QChar::category(codePoint);
            if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing) {
                result.text += QChar(char16_t(QChar::toCaseFolded(codePoint)));
                result.origins.append(start);
            }
            continue;
        }
        const QString decomposed =
            QString::fromUcs4(&codePoint, 1).normalized(QString::NormalizationForm_D);
        for (qsizetype k = 0; k < decomposed.size(); ++k) {
            const QChar c = decomposed.at(k);
            if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing)
                continue;
            if (c.isHighSurrogate() && k + 1 < decomposed.size()) {
                const QString pair = decomposed.mid(k, 2).toCaseFolded();
                for (QChar unit : pair) {
                    result.text += unit;
                    result.origins.append(start);
                }
                ++k;
                continue;
            }
            const QString caseFolded = QString(c).toCaseFolded();
            for (QChar unit : caseFolded) {
                result.text += unit;
                result.origins.append(start);
            }
        }
    }
    return result;
}

} // namespace

QList<HighlightRange> highlightedText(const QString &text, const QString &query)
{
    QList<HighlightRange> ranges;
    const QString needle = fold(query.trimmed()).text;
    if (needle.isEmpty())
        return ranges;
    const FoldedText haystack = fold(text);
    qsizetype from = 0;
    while (from < haystack.text.size()) {
        const qsizetype found = haystack.text.indexOf(needle, from);
        if (found < 0)
            break;
        const qsizetype end = found + needle.size();
        const qsizetype start = haystack.origins.at(found);
        const qsizetype stop = end < haystack.origins.size() ? haystack.origins.at(end) : text.size();
        // A match that ends inside one original character (a ligature's first half) takes it whole.
        ranges.append({start, std::max<qsizetype>(stop, start + 1) - start});
        from = end;
        while (from < haystack.text.size() && haystack.origins.at(from) < stop)
            ++from;
    }
    return ranges;
}

QString highlightedMarkup(const QString &text, const QString &query)
{
    QString markup;
    qsizetype position = 0;
    for (const HighlightRange &range : highlightedText(text, query)) {
        markup += text.mid(position, range.start - position).toHtmlEscaped();
        markup += QStringLiteral("<mark>") + text.mid(range.start, range.length).toHtmlEscaped() + QStringLiteral("</mark>");
        position = range.start + range.length;
    }
    markup += text.mid(position).toHtmlEscaped();
    return markup;
}

} // namespace vesko
