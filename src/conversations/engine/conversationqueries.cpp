// The read-only person, folder, quote and unnamed-voice queries over the listed records.
#include "conversationqueries.h"

#include "enginetasks.h"

#include <cmath>

namespace vesko {

namespace {

// The bound is exclusive and applies both ways: a turn starting at 12.04 matches a highlight at
// 12.0, one starting at 12.1 does not.
constexpr double kQuoteTolerance = 0.05;

/// The first speaking speaker linked to the person.
std::optional<int> personSpeaker(const ConversationRecord &record, const QString &personID)
{
    // Walks the speaking speakers instead of the links, so a linked voice that does not speak does
    // not count as the person taking part.
    for (const int speaker : record.speakingSpeakers()) {
        const auto linked = record.speakerPeople.find(speaker);
        if (linked != record.speakerPeople.end() && linked->second == personID)
            return speaker;
    }
    return std::nullopt;
}

// The first turn that starts where the highlight does decides, even against the highlight's own
// speaker. With a highlight at 12.0 marked speaker 1 and a turn at 12.03 by speaker 0 alone,
// speaker 0 said it. A turn shared by several speakers belongs to none of them. The highlight's
// own mark counts when no turn matches.
bool saidBy(const ConversationRecord &record, const ConversationSummary::Highlight &highlight, int speaker)
{
    for (const ConversationTurn &turn : record.turns) {
        if (std::abs(turn.start - highlight.start) < kQuoteTolerance)
            return turn.speakers.size() == 1 && turn.speakers.first() == speaker;
    }
    return highlight.speaker == speaker;
}

} // namespace

QList<ConversationRecord> conversationsWithPerson(const QList<ConversationRecord> &listed, const QString &personID)
{
    QList<ConversationRecord> found;
    for (const ConversationRecord &record : listed) {
        if (personSpeaker(record, personID))
            found.append(record);
    }
    return found;
}

QList<ConversationRecord> conversationsInFolder(const QList<ConversationRecord> &listed, const std::optional<QString> &folderID)
{
    QList<ConversationRecord> found;
    for (const ConversationRecord &record : listed) {
        // Two absent values compare equal, so an absent folderID selects exactly the records that
        // lie in no folder.
        if (record.folderID == folderID)
            found.append(record);
    }
    return found;
}

QList<ConversationQuote> personQuotes(const QList<ConversationRecord> &listed, const QString &personID, int limit)
{
    QList<ConversationQuote> quotes;
    for (const ConversationRecord &record : listed) {
        // One voice stands for the person in each record, the first that personSpeaker finds.
        const auto speaker = personSpeaker(record, personID);
        if (!speaker || !record.summary)
            continue;
        for (const ConversationSummary::Highlight &highlight : record.summary->highlights) {
            if (!saidBy(record, highlight, *speaker))
                continue;
            // Record, turn and start together tell quotes apart: turn 4 at 12.5 in record "r7"
            // gives "r7-4-12.5".
            const QString id = record.id + QLatin1Char('-') + QString::number(highlight.turn) + QLatin1Char('-')
                + enginetasks::decimalText(highlight.start);
            quotes.append({record, highlight, id});
            // Tested right after the append, so a limit of 5 ends the whole walk at the fifth
            // quote. Zero or a negative limit never stops it.
            if (limit > 0 && quotes.size() == limit)
                return quotes;
        }
    }
    return quotes;
}

QList<ConversationUnnamedVoice> unnamedVoices(const QList<ConversationRecord> &listed)
{
    QList<ConversationUnnamedVoice> voices;
    for (const ConversationRecord &record : listed) {
        if (record.state != ConversationRecord::State::ready)
            continue;
        for (const int speaker : record.speakingSpeakers()) {
            // One entry per voice, each with its own copy of the record: a record with two unnamed
            // voices appears twice.
            if (!record.speakerNames.count(speaker))
                voices.append({record, speaker});
        }
    }
    return voices;
}

// --- record queries --------------------------------------------------------------------------

QStringList conversationTurnSignatures(const ConversationRecord &record)
{
    QStringList signatures;
    for (const ConversationTurn &turn : record.turns) {
        // Turns with several speakers or without words leave no signature, so a change in them
        // alone keeps the list equal.
        if (turn.speakers.size() != 1 || turn.wordCount <= 0)
            continue;
        signatures.append(QString::number(turn.speakers.first()) + QLatin1Char('@') + enginetasks::decimalText(turn.start)
                          + QLatin1Char('-') + enginetasks::decimalText(turn.end));
    }
    return signatures;
}

// Walks both turn lists with a cursor each, skipping turns that conversationTurnSignatures would
// leave out. The rule in `signed_` must stay the same as there, or the two functions would
// disagree.
bool sameConversationTurnSignatures(const ConversationRecord &a, const ConversationRecord &b)
{
    const auto signed_ = [](const ConversationTurn &turn) { return turn.speakers.size() == 1 && turn.wordCount > 0; };
    // Equal shortest decimal texts are equal values (-0 writes as 0), except that NaN equals NaN.
    const auto sameText = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    qsizetype i = 0;
    qsizetype k = 0;
    while (true) {
        while (i < a.turns.size() && !signed_(a.turns.at(i)))
            ++i;
        while (k < b.turns.size() && !signed_(b.turns.at(k)))
            ++k;
        // When one side runs out, the lists are equal only if the other has run out too. With
        // three signed turns against two, the third round finds `b` at its end and `a` not, and
        // answers false.
        if (i == a.turns.size() || k == b.turns.size())
            return i == a.turns.size() && k == b.turns.size();
        const ConversationTurn &x = a.turns.at(i++);
        const ConversationTurn &y = b.turns.at(k++);
        if (x.speakers.first() != y.speakers.first() || !sameText(x.start, y.start) || !sameText(x.end, y.end))
            return false;
    }
}

std::optional<ConversationSummary::Mention> speakerMention(int speaker, const ConversationRecord &record)
{
    if (record.speakerPeople.count(speaker) || !record.summary)
        return std::nullopt;
    for (const ConversationSummary::Mention &mention : record.summary->mentioned) {
        // A mention reaches a speaker through its label: the summary's voices map the label to a
        // number. Labels without an entry are passed over.
        const auto voice = record.summary->voices.find(mention.label);
        if (voice == record.summary->voices.end() || voice->second != speaker)
            continue;
        // Lower-casing catches "Я" as well. Such a mention is skipped and the search goes on, so a
        // later one for the same speaker can still be returned.
        if (mention.name.toLower() != QStringLiteral("я"))
            return mention;
    }
    return std::nullopt;
}

} // namespace vesko
