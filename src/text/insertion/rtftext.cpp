/*
 * Walks the RTF bytes once, with a stack of groups, and collects the characters that count as
 * document text together with the byte offsets of their markup. wrapText() uses those offsets to
 * put new groups around the text and copies all the source bytes unchanged, while escape() turns
 * the added text into ASCII markup.
 */
#include "rtftext.h"

#include <QList>

namespace vesko::rtf {

namespace {
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Destinations whose content is not document text.
bool isSkippedDestination(const QByteArray &word)
{
    static const QList<QByteArray> skipped{"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                                           "footer", "listtable", "listoverridetable", "generator",
                                           "expandedcolortbl", "themedata", "latentstyles", "xmlnstbl"};
    return skipped.contains(word);
}

QByteArray escape(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += "\\par ";
        else if (c == QLatin1Char('\t'))
            out += "\\tab ";
        else if (c.unicode() < 0x80 && c != QLatin1Char('\\') && c != QLatin1Char('{') && c != QLatin1Char('}'))
            out += char(c.unicode());
        else
            out += "\\u" + QByteArray::number(qint16(c.unicode())) + "?";
    }
    return out;
}
} // namespace

std::optional<PlainText> plainText(const QByteArray &rtf)
{
    if (!rtf.startsWith("{\\rtf"))
        return std::nullopt;
    PlainText result;
    struct Group {
        bool skip = false;
        int uc = 1;
    };
    // The bottom entry stands for the level outside the document, so stack.last() is valid
    // throughout, and a size of 1 after a pop means the document's group has closed.
    QList<Group> stack{Group{}};
    int pendingSkip = 0; // fallback characters after \uN
    auto emitChar = [&](QChar c, qsizetype start, qsizetype end) {
        if (stack.last().skip)
            return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        // The first accepted character fixes the start; each later one only moves the end forward.
        if (result.firstTextOffset < 0)
            result.firstTextOffset = start;
        result.endTextOffset = end;
        result.text += c;
    };
    qsizetype i = 0;
    const qsizetype n = rtf.size();
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            // A new group inherits skip and uc, so groups nested in a skipped destination stay
            // skipped; the closing brace brings the outer values back.
            stack.append(stack.last());
            ++i;
        } else if (c == '}') {
            if (stack.size() <= 1)
                return result;
            stack.removeLast();
            pendingSkip = 0;
            ++i;
            if (stack.size() == 1)
                return result; // the document's own group closed
        } else if (c == '\\') {
            const qsizetype start = i;
            if (i + 1 >= n)
                return std::nullopt;
            const char next = rtf[i + 1];
            if (next == '\\' || next == '{' || next == '}') {
                emitChar(QLatin1Char(next), start, i + 2);
                i += 2;
            } else if (next == '\'') {
                // Two hex digits must follow, at i + 2 and i + 3: \'41 gives 0x41, the letter A.
                if (i + 3 >= n)
                    return std::nullopt;
                bool ok = false;
                const int value = rtf.mid(i + 2, 2).toInt(&ok, 16);
                i += 4;
                if (ok)
                    emitChar(QChar(value), start, i);
            } else if (next == '*') {
                stack.last().skip = true;
                i += 2;
            } else if (isLetter(next)) {
                qsizetype j = i + 1;
                while (j < n && isLetter(rtf[j]))
                    ++j;
                const QByteArray word = rtf.mid(i + 1, j - i - 1);
                qsizetype k = j;
                if (k < n && (rtf[k] == '-' || (rtf[k] >= '0' && rtf[k] <= '9'))) {
                    ++k;
                    while (k < n && rtf[k] >= '0' && rtf[k] <= '9')
                        ++k;
                }
                const QByteArray param = rtf.mid(j, k - j);
                // A single space after a control word is its delimiter, not text.
                if (k < n && rtf[k] == ' ')
                    ++k;
                i = k;
                if (word == "par" || word == "line")
                    emitChar(QLatin1Char('\n'), start, i);
                else if (word == "tab")
                    emitChar(QLatin1Char('\t'), start, i);
                else if (word == "u") {
                    int value = param.toInt();
                    if (value < 0)
                        value += 65536;
                    emitChar(QChar(char16_t(value)), start, i);
                    // Set after emitChar(), which would otherwise swallow this very character as a
                    // fallback.
                    pendingSkip = stack.last().uc;
                } else if (word == "uc")
                    stack.last().uc = param.toInt();
                else if (isSkippedDestination(word))
                    stack.last().skip = true;
            } else {
                i += 2; // other control symbols carry no text
            }
        } else if (c == '\r' || c == '\n') {
            // Raw line breaks only lay out the source; breaks in the text come from \par and
            // \line.
            ++i;
        } else {
            emitChar(QLatin1Char(c), i, i + 1);
            ++i;
        }
    }
    return std::nullopt; // the document never closed
}

std::optional<QByteArray> wrapText(const QByteArray &rtf, const QString &before, const QString &after)
{
    const auto plain = plainText(rtf);
    if (!plain || plain->firstTextOffset < 0)
        return std::nullopt;
    QByteArray out = rtf.left(plain->firstTextOffset);
    // The group of its own keeps \plain from resetting the document's styles. In "{\rtf1 \b Hi}"
    // the text spans bytes 10 to 12, so `before` lands between "\b " and "Hi", and "Hi" stays
    // bold.
    if (!before.isEmpty())
        out += "{\\plain " + escape(before) + "}";
    out += rtf.mid(plain->firstTextOffset, plain->endTextOffset - plain->firstTextOffset);
    if (!after.isEmpty())
        out += "{\\plain " + escape(after) + "}";
    out += rtf.mid(plain->endTextOffset);
    return out;
}

} // namespace vesko::rtf
