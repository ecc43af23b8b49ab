// Speaker names in summaries: labels replaced by names, names found in text.
#include "conversationrecord.h"
#include "conversationtexts.h"
#include "textrules.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace vesko {

namespace {

// The trailing space is part of the prefix, and both uses test it with a case-sensitive
// startsWith.
const QString kLabelPrefix = QStringLiteral("Говорящий ");

// Names that stay out of the text search. The search ignores case, so "Я" would hit each
// standalone "я" in ordinary prose. The comparison itself is exact.
bool neverSearched(const QString &name)
{
    return name == u"Я" || name == u"Me" || name == u"Автор записи";
}

/// An optional sign followed by decimal digits, as an integer reads.
bool isDecimalInteger(const QString &text)
{
    // An empty text and a lone sign both leave no digits after `from`, so the size test refuses
    // them.
    qsizetype from = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == from)
        return false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    // The digits are already checked, so this conversion fails only when the number does not fit
    // 64 bits.
    text.toLongLong(&ok);
    return ok;
}

QString firstWord(const QString &name)
{
    const QStringList words = textrules::words(name);
    return words.isEmpty() ? QString() : words.front();
}

} // namespace

// The pairs run in list order, each over the result of the one before, so their order can matter.
// The result is assembled by hand because QString::replace would read a sequence such as "\1"
// inside a name as a back-reference; here the name goes in literally.
QString replacingSpeakerPlaceholders(const QString &text, const QList<std::pair<QString, QString>> &pairs)
{
    QString result = text;
    for (const auto &[pattern, name] : pairs) {
        const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
        // A pattern that does not compile is skipped, and the other pairs still apply.
        if (!expression.isValid())
            continue;
        QString replaced;
        qsizetype from = 0;
        auto it = expression.globalMatch(result);
        while (it.hasNext()) {
            const auto match = it.next();
            replaced += QStringView(result).mid(from, match.capturedStart() - from);
            replaced += name;
            from = match.capturedEnd();
        }
        // Nothing matched, so the text stays as it is for the next pair.
        if (from == 0 && replaced.isEmpty())
            continue;
        replaced += QStringView(result).mid(from);
        result = replaced;
    }
    return result;
}

// Builds the spellings to look for: the whole name, its first word, and case endings attached to
// that word by its last letter. The rules overshoot on purpose-free spelling: "Анна" gives "Анны"
// and also "Анни", which costs only an extra alternative in the search.
QSet<QString> conversationNameForms(const QString &name)
{
    QSet<QString> forms{name};
    // A label stands only for itself. Going on would add its first word, "Говорящий", as a form,
    // and that would match in the label of any other speaker.
    if (name.startsWith(kLabelPrefix))
        return forms;
    const QString first = firstWord(name);
    if (first.size() < 2)
        return forms;
    forms.insert(first);
    const QString w = first.toLower();
    // These two names lose or change a vowel when declined, so the general rule would give
    // "Павела" or "Лева". Their forms are listed whole.
    if (w == u"павел") {
        forms.unite(QSet<QString>{QStringLiteral("Павла"), QStringLiteral("Павлу"), QStringLiteral("Павлом"), QStringLiteral("Павле")});
        return forms;
    }
    if (w == u"лев") {
        forms.unite(QSet<QString>{QStringLiteral("Льва"), QStringLiteral("Льву"), QStringLiteral("Львом"), QStringLiteral("Льве")});
        return forms;
    }
    // Endings are added only to words made of Russian letters; a Latin or hyphenated first word
    // keeps just the forms gathered so far. "ё" is listed apart because it lies outside the range
    // а-я.
    static const QRegularExpression russian(QStringLiteral("^[а-яё]+$"));
    if (!russian.match(w).hasMatch())
        return forms;
    // The stem comes from the word as written, so the forms keep its capital, while the ending is
    // chosen from the lower-cased copy.
    const QString stem = first.chopped(1);
    const QChar last = w.back();
    auto add = [&forms](const QString &base, std::initializer_list<const char16_t *> endings) {
        for (const char16_t *ending : endings)
            forms.insert(base + QString::fromUtf16(ending));
    };
    // "Игорь" drops its last letter and gives "Игоря", "Игорю", "Игорем", "Игоре". "Иван" ends in
    // a consonant and keeps the whole word: "Ивана", "Ивану", "Иваном", "Иване". A word in another
    // vowel, such as "Отто", is left undeclined.
    if (last == u'а')
        add(stem, {u"ы", u"и", u"е", u"у", u"ой", u"ою"});
    else if (last == u'я')
        add(stem, {u"и", u"е", u"ю", u"ей", u"ею"});
    else if (last == u'й' || last == u'ь')
        add(stem, {u"я", u"ю", u"ем", u"е"});
    else if (QStringLiteral("оеиуыэю").contains(last))
        return forms;
    else
        add(first, {u"а", u"у", u"ом", u"е"});
    return forms;
}

