#pragma once
// The rule graph's phrase matching: a text cut into case-folded tokens and a phrase matched on
// them as whole words. The graph is built on them and the tests check them here.

#include "dictionaryrulegraph.h"

#include "codepoints.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesko::DictionaryRuleGraph::detail {

// White space of the matching pattern's \s: [\t\n\f\r\p{Z}].
inline bool isPatternSpace(char32_t c)
{
    if (c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r')
        return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

inline bool isPunctuation(char32_t c)
{
    return QChar::isPunct(c);
}

// A text cut into tokens (maximal runs of non-space), with case-folded code points.
struct Analysis {
    struct Token {
        int begin = 0; // code point indices
        int end = 0;
        int lead = 0;  // leading punctuation
        int trail = 0; // trailing punctuation
    };
    std::u32string cps;
    std::vector<qsizetype> offset; // UTF-16 offset of each code point, plus the end
    std::vector<Token> tokens;

    explicit Analysis(const QString &text)
    {
        cps.reserve(text.size());
        offset.reserve(text.size() + 1);
        for (qsizetype i = 0; i < text.size();) {
            qsizetype width = 1;
            const char32_t c = codePointAt(text, i, &width);
            offset.push_back(i);
            cps.push_back(c);
            i += width;
        }
        offset.push_back(text.size());
        const int n = int(cps.size());
        for (int i = 0; i < n;) {
            if (isPatternSpace(cps[i])) {
                ++i;
                continue;
            }
            Token t;
            t.begin = i;
            while (i < n && !isPatternSpace(cps[i]))
                ++i;
            t.end = i;
            while (t.begin + t.lead < t.end && isPunctuation(cps[t.begin + t.lead]))
                ++t.lead;
            while (t.end - t.trail > t.begin && isPunctuation(cps[t.end - 1 - t.trail]))
                ++t.trail;
            for (int k = t.begin; k < t.end; ++k)
                cps[k] = QChar::toCaseFolded(cps[k]);
            tokens.push_back(t);
        }
    }

    /// The folded token without the punctuation at both ends (empty when it is all punctuation).
    std::u32string_view core(const Token &t) const
    {
        if (t.lead >= t.end - t.begin)
            return {};
        return std::u32string_view(cps.data() + t.begin + t.lead, std::size_t(t.end - t.begin - t.lead - t.trail));
    }

    bool equalAt(int at, std::u32string_view piece) const
    {
        return std::equal(piece.begin(), piece.end(), cps.begin() + at);
    }

    TextRange range(int cpBegin, int cpEnd) const { return {offset[cpBegin], offset[cpEnd] - offset[cpBegin]}; }
};

// A phrase prepared for matching: its case-folded pieces in one buffer, each piece followed by
// a separator that no text contains.
struct Phrase {
    static constexpr char32_t separator = 0xFFFFFFFF;
    std::u32string buffer;
    std::uint32_t count = 0;
    std::uint32_t coreBegin = 0;
    std::uint32_t coreLength = 0;

    explicit Phrase(const QString &phrase)
    {
        buffer.reserve(std::size_t(phrase.size()) + 2);
        bool inPiece = false;
        for (qsizetype i = 0; i < phrase.size();) {
            qsizetype width = 1;
            const char32_t c = codePointAt(phrase, i, &width);
            i += width;
            if (QChar::isSpace(c)) {
                if (inPiece)
                    buffer.push_back(separator);
                inPiece = false;
                continue;
            }
            if (!inPiece)
                ++count;
            inPiece = true;
            buffer.push_back(QChar::toCaseFolded(c));
        }
        if (inPiece)
            buffer.push_back(separator);
        if (count == 0)
            return;
        const auto first = piece(0);
        std::size_t b = 0, e = first.size();
        while (b < e && isPunctuation(first[b]))
            ++b;
        while (e > b && isPunctuation(first[e - 1]))
            --e;
        coreBegin = std::uint32_t(b);
        coreLength = std::uint32_t(e - b);
    }

    std::u32string_view piece(std::size_t from) const
    {
        const std::size_t end = buffer.find(separator, from);
        return std::u32string_view(buffer).substr(from, end - from);
    }
    std::u32string_view firstCore() const { return std::u32string_view(buffer).substr(coreBegin, coreLength); }

    // The group range (code points) of a match that starts at token `i`, or nothing.
    std::optional<std::pair<int, int>> matchAt(const Analysis &a, std::size_t i) const
    {
        const std::size_t n = count;
        if (n == 0 || i + n > a.tokens.size())
            return std::nullopt;
        const auto &first = a.tokens[i];
        const int firstLen = first.end - first.begin;
        const auto p0 = piece(0);
        const int len0 = int(p0.size());
        if (n == 1) {
            // \p{P}* is greedy: the longest punctuation prefix that still lets the rest match.
            for (int lead = std::min(first.lead, firstLen - len0); lead >= 0; --lead) {
                const int rest = firstLen - lead - len0;
                if (rest <= first.trail && a.equalAt(first.begin + lead, p0))
                    return std::pair{first.begin + lead, first.begin + lead + len0};
            }
            return std::nullopt;
        }
        const int lead = firstLen - len0;
        if (lead < 0 || lead > first.lead || !a.equalAt(first.begin + lead, p0))
            return std::nullopt;
        std::size_t from = p0.size() + 1;
        for (std::size_t k = 1; k + 1 < n; ++k) {
            const auto pk = piece(from);
            from += pk.size() + 1;
            const auto &t = a.tokens[i + k];
            if (t.end - t.begin != int(pk.size()) || !a.equalAt(t.begin, pk))
                return std::nullopt;
        }
        const auto last = piece(from);
        const auto &lt = a.tokens[i + n - 1];
        const int lastLen = int(last.size());
        if (lt.end - lt.begin < lastLen || lt.end - lt.begin - lastLen > lt.trail || !a.equalAt(lt.begin, last))
            return std::nullopt;
        return std::pair{first.begin + lead, lt.begin + lastLen};
    }

    std::vector<TextRange> ranges(const Analysis &a) const
    {
        std::vector<TextRange> out;
        for (std::size_t i = 0; i < a.tokens.size();) {
            if (auto m = matchAt(a, i)) {
                out.push_back(a.range(m->first, m->second));
                i += count;
            } else {
                ++i;
            }
        }
        return out;
    }

};

} // namespace vesko::DictionaryRuleGraph::detail
