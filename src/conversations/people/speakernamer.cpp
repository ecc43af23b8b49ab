/*
 * Rebuilds the panel's answers and merge targets from the record in refresh() and turns a user's
 * choice into one engine edit. A choice first becomes a person: the directory's entry, or what
 * assignPerson returns for a typed, mentioned or picked name. link() or the contact callback then
 * passes it to named(), which writes it into the record and emits done. mergeInto() and
 * removeName() need no person and edit the record directly. The rows and flags follow only when
 * refresh() reads the record again.
 */
#include "speakernamer.h"

#include "contactpicker.h"
#include "peoplerules.h"

#include <conversations/engine/conversationsmodel.h>

#include <QPointer>

namespace vesko {

SpeakerNamerModel::SpeakerNamerModel(QObject *parent)
    : VoiceScreen(parent)
    , m_answers({"kind", "name", "initials", "caption", "linked", "help", "paletteIndex", "dashed", "personID"})
    , m_mergeTargets({"speaker", "name", "initials", "paletteIndex", "dashed"})
{
    // The screen's base still says `changed` after every update, for the screens that follow it whole.
    connect(this, &VoiceScreen::changed, this, [this] { m_announcer.announce(); });
    m_announcer.settle();
}

void SpeakerNamerModel::setSpeaker(int speaker)
{
    if (m_speaker == speaker)
        return;
    m_speaker = speaker;
    // Summary, preview, answers and targets all depend on the voice, so this needs a whole
    // refresh; setName() and setMerging() touch nothing that refresh() derives and only announce.
    update();
}

void SpeakerNamerModel::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    m_announcer.announce();
}

void SpeakerNamerModel::setMerging(bool merging)
{
    if (m_merging == merging)
        return;
    m_merging = merging;
    m_announcer.announce();
}

bool SpeakerNamerModel::contactsAvailable() const { return (m_picker ? *m_picker : ContactPicker::shared()).available(); }

void SpeakerNamerModel::refresh()
{
    const auto found = record();
    // Without a record or an engine nothing of the previous voice stays on show. The speaker, the
    // typed name and the merging flag are kept.
    if (!found || !engine()) {
        m_summary.clear();
        m_preview.reset();
        m_answers.setRows({});
        m_mergeTargets.setRows({});
        m_soloCount = 0;
        m_canMerge = m_canRemoveName = false;
        return;
    }
    const ConversationRecord &record = *found;
    ConversationsModel &model = *engine();
    m_summary = voiceSummary(record, m_speaker);
    m_preview = longestWordedSoloTurn(record, m_speaker);
    m_soloCount = record.soloTurnCount(m_speaker);
    const QList<int> speaking = record.speakingSpeakers();
    // Two speaking voices are the least that leaves a target: with voices 0 and 1 and the panel on
    // 1, the target list below holds only 0.
    m_canMerge = speaking.size() >= 2;
    m_canRemoveName = record.speakerNames.count(m_speaker) > 0;

    QList<QVariantMap> answers;
    // Each answer map fills all the keys named in the constructor. A mention carries only a name,
    // so its personID is empty and chooseAnswer() goes through assignPerson.
    if (const auto mention = speakerMention(m_speaker, record)) {
        answers.append({{"kind", QStringLiteral("mention")},
                        {"name", mention->name},
                        {"initials", answerInitials(mention->name)},
                        {"caption", QStringLiteral("по разговору")},
                        {"linked", false},
                        {"help", mention->why},
                        {"paletteIndex", 0},
                        {"dashed", false},
                        {"personID", QString()}});
    }
    const auto lookalike = model.lookalikePerson(m_speaker, record);
    const QList<ConversationPerson> inCall = model.peopleMatching(record, false);
    const auto linked = record.speakerPeople.find(m_speaker);
    for (const ConversationPerson &person : suggestedPeople(record, m_speaker, lookalike, inCall, model.directory().people)) {
        QString caption;
        // The voice match wins over the call: a person who is both the look-alike and in the call
        // gets "похоже по голосу". One who is neither keeps an empty caption.
        if (lookalike && *lookalike == person)
            caption = QStringLiteral("похоже по голосу");
        else if (inCall.contains(person))
            caption = QStringLiteral("в звонке");
        answers.append({{"kind", QStringLiteral("person")},
                        {"name", person.name},
                        {"initials", answerInitials(person.name)},
                        {"caption", caption},
                        {"linked", linked != record.speakerPeople.end() && linked->second == person.id},
                        {"help", QString()},
                        {"paletteIndex", personColorIndex(person.id)},
                        {"dashed", false},
                        {"personID", person.id}});
    }
    for (const QString &name : callWindowNames(record, model.directory().people)) {
        answers.append({{"kind", QStringLiteral("call")},
                        {"name", name},
                        {"initials", answerInitials(name)},
                        {"caption", QStringLiteral("из окна звонка")},
                        {"linked", false},
                        {"help", QString()},
                        {"paletteIndex", -1},
                        {"dashed", true},
                        {"personID", QString()}});
    }
    m_answers.setRows(answers);

    QList<QVariantMap> targets;
    for (const int other : speaking) {
        if (other == m_speaker)
            continue;
        const QString name = record.speakerName(other);
        targets.append({{"speaker", other},
                        {"name", name},
                        {"initials", answerInitials(name)},
                        {"paletteIndex", speakerColorIndex(record, other)},
                        {"dashed", record.speakerNames.count(other) == 0}});
    }
    m_mergeTargets.setRows(targets);
}

