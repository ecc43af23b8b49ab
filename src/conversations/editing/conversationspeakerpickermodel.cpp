/*
 * Works on a snapshot: a copy of one turn and its record, taken through the dialogue, from which
 * the picker's texts, suggestions and voices are computed on demand. Both the dialogue and the
 * turn id must be set before a snapshot is taken, in either order, as each setter tries again. The
 * actions send the edit to the engine with the snapshot's record id and then emit done, so the
 * host can close the picker. Naming applies to the voice, reassigning to this turn alone. Changes
 * of state end in m_announcer.announce() in place of signals emitted by hand.
 */
#include "conversationspeakerpickermodel.h"

#include "dialoguetexts.h"
#include "guardededit.h"

#include <support/graphemes.h>

#include <QVariantMap>

namespace vesko {

ConversationSpeakerPickerModel::ConversationSpeakerPickerModel(QObject *parent)
    : QObject(parent)
{
    m_announcer.settle();
}

void ConversationSpeakerPickerModel::setDialogue(ConversationDialogueModel *dialogue)
{
    if (m_dialogue == dialogue)
        return;
    m_dialogue = dialogue;
    take();
    m_announcer.announce();
}

void ConversationSpeakerPickerModel::setTurnID(int id)
{
    if (m_turnID == id)
        return;
    m_turnID = id;
    take();
    // Needed even though setSnapshot() announces too, because take() may return without a snapshot
    // and the id has changed all the same.
    m_announcer.announce();
}

// If the dialogue, its record or the turn is not there, the snapshot already held stays as it is.
void ConversationSpeakerPickerModel::take()
{
    if (!m_dialogue || !m_dialogue->record())
        return;
    if (const auto shown = m_dialogue->turn(m_turnID))
        setSnapshot(m_dialogue->engine(), *m_dialogue->record(), *shown);
}

void ConversationSpeakerPickerModel::setSnapshot(ConversationsModel *engine, ConversationRecord record, ConversationTurn turn)
{
    m_engine = engine;
    m_record = std::move(record);
    m_turn = std::move(turn);
    // A name typed for the previous turn must not carry over to the new one.
    m_name.clear();
    m_announcer.announce();
}

QString ConversationSpeakerPickerModel::quote() const
{
    return m_turn ? QStringLiteral("«") + graphemePrefix(m_turn->text, 100).toString() + QStringLiteral("»") : QString();
}

// A turn has a voice to name only when exactly one speaker is on it; with none or with two there
// is no value, and naming, suggestions and the all-turns row are withheld.
std::optional<int> ConversationSpeakerPickerModel::voice() const
{
    if (m_turn && m_turn->speakers.size() == 1)
        return m_turn->speakers.first();
    return std::nullopt;
}

QString ConversationSpeakerPickerModel::namingTitle() const
{
    const auto v = voice();
    return v && m_record ? QStringLiteral("Кто это — ") + m_record->speakerName(*v) + QStringLiteral("?") : QString();
}

// The voice match goes first, then the directory in its own order without the voice's own person
// and without repeats. With a directory of A to G, own person A and match D, the result is D, B,
// C, E, F: G falls to the limit of five.
QList<ConversationPerson> ConversationSpeakerPickerModel::suggestedPeople() const
{
    QList<ConversationPerson> people;
    const auto v = voice();
    if (!v || !m_record || !m_engine)
        return people;
    if (const auto lookalike = m_engine->lookalikePerson(*v, *m_record))
        people.append(*lookalike);
    const auto own = m_record->speakerPeople.find(*v);
    for (const ConversationPerson &person : m_engine->directory().people) {
        if (own != m_record->speakerPeople.end() && person.id == own->second)
            continue;
        if (people.contains(person))
            continue;
        people.append(person);
    }
    // Trimmed only when longer, since resize() would otherwise pad a short list with empty people.
    if (people.size() > suggestionLimit)
        people.resize(suggestionLimit);
    return people;
}

QVariantList ConversationSpeakerPickerModel::suggestions() const
{
    QVariantList list;
    const auto v = voice();
    const auto lookalike = v && m_record && m_engine ? m_engine->lookalikePerson(*v, *m_record) : std::nullopt;
    for (const ConversationPerson &person : suggestedPeople()) {
        list.append(QVariantMap{
            {QStringLiteral("id"), person.id},
            {QStringLiteral("name"), person.name},
            {QStringLiteral("palette"), editing::personPaletteIndex(person.id)},
            {QStringLiteral("lookalike"), lookalike && lookalike->id == person.id},
        });
    }
    return list;
}

QList<int> ConversationSpeakerPickerModel::otherVoiceList() const
{
    QList<int> voices;
    if (!m_record || !m_turn)
        return voices;
    for (const int s : m_record->speakingSpeakers()) {
        // Only a voice that has the turn to itself is left out. For a turn shared by 1 and 2 both
        // stay on offer, so the turn can be given to either one.
        if (m_turn->speakers == QList<int>{s})
            continue;
        voices.append(s);
    }
    return voices;
}

QVariantList ConversationSpeakerPickerModel::otherVoices() const
{
    QVariantList list;
    for (const int s : otherVoiceList()) {
        // Reading m_record is sound here, as otherVoiceList() is empty without a record.
        list.append(QVariantMap{
            {QStringLiteral("speaker"), s},
            {QStringLiteral("name"), m_record->speakerName(s)},
            {QStringLiteral("palette"), editing::speakerPaletteIndex(*m_record, s)},
        });
    }
    return list;
}

bool ConversationSpeakerPickerModel::offersAllTurns() const
{
    const auto v = voice();
    // Counts the voice's solo turns, and below two the list would hold nothing beyond this turn.
    return v && m_record && m_record->soloTurnCount(*v) >= 2;
}

QString ConversationSpeakerPickerModel::allTurnsTitle() const
{
    const auto v = voice();
    if (!v || !m_record)
        return {};
    return QStringLiteral("Все реплики «") + m_record->speakerName(*v) + QStringLiteral("» · ")
        + QString::number(m_record->soloTurnCount(*v));
}

void ConversationSpeakerPickerModel::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    m_announcer.announce();
}

