// Whether two records differ in content, and the three-way merge of two versions of one.
#include "conversationrecord.h"

#include <set>

namespace vesko {

namespace {

/// Theirs exactly when it changed and mine did not, or both changed apart and theirs wins.
template<typename T>
bool takesTheirs(const T &mine, const T &theirs, const T &base, bool theirsWins)
{
    // With base A, mine A and theirs B the result is true whoever wins; with mine C and theirs B
    // it is `theirsWins`; with both at B it is false, as there is nothing to copy.
    return !(theirs == base) && (mine == base || (!(mine == theirs) && theirsWins));
}

// Writes only when theirs is taken; otherwise `result` keeps what the caller put there, so it has
// to start out as mine.
template<typename T>
void mergeField(T &result, const T &mine, const T &theirs, const T &base, bool theirsWins)
{
    if (takesTheirs(mine, theirs, base, theirsWins))
        result = theirs;
}

// Gives a missing key as an empty optional, so that absence can be compared like a value and a
// removal counts as a change.
template<typename Map>
std::optional<typename Map::mapped_type> entry(const Map &map, int key)
{
    const auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

// Applies the three-way rule to each key on its own instead of to the map as a whole. If base and
// mine hold key 1 and theirs lacks it, theirs has changed and mine has not, so key 1 is erased.
template<typename Map>
void mergeMap(Map &result, const Map &mine, const Map &theirs, const Map &base, bool theirsWins)
{
    // The union of all three maps is needed: a key added by theirs is in neither base nor mine,
    // and a key removed by theirs is missing from theirs.
    std::set<int> keys;
    for (const auto *map : {&base, &mine, &theirs}) {
        for (const auto &pair : *map)
            keys.insert(pair.first);
    }
    for (int key : keys) {
        const auto m = entry(mine, key);
        const auto t = entry(theirs, key);
        if (!takesTheirs(m, t, entry(base, key), theirsWins))
            continue;
        if (t)
            result[key] = *t;
        else
            result.erase(key);
    }
}

} // namespace

// Compares field by field, so a field left off this list never counts as a difference; the
// revision is not on it. A new field that users would see as content has to be added here too.
bool ConversationRecord::contentEquals(const ConversationRecord &o) const
{
    return id == o.id && title == o.title && titled == o.titled && created == o.created && duration == o.duration
        && state == o.state && message == o.message && deviceOnly == o.deviceOnly && archivedAt == o.archivedAt
        && turns == o.turns && speakerOrder == o.speakerOrder && speakerNames == o.speakerNames
        && speakerPeople == o.speakerPeople && speakerHint == o.speakerHint && corrected == o.corrected
        && liveNames == o.liveNames && folderID == o.folderID && marks == o.marks && summary == o.summary
        && summaryOutdated == o.summaryOutdated && questions == o.questions && callTitles == o.callTitles
        && source == o.source && device == o.device && words == o.words && voices == o.voices;
}

ConversationRecord ConversationRecord::merged(const ConversationRecord &base, const ConversationRecord &mine,
                                              const ConversationRecord &theirs, bool theirsWins,
                                              std::optional<bool> takeTheirsDialogue)
{
    // Starting from a copy of mine means that a field no later step touches keeps mine's value.
    ConversationRecord r = mine;
    mergeField(r.title, mine.title, theirs.title, base.title, theirsWins);
    mergeField(r.titled, mine.titled, theirs.titled, base.titled, theirsWins);
    mergeField(r.folderID, mine.folderID, theirs.folderID, base.folderID, theirsWins);
    mergeField(r.marks, mine.marks, theirs.marks, base.marks, theirsWins);
    mergeField(r.questions, mine.questions, theirs.questions, base.questions, theirsWins);
    mergeField(r.callTitles, mine.callTitles, theirs.callTitles, base.callTitles, theirsWins);
    mergeField(r.source, mine.source, theirs.source, base.source, theirsWins);
    mergeField(r.device, mine.device, theirs.device, base.device, theirsWins);
    mergeField(r.archivedAt, mine.archivedAt, theirs.archivedAt, base.archivedAt, theirsWins);

    const Dialogue mineDialogue = mine.dialogue();
    const Dialogue theirsDialogue = theirs.dialogue();
    // An explicit choice from the caller overrides the three-way rule, even when theirs did not
    // change. The dialogue moves as one unit, so its parts are never mixed from two versions.
    const bool dialogueFromTheirs = takeTheirsDialogue ? *takeTheirsDialogue
                                                       : takesTheirs(mineDialogue, theirsDialogue, base.dialogue(), theirsWins);
    if (dialogueFromTheirs)
        r.setDialogue(theirsDialogue);

    const bool summaryFromTheirs = takesTheirs(mine.summary, theirs.summary, base.summary, theirsWins);
    const ConversationRecord &chosen = summaryFromTheirs ? theirs : mine;
    r.summary = chosen.summary;
    // This has to follow the dialogue step, because it compares the merged dialogue with the one
    // the chosen summary came with. If theirs alone rewrote the summary while mine alone changed
    // the dialogue, the result has theirs' summary beside mine's dialogue and is marked outdated.
    r.summaryOutdated = chosen.summaryOutdated || !(r.dialogue() == chosen.dialogue());

    // When theirs has `liveNames` set, both maps stay as the earlier steps left them. Otherwise
    // they merge per key: if the dialogue stayed mine, a name changed by mine under key 1 and one
    // changed by theirs under key 2 both reach the result.
    if (!theirs.liveNames) {
        mergeMap(r.speakerNames, mine.speakerNames, theirs.speakerNames, base.speakerNames, theirsWins);
        mergeMap(r.speakerPeople, mine.speakerPeople, theirs.speakerPeople, base.speakerPeople, theirsWins);
    }
    return r;
}

} // namespace vesko
