/*
 * Decides whether a transcript counts as no speech: blank text, a known stock line or any text
 * with a credit fragment in it. The whole text, stripped at its edges, is looked up among the
 * phrases first; then the merely trimmed text is searched for fragments. The two constant tables
 * are built on first use.
 */
#include "nospeechfilter.h"

#include <QSet>

#include <array>

namespace vesko {

namespace {

// The stock lines, lower case, compared with the whole normalised text.
const QSet<QString> &noSpeechExactPhrases()
{
    // Entries must be lower case and free of outer punctuation, like the text they are compared
    // with; one ending in a full stop would never match.
    static const QSet<QString> phrases{
        QStringLiteral("продолжение следует"),
        QStringLiteral("субтитры сделал dimatorzok"),
        QStringLiteral("редактор субтитров а.семкин корректор а.егорова"),
        QStringLiteral("subtitles by the amara.org community"),
    };
    return phrases;
}

// Names and the site of the credit lines, searched anywhere in the lower-cased text.
const std::array<QString, 4> &noSpeechFragments()
{
    static const std::array<QString, 4> fragments{
        QStringLiteral("dimatorzok"),
        QStringLiteral("amara.org"),
        QStringLiteral("а.семкин"),
        QStringLiteral("а.егорова"),
    };
    return fragments;
}

bool isPunctuation(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// White space without line breaks: the space separators and the tab.
bool isBlank(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

template<typename Pred>
QString trimBy(const QString &text, Pred pred)
{
    // Works on whole code points, so a character stored as a surrogate pair is judged as one.
    const QList<uint> ucs = text.toUcs4();
    qsizetype begin = 0, end = ucs.size();
    while (begin < end && pred(char32_t(ucs[begin])))
        ++begin;
    while (end > begin && pred(char32_t(ucs[end - 1])))
        --end;
    const std::u32string_view part(reinterpret_cast<const char32_t *>(ucs.constData()) + begin, std::size_t(end - begin));
    return QString::fromUcs4(part.data(), qsizetype(part.size()));
}

} // namespace

bool isNoSpeechTranscript(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    // Punctuation goes first, then the blanks it uncovers: "Продолжение следует ..." loses the
    // dots, then the space, and matches in lower case.
    const QString core = trimBy(trimBy(trimmed, isPunctuation), isBlank).toLower();
    if (noSpeechExactPhrases().contains(core))
        return true;
    // One fragment is enough, however much other text surrounds it.
    const QString lowered = trimmed.toLower();
    for (const QString &fragment : noSpeechFragments()) {
        if (lowered.contains(fragment))
            return true;
    }
    return false;
}

} // namespace vesko