bool ConversationSpeakerPickerModel::canSubmit() const
{
    // Only spaces and tabs count as blank, and an empty name fails as well.
    for (const QChar c : m_name) {
        if (c != u' ' && c != u'\t')
            return true;
    }
    return false;
}

void ConversationSpeakerPickerModel::nameVoiceAs(const ConversationPerson &person)
{
    if (const auto v = voice(); v && m_engine && m_record)
        editing::nameVoice(*m_engine, m_record->id, *v, person);
    // Emitted even when there was nothing to name, so the picker closes in either case.
    Q_EMIT done();
}

// The id is looked up among the current suggestions; one that is not there changes nothing and
// leaves the picker open.
void ConversationSpeakerPickerModel::nameVoice(const QString &personID)
{
    for (const ConversationPerson &person : suggestedPeople()) {
        if (person.id == personID) {
            nameVoiceAs(person);
            return;
        }
    }
}

void ConversationSpeakerPickerModel::submitName()
{
    // Checked before assignPerson(), which can add a person to the directory: with no voice to
    // name, that entry would serve nothing.
    if (!voice() || !m_engine || !canSubmit())
        return;
    // The directory's person (a new one or the one of that name) names the voice, so the undo
    // label carries the name as the directory has it.
    if (const auto person = m_engine->assignPerson(m_name, std::nullopt))
        nameVoiceAs(*person);
}

void ConversationSpeakerPickerModel::reassign(int speaker)
{
    if (m_engine && m_record && m_turn)
        editing::reassignTurn(*m_engine, m_record->id, *m_turn, speaker);
    Q_EMIT done();
}

void ConversationSpeakerPickerModel::reassignToNewVoice()
{
    // No speaker number here stands for a new voice, which the edit itself numbers.
    if (m_engine && m_record && m_turn)
        editing::reassignTurn(*m_engine, m_record->id, *m_turn, std::nullopt);
    Q_EMIT done();
}

void ConversationSpeakerPickerModel::showAllTurns()
{
    if (const auto v = voice(); v && offersAllTurns())
        Q_EMIT showTurns(*v);
}

} // namespace vesko

#include "moc_conversationspeakerpickermodel.cpp"