// Gives a pair only for a speaker in speakerOrder that has a name, and only for a label made of
// the prefix and a number. "Говорящий 2" yields a pattern that also finds "Говорящего 2", while
// the lookahead keeps it from matching the start of "Говорящий 21".
std::optional<std::pair<QString, QString>> ConversationRecord::placeholderReplacement(const QString &label, int speaker) const
{
    if (!speakerOrder.contains(speaker))
        return std::nullopt;
    const auto named = speakerNames.find(speaker);
    if (named == speakerNames.end())
        return std::nullopt;
    const QString &name = named->second;
    if (name == label || label == u"Я" || label == u"Me")
        return std::nullopt;
    if (!label.startsWith(kLabelPrefix))
        return std::nullopt;
    const QStringList pieces = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || !isDecimalInteger(pieces.back()))
        return std::nullopt;
    // The number is matched as written; escaped, so a sign is no quantifier.
    return std::make_pair(QStringLiteral("Говорящ[а-яё]* ") + QRegularExpression::escape(pieces.back()) + QStringLiteral("(?![0-9])"),
                          name);
}

// Works on a copy, so the stored summary keeps its labels and a later rename can be applied
// afresh. The copy's voices are left as they are.
std::optional<ConversationSummary> ConversationRecord::displaySummary() const
{
    if (!summary)
        return std::nullopt;
    QList<std::pair<QString, QString>> pairs;
    for (const auto &[label, speaker] : summary->voices) {
        if (auto pair = placeholderReplacement(label, speaker))
            pairs.append(*pair);
    }
    if (pairs.isEmpty())
        return summary;
    ConversationSummary shown = *summary;
    shown.overview = replacingSpeakerPlaceholders(shown.overview, pairs);
    for (ConversationSummary::Section &section : shown.sections) {
        section.title = replacingSpeakerPlaceholders(section.title, pairs);
        for (QString &point : section.points)
            point = replacingSpeakerPlaceholders(point, pairs);
    }
    for (QString &line : shown.decisions)
        line = replacingSpeakerPlaceholders(line, pairs);
    for (QString &line : shown.items)
        line = replacingSpeakerPlaceholders(line, pairs);
    return shown;
}

// Speakers linked to one person share an identity, which lets summaryNameMatcher treat their
// common name as unambiguous. The prefix keeps speaker 3 apart from a person whose id is "3".
QString ConversationRecord::speakerIdentity(int speaker) const
{
    const auto linked = speakerPeople.find(speaker);
    if (linked != speakerPeople.end())
        return linked->second;
    return QStringLiteral("voice:") + QString::number(speaker);
}

QList<ConversationRecord::SummaryNameMatch> ConversationRecord::summaryNameMatches(const QString &text) const
{
    return summaryNameMatcher().matches(text);
}

