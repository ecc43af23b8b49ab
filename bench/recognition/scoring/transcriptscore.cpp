/*
 * Counts the edits between a spoken reference and a recognised text, over words and over
 * characters. TranscriptScore::add brings both texts to the normal form, runs one Levenshtein
 * template on each kind of item and sums the counts with the reference lengths, so a rate is taken
 * over the whole set and not averaged per pair. The number-word functions are a separate path:
 * they look words up in tables of Russian forms, so that a caller can compare texts without their
 * numerals. Those tables are spelled with «е» for «ё», so a word must be in the normal form before
 * it is looked up.
 */
#include "transcriptscore.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace vesko::bench {

namespace {

// Tested before the letter check in normalizedTranscript: U+02BC is itself a letter in Unicode and
// would stay in the word, while the other three would split "don't" into "don" and "t".
bool isApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u02bc' || c == U'`'; }

struct PathCost {
    EditCounts counts;
    // Turning "ab" into "ba" costs 2 either as two substitutions or as one deletion and one
    // insertion; the second wins here. Deletions minus insertions is the same for every path to a
    // cell, so equal total and substitutions mean equal counts, and the order of the candidates in
    // std::min cannot change the result.
    bool operator<(const PathCost &other) const
    {
        if (counts.total() != other.counts.total())
            return counts.total() < other.counts.total();
        return counts.substitutions < other.counts.substitutions;
    }
};

// Levenshtein over two rows; each cell keeps the counts of its cheapest path.
template<typename Sequence>
EditCounts sequenceEdits(const Sequence &reference, const Sequence &hypothesis)
{
    const auto n = std::size_t(hypothesis.size());
    // Cell j stands for the first j hypothesis items, so there are n + 1 cells, and previous[n]
    // exists even for an empty hypothesis.
    std::vector<PathCost> previous(n + 1);
    std::vector<PathCost> current(n + 1);
    // The row of an empty reference: j items can only come from j insertions. With no reference
    // items the loop below never runs and this row is the answer.
    for (std::size_t j = 1; j <= n; ++j)
        previous[j].counts.insertions = j;
    for (const auto &item : reference) {
        // Column 0 is an empty hypothesis, reached only by deleting each reference item so far.
        current[0] = previous[0];
        ++current[0].counts.deletions;
        for (std::size_t j = 1; j <= n; ++j) {
            // A match takes the diagonal cell at no cost; a mismatch adds one substitution to it.
            PathCost diagonal = previous[j - 1];
            if (!(item == hypothesis[qsizetype(j - 1)]))
                ++diagonal.counts.substitutions;
            PathCost deletion = previous[j];
            ++deletion.counts.deletions;
            PathCost insertion = current[j - 1];
            ++insertion.counts.insertions;
            current[j] = std::min({diagonal, deletion, insertion});
        }
        // The old row left in current needs no clearing, since the next pass writes cell 0 and
        // then each cell up to n. After the last swap the finished row is in previous.
        std::swap(previous, current);
    }
    return previous[n].counts;
}

QString text(const char16_t *utf16) { return QString::fromUtf16(utf16); }

// Every form of the Russian numerals, «ё» written as «е».
QSet<QString> russianNumberForms()
{
    QSet<QString> forms;
    // Words whose stem changes or that follow no pattern below, such as «восемь» with «восьми».
    for (const char16_t *word : {u"ноль", u"нуль", u"ноля", u"нуля", u"нолю", u"нулю", u"нолем", u"нулем", u"один", u"одна", u"одно",
                                 u"одни", u"одного", u"одной", u"одному", u"одну", u"одним", u"одном", u"одними", u"одних", u"два",
                                 u"две", u"двух", u"двум", u"двумя", u"три", u"трех", u"трем", u"тремя", u"четыре", u"четырех",
                                 u"четырем", u"четырьмя", u"восемь", u"восьми", u"восемью", u"восьмью", u"сорок", u"сорока",
                                 u"девяносто", u"девяноста", u"сто", u"ста", u"сотен", u"полтора", u"полторы", u"полутора", u"двое",
                                 u"двоих", u"трое", u"троих", u"четверо", u"четверых", u"пятеро", u"пятерых", u"шестеро", u"шестерых",
                                 u"семеро", u"семерых", u"третий", u"третья", u"третье", u"третьего", u"третьей", u"третьему",
                                 u"третьим", u"третьем", u"третью", u"третьи", u"третьих", u"третьими"})
        forms.insert(text(word));
    // 5 to 20 and 30: пять, пяти, пятью.
    for (const char16_t *stem : {u"пят", u"шест", u"сем", u"девят", u"десят", u"одиннадцат", u"двенадцат", u"тринадцат",
                                 u"четырнадцат", u"пятнадцат", u"шестнадцат", u"семнадцат", u"восемнадцат", u"девятнадцат",
                                 u"двадцат", u"тридцат"})
        for (const char16_t *ending : {u"ь", u"и", u"ью"})
            forms.insert(text(stem) + text(ending));
    // 50 to 80 and 500 to 900: both parts decline (пятидесяти, пятьюстами).
    struct Declined {
        // Oblique is the form shared by genitive, dative and prepositional. For 5 to 9 the parts
        // are joined to a second stem, while for 200 to 400 the nominative is already the whole
        // word.
        const char16_t *nominative, *oblique, *instrumental;
    };
    for (const Declined &d : {Declined{u"пять", u"пяти", u"пятью"}, Declined{u"шесть", u"шести", u"шестью"},
                              Declined{u"семь", u"семи", u"семью"}, Declined{u"восемь", u"восьми", u"восемью"},
                              Declined{u"девять", u"девяти", u"девятью"}}) {
        const QString n = text(d.nominative), o = text(d.oblique), i = text(d.instrumental);
        // 90 is «девяносто», listed above, so nine skips the tens but still builds its hundreds
        // («девятьсот»).
        if (n != text(u"девять"))
            for (const QString &form : {n + text(u"десят"), o + text(u"десяти"), i + text(u"десятью")})
                forms.insert(form);
        for (const QString &form : {n + text(u"сот"), o + text(u"сот"), o + text(u"стам"), i + text(u"стами"), o + text(u"стах")})
            forms.insert(form);
    }
    // 200 to 400: двести, двухсот, двумстам, двумястами, двухстах.
    for (const Declined &d : {Declined{u"двести", u"двух", u"двумя"}, Declined{u"триста", u"трех", u"тремя"},
                              Declined{u"четыреста", u"четырех", u"четырьмя"}}) {
        const QString o = text(d.oblique);
        // The dative swaps the last letter of the oblique: «двух» is cut to «дву» and gives
        // «двумстам».
        for (const QString &form :
             {text(d.nominative), o + text(u"сот"), o.chopped(1) + text(u"мстам"), text(d.instrumental) + text(u"стами"), o + text(u"стах")})
            forms.insert(form);
    }
    // The empty ending gives the bare «тысяч».
    for (const char16_t *ending : {u"а", u"и", u"е", u"у", u"ей", u"ью", u"", u"ам", u"ами", u"ах"})
        forms.insert(text(u"тысяч") + text(ending));
    for (const char16_t *ending : {u"я", u"и", u"е", u"ю", u"ей", u"ям", u"ями", u"ях"})
        forms.insert(text(u"сотн") + text(ending));
    for (const char16_t *noun : {u"миллион", u"миллиард", u"процент"})
        for (const char16_t *ending : {u"", u"а", u"у", u"ом", u"е", u"ы", u"ов", u"ам", u"ами", u"ах"})
            forms.insert(text(noun) + text(ending));
    // Ordinals: первый, пятого, двадцатому, сороковых…
    for (const char16_t *stem : {u"перв", u"втор", u"четверт", u"пят", u"шест", u"седьм", u"восьм", u"девят", u"десят", u"одиннадцат",
                                 u"двенадцат", u"тринадцат", u"четырнадцат", u"пятнадцат", u"шестнадцат", u"семнадцат",
                                 u"восемнадцат", u"девятнадцат", u"двадцат", u"тридцат", u"сороков", u"пятидесят", u"шестидесят",
                                 u"семидесят", u"восьмидесят", u"девяност", u"сот", u"тысячн", u"миллионн"})
        for (const char16_t *ending : {u"ый", u"ой", u"ая", u"ое", u"ого", u"ому", u"ым", u"ом", u"ую", u"ые", u"ых", u"ыми"})
            forms.insert(text(stem) + text(ending));
    return forms;
}

bool isDigits(const QString &word)
{
    // std::all_of is true for an empty range, hence the separate check for an empty word.
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

// What follows a number in digits as its case ending: "10-го", "5-ти", "в 1990-х".
bool isNumberEnding(const QString &word)
{
    static const QSet<QString> endings = [] {
        QSet<QString> set;
        for (const char16_t *ending : {u"го", u"ого", u"его", u"му", u"ому", u"ему", u"й", u"ой", u"ий", u"ая", u"ое", u"х", u"ых",
                                       u"ю", u"ую", u"ом", u"ым", u"ми", u"ти", u"ть", u"ью"})
            set.insert(text(ending));
        return set;
    }();
    return endings.contains(word);
}

} // namespace

bool isNumberWord(const QString &word)
{
    // Built on the first call and kept, as the score asks for each word of a text.
    static const QSet<QString> forms = russianNumberForms();
    return isDigits(word) || forms.contains(word);
}

QString withoutNumberWords(const QString &text)
{
    QStringList kept;
    bool afterDigits = false;
    for (const QString &word : transcriptWords(text)) {
        // The hyphen of "10-го" has become a space by now, so the ending is a word of its own. It
        // is dropped only straight after digits: "10-го мая" leaves "мая", but a «го» elsewhere
        // stays.
        if (!isNumberWord(word) && !(afterDigits && isNumberEnding(word)))
            kept << word;
        afterDigits = isDigits(word);
    }
    return kept.join(QLatin1Char(' '));
}

QString normalizedTranscript(const QString &text)
{
    // Composing comes first because marks are dropped below: «й» written as «и» with a combining
    // breve would otherwise end up as «и».
    const QString lower = text.normalized(QString::NormalizationForm_C).toLower();
    QString out;
    out.reserve(lower.size());
    bool space = false;
    for (const char32_t c : lower.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing ||
            isApostrophe(c))
            continue;
        if (!QChar::isLetterOrNumber(c)) {
            // A separator only notes that a space is due; it is written before the next kept
            // character. So runs collapse and none appears at either end: " Hi,  you! " gives "hi
            // you".
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out.append(QLatin1Char(' '));
        space = false;
        if (c == U'ё')
            out.append(QChar(u'е'));
        else
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

// SkipEmptyParts makes an empty text an empty list, not a list of one empty word.
QStringList transcriptWords(const QString &text) { return normalizedTranscript(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

EditCounts wordEdits(const QStringList &reference, const QStringList &hypothesis) { return sequenceEdits(reference, hypothesis); }

EditCounts characterEdits(const QString &reference, const QString &hypothesis)
{
    // Code points, so a character beyond the 16-bit range counts once. Spaces count too: "a b"
    // heard as "ab" is one character edit but two word edits.
    return sequenceEdits(reference.toUcs4(), hypothesis.toUcs4());
}

void TranscriptScore::add(const QString &reference, const QString &hypothesis)
{
    const QString ref = normalizedTranscript(reference);
    const QString hyp = normalizedTranscript(hypothesis);
    // Split here rather than through transcriptWords, which would normalise the text a second
    // time.
    const QStringList refWords = ref.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const EditCounts words = wordEdits(refWords, hyp.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    const EditCounts characters = characterEdits(ref, hyp);
    m_words.substitutions += words.substitutions;
    m_words.deletions += words.deletions;
    m_words.insertions += words.insertions;
    m_characters.substitutions += characters.substitutions;
    m_characters.deletions += characters.deletions;
    m_characters.insertions += characters.insertions;
    m_referenceWords += std::size_t(refWords.size());
    // Measured in code points like characterEdits, so that edits and length share one unit.
    m_referenceCharacters += std::size_t(ref.toUcs4().size());
}

double TranscriptScore::rate(std::size_t edits, std::size_t items)
{
    // Guards the division. Insertions against empty references have no finite rate, while two
    // empty texts agree fully. Otherwise 1 edit in 2 words plus 0 in 8 gives 0.1.
    if (items == 0)
        return edits == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return double(edits) / double(items);
}

} // namespace vesko::bench
