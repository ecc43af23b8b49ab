#include "transcriptscore.h"

#include <algorithm>
#include <limits>

namespace vesko::bench {

namespace {

bool isApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u02bc' || c == U'`'; }

struct PathCost {
    EditCounts counts;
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
    std::vector<PathCost> previous(n + 1);
    std::vector<PathCost> current(n + 1);
    for (std::size_t j = 1; j <= n; ++j)
        previous[j].counts.insertions = j;
    for (const auto &item : reference) {
        current[0] = previous[0];
        ++current[0].counts.deletions;
        for (std::size_t j = 1; j <= n; ++j) {
            PathCost diagonal = previous[j - 1];
            if (!(item == hypothesis[qsizetype(j - 1)]))
                ++diagonal.counts.substitutions;
            PathCost deletion = previous[j];
            ++deletion.counts.deletions;
            PathCost insertion = current[j - 1];
            ++insertion.counts.insertions;
            current[j] = std::min({diagonal, deletion, insertion});
        }
        std::swap(previous, current);
    }
    return previous[n].counts;
}

} // namespace

QString normalizedTranscript(const QString &text)
{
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

QStringList transcriptWords(const QString &text) { return normalizedTranscript(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

EditCounts wordEdits(const QStringList &reference, const QStringList &hypothesis) { return sequenceEdits(reference, hypothesis); }

EditCounts characterEdits(const QString &reference, const QString &hypothesis)
{
    return sequenceEdits(reference.toUcs4(), hypothesis.toUcs4());
}

void TranscriptScore::add(const QString &reference, const QString &hypothesis)
{
    const QString ref = normalizedTranscript(reference);
    const QString hyp = normalizedTranscript(hypothesis);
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
    m_referenceCharacters += std::size_t(ref.toUcs4().size());
}

double TranscriptScore::rate(std::size_t edits, std::size_t items)
{
    if (items == 0)
        return edits == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return double(edits) / double(items);
}

} // namespace vesko::bench