void SpeakerNamerModel::chooseAnswer(int row)
{
    // A refresh may have shortened the list since the row was drawn, so the index is checked
    // against the current rows.
    if (!engine() || row < 0 || row >= m_answers.count())
        return;
    const QVariantMap answer = m_answers.rows()[row];
    const QString kind = answer.value(QStringLiteral("kind")).toString();
    if (kind == QStringLiteral("person")) {
        // The person as listed: the directory's copy when the panel was drawn.
        const auto person = engine()->directory().person(answer.value(QStringLiteral("personID")).toString());
        link(person);
        return;
    }
    // Mentions and call window names have no person yet; assignPerson supplies one, and an empty
    // result ends in named() without an edit.
    link(engine()->assignPerson(answer.value(QStringLiteral("name")).toString(), std::nullopt));
}

void SpeakerNamerModel::submitName()
{
    if (!engine())
        return;
    link(engine()->assignPerson(m_name, std::nullopt));
}

void SpeakerNamerModel::chooseContact()
{
    // The record, the voice and the panel are those of the moment the picker opened.
    const QString recordID = this->recordID();
    const int speaker = m_speaker;
    // The picker answers through a callback, and by then the panel may be gone or have lost its
    // engine. link() would read the current record and voice, so the callback calls named() with
    // the captured ones.
    QPointer<SpeakerNamerModel> self(this);
    (m_picker ? *m_picker : ContactPicker::shared()).present([self, recordID, speaker](const QString &name, const QString &contactID) {
        if (!self || !self->engine())
            return;
        self->named(recordID, speaker, self->engine()->assignPerson(name, contactID));
    });
}

void SpeakerNamerModel::link(const std::optional<ConversationPerson> &person) { named(recordID(), m_speaker, person); }

// The common end of every naming path. No person means no edit and no done, so the panel stays
// open.
void SpeakerNamerModel::named(const QString &recordID, int speaker, const std::optional<ConversationPerson> &person)
{
    if (!person || !engine())
        return;
    const ConversationPerson chosen = *person;
    engine()->updateRecord(recordID, linkedLabel(), [&](ConversationRecord &record) { record.linkSpeaker(speaker, chosen); });
    Q_EMIT done();
}

void SpeakerNamerModel::mergeInto(int target)
{
    if (!engine())
        return;
    // The panel's own voice is the source: on voice 1, mergeInto(0) calls mergeSpeaker(1, 0).
    const int source = m_speaker;
    engine()->updateRecord(recordID(), mergedLabel(), [&](ConversationRecord &record) { record.mergeSpeaker(source, target); });
    Q_EMIT done();
}

void SpeakerNamerModel::removeName()
{
    if (!engine())
        return;
    const int speaker = m_speaker;
    engine()->updateRecord(recordID(), removedLabel(), [&](ConversationRecord &record) {
        // Both entries go in one edit, so one undo covers person and name together. Erasing an
        // absent key does nothing, so a voice with a name but no person needs no special case.
        record.speakerPeople.erase(speaker);
        record.speakerNames.erase(speaker);
    });
    Q_EMIT done();
}

} // namespace vesko

#include "moc_speakernamer.cpp"
