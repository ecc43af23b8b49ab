/*
 * Turns a conversation record into the sample turns, lists and Russian phrases that the people and
 * voice screens show. The sample pickers share one path: filter the record's turns to those a
 * speaker has alone, then scan them for the greatest key. The text functions join counts,
 * durations and names into finished strings. Nothing is kept between calls apart from a constant
 * set of labels, so they may be called in any order.
 */
#include "peoplerules.h"

#include <conversations/records/conversationdisplay.h>
#include <conversations/records/conversationhighlight.h>
#include <conversations/records/conversationtexts.h>
#include <conversations/records/textrules.h>

#include <support/graphemes.h>

#include <algorithm>
#include <array>

namespace vesko {

namespace {

// The size test comes first, so first() is not reached on an empty list. A turn with speakers [1,
// 2] counts for neither of them.
bool isSoloTurnOf(const ConversationTurn &turn, int speaker) { return turn.speakers.size() == 1 && turn.speakers.first() == speaker; }

double turnLength(const ConversationTurn &turn) { return turn.end - turn.start; }

/// The first turn with the greatest `key`; a later one wins only when strictly greater.
template<typename Key>
std::optional<ConversationTurn> firstGreatest(const QList<ConversationTurn> &turns, Key key)
{
    std::optional<ConversationTurn> best;
    for (const ConversationTurn &turn : turns) {
        // Until one turn is held there is nothing to dereference, hence the !best test first. With
        // lengths 4, 7, 7 the second turn is kept, since 7 > 7 is false.
        if (!best || key(turn) > key(*best))
            best = turn;
    }
    return best;
}

// SkipEmptyParts drops the pieces that leading, trailing or doubled spaces would give, so a name
// of spaces yields an empty list.
QStringList spaceWords(const QString &name) { return name.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

QList<ConversationTurn> soloTurns(const ConversationRecord &record, int speaker)
{
    QList<ConversationTurn> turns;
    for (const ConversationTurn &turn : record.turns) {
        if (isSoloTurnOf(turn, speaker))
            turns.append(turn);
    }
    return turns;
}

QList<ConversationTurn> wordedSoloTurns(const ConversationRecord &record, int speaker)
{
    QList<ConversationTurn> turns;
    for (const ConversationTurn &turn : record.turns) {
        if (isSoloTurnOf(turn, speaker) && turn.wordCount > 0)
            turns.append(turn);
    }
    return turns;
}

std::optional<ConversationTurn> longestWordedSoloTurn(const ConversationRecord &record, int speaker)
{
    return firstGreatest(wordedSoloTurns(record, speaker), turnLength);
}

std::optional<ConversationTurn> mostWordedSoloTurn(const ConversationRecord &record, int speaker)
{
    // The input is soloTurns, not wordedSoloTurns, so a speaker whose solo turns all have zero
    // words still gets the first of them.
    return firstGreatest(soloTurns(record, speaker), [](const ConversationTurn &turn) { return turn.wordCount; });
}

std::optional<ConversationTurn> longestSoloTurn(const ConversationRecord &record, int speaker)
{
    return firstGreatest(soloTurns(record, speaker), turnLength);
}

QString quotePrefix(const QString &text, int count) { return graphemePrefix(text, count).toString(); }

// --- the namer ------------------------------------------------------------------------------

QString voiceSummary(const ConversationRecord &record, int speaker)
{
    const QList<ConversationTurn> turns = wordedSoloTurns(record, speaker);
    double spoken = 0;
    for (const ConversationTurn &turn : turns)
        spoken += turnLength(turn);
    QString text = QStringLiteral("Говорит ") + conversationDurationText(spoken);
    const auto example = std::find_if(turns.begin(), turns.end(), [](const ConversationTurn &turn) { return turn.wordCount >= 3; });
    // With word counts 1, 2, 5 the third turn is quoted; with 1, 2 the search reaches the end and
    // the first turn stands in. Without worded turns the pointer stays null and the text ends
    // after the duration. It points into turns, so that list must stay unchanged while it is used.
    const ConversationTurn *chosen = example != turns.end() ? &*example : (turns.isEmpty() ? nullptr : &turns.first());
    if (chosen)
        text += QStringLiteral(" · например «") + quotePrefix(chosen->text, 60) + QStringLiteral("»");
    return text;
}

QList<ConversationPerson> suggestedPeople(const ConversationRecord &record, int speaker,
                                          const std::optional<ConversationPerson> &lookalike,
                                          const QList<ConversationPerson> &callPeople,
                                          const QList<ConversationPerson> &directory)
{
    QList<ConversationPerson> people;
    if (lookalike)
        people.append(*lookalike);
    QSet<QString> excluded;
    for (const auto &[other, personID] : record.speakerPeople) {
        // Links of the speaker being named are left out of the set, so the person already on this
        // voice can still be offered.
        if (other != speaker)
            excluded.insert(personID);
    }
    // Exclusion goes by id, repeats by the person's operator==. The list built so far is what gets
    // searched, so someone found in the call keeps that earlier place when the directory offers
    // them again.
    const auto offer = [&](const ConversationPerson &person) {
        if (!excluded.contains(person.id) && !people.contains(person))
            people.append(person);
    };
    for (const ConversationPerson &person : callPeople)
        offer(person);
    for (const ConversationPerson &person : directory)
        offer(person);
    // The cut comes last and so drops from the end: a look-alike, two call people and ten others
    // from the directory leave the first three of those ten. Without the size test, resize() would
    // pad a shorter list with default people.
    if (people.size() > suggestedPeopleLimit)
        people.resize(suggestedPeopleLimit);
    return people;
}

QStringList callWindowNames(const ConversationRecord &record, const QList<ConversationPerson> &directory)
{
    // The user's own tile in a call window is labelled with a pronoun, not a name: "Ты", "Вы",
    // "(Вы)", "You". It names the user, never another speaker.
    static const QSet<QString> selfLabels{QStringLiteral("я"), QStringLiteral("ты"), QStringLiteral("вы"), QStringLiteral("you"),
                                          QStringLiteral("me")};
    QSet<QString> known;
    for (const ConversationPerson &person : directory)
        known.insert(person.name.toLower());
    QStringList names;
    for (const QString &title : record.callTitles) {
        // Used for the pronoun test alone: "(Вы)" becomes "(вы)" and then "вы", which is in the
        // set. Brackets are removed only when they enclose the whole title. The directory test and
        // the result use the title itself.
        QString bare = title.trimmed().toLower();
        if (bare.startsWith(u'(') && bare.endsWith(u')'))
            bare = bare.mid(1, bare.size() - 2).trimmed();
        if (known.contains(title.toLower()) || selfLabels.contains(bare))
            continue;
        names.append(title);
        // The check follows the append, so titles skipped above do not use up a place.
        if (names.size() == callWindowNameLimit)
            break;
    }
    return names;
}

QString confirmShortName(const ConversationPerson &person)
{
    if (person.isMe)
        return QStringLiteral("я");
    const QStringList words = spaceWords(person.name);
    // A blank name gives no words, and first() must not be called on an empty list.
    return words.isEmpty() ? QString() : words.first();
}

QString answerInitials(const QString &name)
{
    return name == QStringLiteral("Я") ? name : personInitials(name);
}

// --- colours --------------------------------------------------------------------------------

int personColorIndex(const QString &personID) { return stableNameHash(personID) % conversationPaletteSize; }


// --- the share segment ----------------------------------------------------------------------

int speakerNumber(const ConversationRecord &record, int speaker)
{
    // indexOf() gives -1 for an absent speaker. With the order [2, 0], speaker 2 is number 1,
    // speaker 0 is number 2, and speaker 5 falls back to 6.
    const qsizetype position = record.speakerOrder.indexOf(speaker);
    return position >= 0 ? int(position) + 1 : speaker + 1;
}

QString shareSegmentHelp(const ConversationRecord &record, int speaker, int percent)
{
    QString text = record.speakerName(speaker) + QStringLiteral(" · ") + QString::number(percent) + QStringLiteral("% разговора");
    // What counts is an entry in speakerNames, whatever text speakerName() returned.
    if (!record.speakerNames.count(speaker))
        text += QStringLiteral(" · кто это?");
    return text;
}

QString shareSegmentAccessibleName(const ConversationRecord &record, int speaker, int percent)
{
    QString text = record.speakerName(speaker);
    if (!record.speakerNames.count(speaker))
        text += QStringLiteral(", без имени");
    return text + QStringLiteral(", ") + QString::number(percent) + QStringLiteral(" процентов разговора");
}

// --- the person page and the unnamed voices -----------------------------------------------

QString personIdentityLine(const ConversationPerson &person)
{
    // Tested before contactID, so the user's own entry reads as the profile one even if it also
    // has a contact.
    if (person.isMe)
        return QStringLiteral("Это ты · имя из профиля");
    if (person.contactID)
        return QStringLiteral("Из контактов");
    return QStringLiteral("Подписан в разговорах");
}

QString personCountText(int conversations)
{
    return russianCount(conversations, QStringLiteral("разговор"), QStringLiteral("разговора"), QStringLiteral("разговоров"));
}

QString personLengthText(double seconds) { return conversationDurationText(seconds) + QStringLiteral(" записей"); }

QString unnamedVoiceDetail(const ConversationRecord &record, int speaker, const std::optional<ConversationPerson> &lookalike)
{
    if (lookalike)
        return QStringLiteral("Похоже на ") + lookalike->name + QStringLiteral(" · ") + record.title;
    return record.title + QStringLiteral(" · ")
        + russianCount(record.soloTurnCount(speaker), QStringLiteral("реплика"), QStringLiteral("реплики"), QStringLiteral("реплик"));
}

std::optional<QString> summaryPreview(const ConversationRecord &record)
{
    const auto summary = record.displaySummary();
    if (!summary)
        return std::nullopt;
    if (!summary->overview.isEmpty())
        return summary->overview;
    // Sections without points are passed over: with an empty overview and point counts 0, 2 the
    // result is the first point of the second section.
    for (const auto &section : summary->sections) {
        if (!section.points.isEmpty())
            return section.points.first();
    }
    return std::nullopt;
}

// --- the speaker count --------------------------------------------------------------------

int initialSpeakerCount(const ConversationRecord &record)
{
    // A hint of 0 still counts as set, so it gives 1 even where three voices were heard.
    const int count = record.speakerHint.value_or(int(record.speakingSpeakers().size()));
    return count < 2 ? 1 : count;
}

QString speakerCountExplanation(const ConversationRecord &record)
{
    const int heard = int(record.speakingSpeakers().size());
    const QString opening = heard > 0
        ? QStringLiteral("Vesko услышал ") + russianCount(heard, QStringLiteral("голос"), QStringLiteral("голоса"), QStringLiteral("голосов"))
            + QLatin1Char('.')
        : QStringLiteral("Vesko не различил голосов.");
    return opening
        + QStringLiteral(" Укажи, сколько людей было на самом деле, — запись разложится заново. Ручные правки реплик заменятся новой раскладкой.");
}

QString participantNoun(int count)
{
    const QString text = russianCount(count, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
    // The text for 3 is "3 участника", and the last space-separated part leaves "участника". This
    // works because each form passed in is a single word.
    return text.section(QLatin1Char(' '), -1);
}

// --- the who-spoke card -----------------------------------------------------------------

QString whoSpokeIntro(const ConversationRecord &record)
{
    return QStringLiteral("Vesko услышал ")
        + russianCount(record.speakingSpeakers().size(), QStringLiteral("голос"), QStringLiteral("голоса"), QStringLiteral("голосов"))
        + QStringLiteral(". Подпиши их.");
}

} // namespace vesko
