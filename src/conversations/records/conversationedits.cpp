// Speaker and turn edits of a record, and the queries that the editing views ask.
#include "conversationrecord.h"
#include "conversationturns.h"
#include "textrules.h"

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

// Turn ids are searched for rather than used as list positions. The editing methods that call this
// return on -1 before changing anything.
qsizetype positionOf(const QList<ConversationTurn> &turns, int id)
{
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (turns.at(i).id == id)
            return i;
    }
    return -1;
}

void appendIfMissing(QList<int> &order, int speaker)
{
    if (!order.contains(speaker))
        order.append(speaker);
}

} // namespace

// The result follows `speakerOrder`, not the order of speech. A speaker without turns is left out,
// and so is one that turns name but the order lacks.
QList<int> ConversationRecord::speakingSpeakers() const
{
    QSet<int> speaking;
    for (const ConversationTurn &turn : turns) {
        for (int s : turn.speakers)
            speaking.insert(s);
    }
    QList<int> result;
    for (int s : speakerOrder) {
        if (speaking.contains(s))
            result.append(s);
    }
    return result;
}

// Finds the current id of a turn that a view saw earlier. A matching `uid` decides alone: if the
// text must be the same and differs, the answer is empty, without trying the fallback.
std::optional<int> ConversationRecord::turnIndex(const ConversationTurn &seen, bool requireSameText) const
{
    if (seen.uid) {
        for (const ConversationTurn &turn : turns) {
            if (turn.uid && *turn.uid == *seen.uid) {
                if (requireSameText && turn.text != seen.text)
                    return std::nullopt;
                return turn.id;
            }
        }
    }
    // Without a `uid` match, the text must be equal and the start less than 0.01 away. Two such
    // turns are ambiguous and give no result.
    std::optional<int> found;
    int count = 0;
    for (const ConversationTurn &turn : turns) {
        if (turn.text == seen.text && std::fabs(turn.start - seen.start) < 0.01) {
            ++count;
            found = turn.id;
        }
    }
    return count == 1 ? found : std::nullopt;
}

int ConversationRecord::soloTurnCount(int speaker) const
{
    return int(std::count_if(turns.begin(), turns.end(), [speaker](const ConversationTurn &t) {
        return t.speakers.size() == 1 && t.speakers.front() == speaker;
    }));
}

std::optional<int> ConversationRecord::speakerForPerson(const QString &personID) const
{
    for (int s : speakingSpeakers()) {
        const auto found = speakerPeople.find(s);
        if (found != speakerPeople.end() && found->second == personID)
            return s;
    }
    return std::nullopt;
}

// Voices count too, since one may carry a number that `speakerOrder` lacks. With order 0, 1 and a
// voice of speaker 3 the new speaker is 4; with both lists empty it is 0.
int ConversationRecord::addSpeaker()
{
    int largest = -1;
    for (int s : std::as_const(speakerOrder))
        largest = std::max(largest, s);
    for (const ConversationVoice &v : std::as_const(voices))
        largest = std::max(largest, v.speaker);
    const int speaker = largest + 1;
    speakerOrder.append(speaker);
    return speaker;
}

void ConversationRecord::assignTurn(int turnID, int speaker)
{
    const qsizetype at = positionOf(turns, turnID);
    if (at < 0)
        return;
    appendIfMissing(speakerOrder, speaker);
    turns[at].speakers = {speaker};
    turns = coalescedTurns(turns);
    corrected = true;
}

// Joining runs once, after every chosen turn has its speaker, because the collected positions hold
// only while the list keeps its shape.
void ConversationRecord::assignTurns(const QSet<int> &turnIDs, int speaker)
{
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (turnIDs.contains(turns.at(i).id))
            positions.append(i);
    }
    if (positions.isEmpty())
        return;
    appendIfMissing(speakerOrder, speaker);
    for (qsizetype i : std::as_const(positions))
        turns[i].speakers = {speaker};
    turns = coalescedTurns(turns);
    corrected = true;
}

void ConversationRecord::mergeSpeaker(int from, int into)
{
    if (from == into)
        return;
    appendIfMissing(speakerOrder, into);
    for (ConversationTurn &turn : turns) {
        if (!turn.speakers.contains(from))
            continue;
        QList<int> speakers;
        for (int s : std::as_const(turn.speakers)) {
            // A turn that had both speakers must not name `into` twice: merging 2 into 1 turns {1,
            // 2} into {1}.
            const int mapped = s == from ? into : s;
            if (!speakers.contains(mapped))
                speakers.append(mapped);
        }
        std::sort(speakers.begin(), speakers.end());
        turn.speakers = speakers;
    }
    for (ConversationVoice &v : voices) {
        if (v.speaker == from)
            v.speaker = into;
    }
    // What `into` already has wins, and `from` only fills gaps. Each map is handled by itself, so
    // `into` can keep its name and still gain a person link. This must run before the erasing
    // below.
    auto inherit = [from, into](auto &map) {
        const auto source = map.find(from);
        if (source != map.end() && map.find(into) == map.end())
            map.emplace(into, source->second);
    };
    inherit(speakerNames);
    inherit(speakerPeople);
    inherit(voicePrints);
    voicePrints.erase(from);
    speakerNames.erase(from);
    speakerPeople.erase(from);
    speakerOrder.removeAll(from);
    turns = coalescedTurns(turns);
    corrected = true;
}

