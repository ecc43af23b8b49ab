// People and voices: suggestions of a known person for an unnamed voice from the cached voice
// index, finding or creating a person by name, renaming and deleting people in the directory
// and in every record.
#include "conversationsmodel.h"

#include "enginetasks.h"

#include <conversations/records/textrules.h>

#include <support/clock.h>
#include <support/graphemes.h>
#include <support/identifiers.h>

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

// Joins record id and speaker number, so speaker 2 of record "abc" gives "abc-2". A refusal
// therefore covers one voice in one record, and the same voice in another record can still be
// suggested.
QString declinedKey(const QString &recordID, int speaker) { return recordID + QLatin1Char('-') + QString::number(speaker); }

} // namespace

// --- suggestions --------------------------------------------------------------------------

qint64 ConversationsModel::recordsSignature() const
{
    // The seed runs through each id and revision in list order, so an added, removed, reordered or
    // newly saved record changes the result. An empty list gives 0.
    size_t seed = 0;
    for (const ConversationRecord &record : records())
        seed = qHashMulti(seed, record.id, record.revision);
    return qint64(seed);
}

// Stops at the first hit, in the order of speakingSpeakers(), so a caller gets one voice at a
// time. Once that voice is named or declined, the next call goes on to the following one.
std::optional<std::pair<int, ConversationPerson>> ConversationsModel::personSuggestions(const ConversationRecord &record)
{
    if (record.state != ConversationRecord::State::ready)
        return std::nullopt;
    for (const int speaker : record.speakingSpeakers()) {
        // These two cheap tests come first, because lookalikePerson may have to rebuild the whole
        // voice index.
        if (record.speakerNames.count(speaker) || m_declinedLookalikes.contains(declinedKey(record.id, speaker)))
            continue;
        if (auto person = lookalikePerson(speaker, record))
            return std::make_pair(speaker, std::move(*person));
    }
    return std::nullopt;
}

// Needs a stored voice print and a speaker without a linked person; otherwise there is nothing to
// compare or nothing left to suggest.
std::optional<ConversationPerson> ConversationsModel::lookalikePerson(int speaker, const ConversationRecord &record)
{
    const auto print = record.voicePrints.find(speaker);
    if (print == record.voicePrints.end() || record.speakerPeople.count(speaker))
        return std::nullopt;
    const qint64 signature = recordsSignature();
    // The index is kept between calls and rebuilt when the signature differs. Without this test
    // each voice looked at would cost a build over the listed records.
    if (!m_voiceIndex || m_voiceIndex->signature != signature)
        m_voiceIndex = ConversationVoiceIndex::build(records(), signature);
    QSet<QString> linked;
    for (const auto &[linkedSpeaker, person] : record.speakerPeople)
        linked.insert(person);
    const auto match = m_voiceIndex->matchPerson(print->second, record.id, linked);
    // The match is an id alone. The person is read from the directory as it stands now, which may
    // have no entry for it.
    return match ? m_directory.person(*match) : std::nullopt;
}

// The refusal goes into the model's own set and leaves the record unsaved.
void ConversationsModel::declineLookalike(int speaker, const QString &recordID)
{
    m_declinedLookalikes.insert(declinedKey(recordID, speaker));
    publish();
}

// --- the directory's people ---------------------------------------------------------------

std::optional<ConversationPerson> ConversationsModel::assignPerson(const QString &name, const std::optional<QString> &contactID)
{
    // Trimming comes before the cut, so leading spaces don't use up the limit, and cutting by
    // graphemes keeps a visible character whole. A name of spaces ends up empty and assigns
    // nobody.
    const QString trimmed = graphemePrefix(textrules::trimmed(name), personNameLimit).toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A contact outranks the name: the person holding it is returned unchanged, even when the
    // given name differs.
    if (contactID) {
        for (const ConversationPerson &person : std::as_const(m_directory.people)) {
            if (person.contactID == contactID)
                return person;
        }
    }
    for (const ConversationPerson &person : std::as_const(m_directory.people)) {
        if (person.name.compare(trimmed, Qt::CaseInsensitive) != 0)
            continue;
        // A person who has a contact here has a different one, as an equal one returned above.
        // They are still taken by name and keep their own contact.
        if (!contactID || person.contactID)
            return person;
        // The change is made on a copy and handed over whole through setDirectory. `person` refers
        // into the present list, so it must not be used after that call.
        ConversationDirectory directory = m_directory;
        ConversationPerson &known = *std::find_if(directory.people.begin(), directory.people.end(),
                                                  [&](const ConversationPerson &p) { return p.id == person.id; });
        known.contactID = contactID;
        known.updated = m_clockSource.wallNow();
        // Copied out before the move, because `known` points into the directory being moved away.
        const ConversationPerson updated = known;
        setDirectory(std::move(directory));
        return updated;
    }
    ConversationPerson created;
    created.id = newLowerUuid();
    created.name = trimmed;
    created.contactID = contactID;
    created.updated = m_clockSource.wallNow();
    ConversationDirectory directory = m_directory;
    directory.people.append(created);
    setDirectory(std::move(directory));
    return created;
}

// Changes the directory first, then carries the new name into the records. An empty name, an
// unknown id or the user's own entry (isMe) changes nothing.
void ConversationsModel::savePerson(const QString &personID, const QString &name)
{
    const QString trimmed = graphemePrefix(textrules::trimmed(name), personNameLimit).toString();
    if (trimmed.isEmpty())
        return;
    ConversationDirectory directory = m_directory;
    const auto person = std::find_if(directory.people.begin(), directory.people.end(),
                                     [&](const ConversationPerson &p) { return p.id == personID; });
    if (person == directory.people.end() || person->isMe)
        return;
    person->name = trimmed;
    person->updated = m_clockSource.wallNow();
    const ConversationPerson renamed = *person;
    setDirectory(std::move(directory));
    applyPersonToRecords(renamed, personID);
}

void ConversationsModel::deletePerson(const QString &personID)
{
    const auto person = m_directory.person(personID);
    if (!person || person->isMe)
        return;
    ConversationDirectory directory = m_directory;
    directory.people.removeIf([&](const ConversationPerson &p) { return p.id == personID; });
    // The id stays behind with the time of removal, so the directory can tell a deleted person
    // from one it never had.
    directory.removed[personID] = m_clockSource.wallNow();
    setDirectory(std::move(directory));
    // No person with a given id tells the records that this id is gone, where savePerson passes
    // the renamed person instead.
    applyPersonToRecords(std::nullopt, personID);
}

void ConversationsModel::applyPersonToRecords(const std::optional<ConversationPerson> &person, const QString &personID)
{
    // Saving replaces elements of the list: walk a snapshot.
    const QList<ConversationRecord> snapshot = m_allRecords;
    for (const ConversationRecord &record : snapshot) {
        // applyPerson works on a copy and reports whether it changed anything, so records that
        // don't involve the person are not saved again.
        ConversationRecord copy = record;
        if (copy.applyPerson(person, personID))
            save(std::move(copy));
    }
}

} // namespace vesko