// Gathers which speakers each lower-cased form could mean, drops forms that point to different
// identities, and joins the rest into one pattern. With unlinked speakers "Александр" and
// "Александра", the form "александра" fits both and is dropped, while "александром" still leads to
// the first.
ConversationRecord::SummaryNameMatcher ConversationRecord::summaryNameMatcher() const
{
    SummaryNameMatcher matcher;
    std::map<QString, std::set<int>> speakersByForm;
    for (int speaker : speakingSpeakers()) {
        // The labels stored with the summary are searched next to the current name, since its text
        // may still hold them.
        QStringList candidates{speakerName(speaker)};
        if (summary) {
            for (const auto &[label, number] : summary->voices) {
                if (number == speaker)
                    candidates.append(label);
            }
        }
        for (const QString &candidate : std::as_const(candidates)) {
            if (neverSearched(candidate))
                continue;
            for (const QString &form : conversationNameForms(candidate))
                speakersByForm[form.toLower()].insert(speaker);
        }
    }
    for (const auto &[form, speakers] : speakersByForm) {
        QSet<QString> identities;
        // Identities are compared, not speaker numbers: two speakers linked to the same person do
        // not make a form ambiguous.
        for (int s : speakers)
            identities.insert(speakerIdentity(s));
        if (identities.size() > 1)
            continue;
        // The set is ordered, so the lowest speaker number stands for all who share the form.
        matcher.m_forms.emplace(form, *speakers.begin());
    }
    if (matcher.m_forms.empty())
        return matcher;
    QStringList alternatives;
    for (const auto &[form, speaker] : matcher.m_forms)
        alternatives.append(form);
    // Alternation takes the first alternative that fits at a position, so a full name has to come
    // before its own first word or it would be cut short. Sorting precedes escaping so that added
    // backslashes do not count as length.
    std::stable_sort(alternatives.begin(), alternatives.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (QString &alternative : alternatives)
        alternative = QRegularExpression::escape(alternative);
    // The lookarounds demand that no letter, digit or underscore touches the match, so "Иван" is
    // not found inside "Иванов".
    matcher.m_search = QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + alternatives.join(QLatin1Char('|'))
                                              + QStringLiteral(")(?![\\p{L}\\p{N}_])"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Without forms, matches() returns early and does not run the invalid pattern.
    if (!matcher.m_search.isValid())
        matcher.m_forms.clear();
    return matcher;
}

QList<ConversationRecord::SummaryNameMatch> ConversationRecord::SummaryNameMatcher::matches(const QString &text) const
{
    if (m_forms.empty())
        return {};
    QList<SummaryNameMatch> matches;
    auto it = m_search.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // The keys are lower-cased, so the captured text is lower-cased the same way; a hit that
        // still has no key is left out.
        const auto found = m_forms.find(match.captured().toLower());
        if (found != m_forms.end())
            matches.append({int(match.capturedStart()), int(match.capturedLength()), found->second});
    }
    return matches;
}

bool ConversationRecord::summaryHasMyItems() const
{
    if (!summary)
        return false;
    // Only white space may stand between the pronoun and the dash: "Я — отправить" counts, "Яна —
    // отправить" does not.
    static const QRegularExpression mine(QStringLiteral("^(Я|я|I|Me)\\s*[—–-]"), QRegularExpression::UseUnicodePropertiesOption);
    return std::any_of(summary->items.begin(), summary->items.end(), [](const QString &item) { return mine.match(item).hasMatch(); });
}

// A zero duration and an empty speaker list are left out whole, so no stray separator appears.
QString ConversationRecord::headerLine() const
{
    QStringList parts{dateLabel()};
    if (duration > 0)
        parts.append(conversationDurationText(duration));
    QStringList names;
    for (int speaker : speakingSpeakers())
        names.append(speakerName(speaker));
    if (!names.isEmpty())
        parts.append(names.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(" · "));
}

// Uses displaySummary(), so the shared text carries names where labels were replaced. An empty
// summary text adds no blank paragraph.
QString ConversationRecord::summaryShareText() const
{
    QStringList parts{title, headerLine()};
    if (const auto shown = displaySummary()) {
        const QString text = shown->plainText();
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace vesko
