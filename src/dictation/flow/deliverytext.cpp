// Text rules of delivery: case and the final period fitted to the text around the caret.
#include "dictationflow.h"

#include "dictatedjoin.h"

#include <QRegularExpression>

namespace vesko::flow {

namespace {
bool isClosing(QChar c)
{
    static const QString closing = QStringLiteral(")]}»\"'”’›");
    return closing.contains(c);
}
bool isClauseMark(QChar c)
{
    static const QString marks = QStringLiteral(",;:—–-");
    return marks.contains(c);
}
bool isSentenceEnd(QChar c)
{
    static const QString ends = QStringLiteral(".!?…");
    return ends.contains(c);
}
bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029); }
/// The caret stands at the start of a line: only spaces and tabs after the last line break.
bool startsLine(const std::optional<QString> &before)
{
    if (!before)
        return false;
    qsizetype end = before->size();
    while (end > 0 && (before->at(end - 1) == u' ' || before->at(end - 1) == u'\t'))
        --end;
    return end > 0 && isLineBreak(before->at(end - 1));
}
} // namespace

namespace text {

QString capitalizingFirstLetter(const QString &text)
{
    int i = 0;
    while (i < text.size() && !text.at(i).isLetter())
        ++i;
    if (i == text.size() || !text.at(i).isLower())
        return text;
    int end = i;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    const QString word = text.mid(i, end - i);
    if (word.contains(QStringLiteral("://")) || word.contains(u'@') || word.startsWith(QStringLiteral("www.")))
        return text;
    for (int k = 1; k < word.size(); ++k)
        if (word.at(k).isUpper())
            return text;
    return text.left(i) + text.at(i).toUpper() + text.mid(i + 1);
}

bool punctuationBoundary(const std::optional<QString> &before)
{
    if (!before)
        return false;
    int end = before->size();
    while (end > 0 && before->at(end - 1).isSpace() && !isLineBreak(before->at(end - 1)))
        --end;
    while (end > 0 && isClosing(before->at(end - 1)))
        --end;
    if (end == 0 || isLineBreak(before->at(end - 1)))
        return false;
    return isClauseMark(before->at(end - 1));
}

bool startsSentence(const std::optional<QString> &after, const std::optional<QString> &before)
{
    if (before) {
        int end = before->size();
        while (end > 0 && (before->at(end - 1) == u' ' || before->at(end - 1) == u'\t'))
            --end;
        while (end > 0 && isClosing(before->at(end - 1)))
            --end;
        if (end > 0 && !isLineBreak(before->at(end - 1)) && !isSentenceEnd(before->at(end - 1)))
            return false;
    }
    if (!after)
        return false;
    int i = 0;
    while (i < after->size() && (after->at(i) == u' ' || after->at(i) == u'\t'))
        ++i;
    if (i == after->size())
        return false;
    if (isLineBreak(after->at(i)))
        return !after->mid(i).trimmed().isEmpty();
    return after->at(i).isUpper();
}

QString addingFinalPeriod(const QString &text)
{
    int coreEnd = text.size();
    while (coreEnd > 0 && text.at(coreEnd - 1).isSpace())
        --coreEnd;
    if (coreEnd == 0)
        return text;
    int k = coreEnd;
    while (k > 0 && isClosing(text.at(k - 1)))
        --k;
    if (k == 0)
        return text;
    if (!text.at(k - 1).isLetterOrNumber())
        return text;
    return text.left(coreEnd) + u'.' + text.mid(coreEnd);
}

QString removingFinalPeriod(const QString &text, bool keep)
{
    static const QStringList abbreviations{
        QStringLiteral("г."),    QStringLiteral("гг."),   QStringLiteral("гл."),  QStringLiteral("ул."),
        QStringLiteral("д."),    QStringLiteral("кв."),   QStringLiteral("стр."), QStringLiteral("руб."),
        QStringLiteral("коп."),  QStringLiteral("см."),   QStringLiteral("им."),  QStringLiteral("др."),
        QStringLiteral("пр."),   QStringLiteral("т.д."),  QStringLiteral("т.п."), QStringLiteral("т.е."),
        QStringLiteral("т.к."),  QStringLiteral("т.н."),  QStringLiteral("т.о."), QStringLiteral("etc."),
        QStringLiteral("mr."),   QStringLiteral("mrs."),  QStringLiteral("ms."),  QStringLiteral("dr."),
        QStringLiteral("prof."), QStringLiteral("jr."),   QStringLiteral("sr."),  QStringLiteral("vs."),
        QStringLiteral("inc."),  QStringLiteral("ltd."),  QStringLiteral("e.g."), QStringLiteral("i.e."),
        QStringLiteral("a.m."),  QStringLiteral("p.m.")};
    static const QRegularExpression initials(QStringLiteral("^(?:\\p{L}\\.)+$"));
    if (keep || !text.endsWith(u'.') || text.endsWith(QStringLiteral("..")))
        return text;
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QString last = words.isEmpty() ? QString() : words.last().toLower();
    if (abbreviations.contains(last) || initials.match(last).hasMatch())
        return text;
    return text.chopped(1);
}

} // namespace text

QString DictationFlow::fitForDelivery(QString text, const std::optional<QString> &before,
                                      const std::optional<QString> &after, bool appendAtEnd, bool richText,
                                      bool styled) const
{
    std::optional<QString> preceding = before;
    // The join puts no full stop after an open clause («что», «в») or a typed space: the
    // dictation goes on with the sentence, in lower case.
    const bool goesOn = appendAtEnd && !richText && continuesSentence(before);
    if (appendAtEnd) {
        if (!text::punctuationBoundary(preceding) && !goesOn)
            text = text::capitalizingFirstLetter(text);
        preceding.reset();
    }
    // A line begins a sentence wherever the caret is, as at the end of the field: what stands
    // above the line break sets neither the case nor a space in front (Gecko's bodies keep
    // text after the caret, a signature or a quote, so the caret is rarely at their end).
    const bool lineStart = !appendAtEnd && !richText && startsLine(preceding);
    if (lineStart) {
        text = text::capitalizingFirstLetter(text);
        preceding = QStringLiteral("\n");
    }
    if (!styled)
        text = text::removingFinalPeriod(text.trimmed(), keepFinalDictationPeriod());
    if (richText) {
        if (preceding && !preceding->isEmpty() && !preceding->back().isSpace()
            && (text.isEmpty() || !text.front().isSpace()))
            text.prepend(u' ');
        if (!text.isEmpty() && !text.back().isSpace())
            text.append(u' ');
        return text;
    }
    if (text::startsSentence(after, preceding))
        text = text::addingFinalPeriod(text);
    QStringList keep = m_s.companions ? m_s.companions->customWords() : QStringList();
    if (m_s.companions)
        keep += m_s.companions->correctionReplacements();
    // Cased as after a word and a space: what the join puts in front stays the join's.
    if (goesOn)
        return adjustCaseForPrecedingText(text, QStringLiteral("и "), keep);
    return adjustCaseForPrecedingText(text, preceding, keep);
}

} // namespace vesko::flow