// The first `k` words stay with the turn and the rest go to `speaker`. Both parts need at least
// one word, so `k` runs from 1 to n - 1.
void ConversationRecord::splitTurn(int turnID, int k, int speaker)
{
    const qsizetype at = positionOf(turns, turnID);
    if (at < 0)
        return;
    const ConversationTurn turn = turns.at(at);
    const QStringList pieces = textrules::words(turn.text);
    const int n = int(pieces.size());
    if (!(0 < k && k < n))
        return;
    // These pointers refer into `words`, which must not change while they are in use.
    QList<const ConversationWord *> inside;
    for (const ConversationWord &w : std::as_const(words)) {
        if (w.end > turn.start && w.start < turn.end && !textrules::trimmedSpacesAndTabs(w.text).isEmpty())
            inside.append(&w);
    }
    // If the timed words match the text in number, the cut falls midway between the two
    // neighbouring words: 11.8 and 12.2 give 12.0. Otherwise time is shared out by word count: a
    // turn from 10 to 20 with four words, split after the first, is cut at 12.5.
    const double boundary = inside.size() == n ? (inside.at(k - 1)->end + inside.at(k)->start) / 2
                                               : turn.start + (turn.end - turn.start) * k / n;
    ConversationTurn first = turn;
    first.end = boundary;
    first.text = pieces.mid(0, k).join(QLatin1Char(' '));
    first.wordCount = k;
    // This part starts from a default turn, not a copy, so it doesn't take over the `uid` of the
    // first.
    ConversationTurn second;
    second.start = boundary;
    second.end = turn.end;
    second.speakers = {speaker};
    second.text = pieces.mid(k).join(QLatin1Char(' '));
    second.wordCount = n - k;
    turns[at] = first;
    turns.insert(at + 1, second);
    appendIfMissing(speakerOrder, speaker);
    turns = coalescedTurns(turns);
    corrected = true;
}

void ConversationRecord::mergeTurnWithPrevious(int turnID)
{
    const qsizetype at = positionOf(turns, turnID);
    // Covers both an unknown turn and the first one, which has no predecessor.
    if (at <= 0)
        return;
    // The earlier turn is the base, so its speakers, start and identity survive and those of the
    // later turn are dropped.
    ConversationTurn merged = turns.at(at - 1);
    const ConversationTurn &later = turns.at(at);
    if (merged.wordCount == 0)
        merged.text = later.text;
    else if (later.wordCount > 0)
        merged.text = joinTurnText(merged.text, later.text);
    // Turns may overlap, and the earlier one can end last.
    merged.end = std::max(merged.end, later.end);
    merged.wordCount += later.wordCount;
    turns[at - 1] = merged;
    turns.removeAt(at);
    turns = coalescedTurns(turns);
    corrected = true;
}

void ConversationRecord::setTurnText(int turnID, const QString &text)
{
    const QString trimmed = textrules::trimmed(text);
    // Blank text leaves the turn as it was; removing a turn is the work of deleteTurn().
    if (trimmed.isEmpty())
        return;
    const qsizetype at = positionOf(turns, turnID);
    if (at < 0)
        return;
    turns[at].text = trimmed;
    turns[at].wordCount = int(textrules::words(trimmed).size());
    turns = coalescedTurns(turns);
    corrected = true;
}

void ConversationRecord::deleteTurn(int turnID)
{
    turns.removeIf([turnID](const ConversationTurn &t) { return t.id == turnID; });
    turns = coalescedTurns(turns);
    corrected = true;
}

// Carries a change of a person into the record. A present person renames the linked speakers; an
// absent one removes the links but leaves the names. Returns whether any speaker was linked, and
// doesn't set `corrected`.
bool ConversationRecord::applyPerson(const std::optional<ConversationPerson> &person, const QString &personID)
{
    // The speakers are collected first because erasing from the map inside its own loop would
    // invalidate the iterator.
    QList<int> linked;
    for (const auto &[speaker, id] : speakerPeople) {
        if (id == personID)
            linked.append(speaker);
    }
    for (int speaker : std::as_const(linked)) {
        if (person)
            speakerNames[speaker] = person->name;
        else
            speakerPeople.erase(speaker);
    }
    return !linked.isEmpty();
}

void ConversationRecord::linkSpeaker(int speaker, const ConversationPerson &person)
{
    const auto linked = speakerForPerson(person.id);
    // If another speaking speaker already has this person, the two are merged into that one, and
    // `speaker` no longer exists afterwards. Linking the same speaker again just refreshes the
    // name.
    if (linked && *linked != speaker) {
        mergeSpeaker(speaker, *linked);
        return;
    }
    speakerPeople[speaker] = person.id;
    speakerNames[speaker] = person.name;
    corrected = true;
}

} // namespace vesko
