/*
 * Computes what the person page, the unnamed voices list and the attach sheet show. A setter, the
 * player or the engine triggers update(), and refresh() then reads the records afresh, builds
 * plain rows and hands them to the PeopleRows models. User actions go the other way: they write
 * through the engine or change the sheet's own choice. The sheet's audio takes a separate path, a
 * coroutine that may finish after the choice has changed.
 */
#include "personscreens.h"

#include "clock.h"

#include "peoplerules.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/records/conversationdisplay.h>
#include <conversations/records/conversationhighlight.h>
#include <conversations/records/conversationtexts.h>

#include <QTimeZone>

#include <algorithm>

namespace vesko {

// Records are searched in the order given, so the caller's sorting decides which conversation
// wins.
std::optional<std::pair<ConversationRecord, QString>> personLeftOff(const QList<ConversationRecord> &records)
{
    for (const ConversationRecord &record : records) {
        if (record.summaryOutdated)
            continue;
        const auto summary = record.displaySummary();
        if (!summary)
            continue;
        // done holds positions in items: with three items and done {0, 1} the third is returned.
        // When all are done, or there are no items, the search moves on to the next record.
        for (qsizetype position = 0; position < summary->items.size(); ++position) {
            if (!summary->done.contains(int(position)))
                return std::make_pair(record, summary->items[position]);
        }
    }
    return std::nullopt;
}

// --- the person page ------------------------------------------------------------------------

ConversationPersonModel::ConversationPersonModel(QObject *parent)
    : VoiceScreen(parent)
    , m_quotes({"key", "recordID", "quote", "meta", "start"})
    , m_cards({"recordID", "title", "meta", "preview"})
{
}

void ConversationPersonModel::setPersonID(const QString &id)
{
    if (m_personID == id)
        return;
    // Stored before the signal, so a handler that reads the property back gets the new id.
    m_personID = id;
    Q_EMIT personIDChanged();
    update();
}

QString ConversationPersonModel::initials() const { return personInitials(name()); }

int ConversationPersonModel::paletteIndex() const { return personColorIndex(m_personID); }

QString ConversationPersonModel::identityLine() const { return m_person ? personIdentityLine(*m_person) : QString(); }

QString ConversationPersonModel::countText() const { return personCountText(m_count); }

QString ConversationPersonModel::lengthText() const { return personLengthText(m_length); }

QString ConversationPersonModel::dayText(const QDateTime &date) const
{
    // The wording depends on the present moment and the system time zone. refresh() stores the
    // result as text, so it stays as it was until the next refresh.
    const Clock &clock = m_clock ? *m_clock : Clock::system();
    return conversationDayText(date, clock.wallNow(), QTimeZone::systemTimeZone());
}

void ConversationPersonModel::refresh()
{
    // Everything is cleared first, so neither a missing engine nor an id the directory does not
    // know leaves figures of the previous person behind.
    m_person.reset();
    m_count = 0;
    m_length = 0;
    m_lastText.clear();
    m_leftOffText.clear();
    m_leftOffMeta.clear();
    m_leftOffRecordID.clear();
    m_canFind = false;
    if (!engine()) {
        // The row models are not part of the reset above and need emptying before this early
        // return.
        m_quotes.setRows({});
        m_cards.setRows({});
        return;
    }
    ConversationsModel &model = *engine();
    m_person = model.directory().person(m_personID);
    const QList<ConversationRecord> records = m_person ? conversationsWithPerson(model.records(), m_personID) : QList<ConversationRecord>();
    m_count = int(records.size());
    for (const ConversationRecord &record : records)
        m_length += record.duration;
    // The first record is presented as the latest one, which relies on conversationsWithPerson()
    // putting the newest first. The day is lowered because it stands in mid-phrase.
    if (!records.isEmpty())
        m_lastText = QStringLiteral("последний ") + dayText(records.first().created).toLower();
    if (const auto leftOff = personLeftOff(records)) {
        m_leftOffRecordID = leftOff->first.id;
        m_leftOffText = leftOff->second;
        m_leftOffMeta = leftOff->first.title + QStringLiteral(" · ") + dayText(leftOff->first.created);
    }
    QList<QVariantMap> quotes;
    if (m_person) {
        for (const ConversationQuote &quote : personQuotes(model.records(), m_personID, personQuoteLimit)) {
            quotes.append({{"key", quote.id},
                           {"recordID", quote.record.id},
                           {"quote", QStringLiteral("«") + quote.highlight.text + QStringLiteral("»")},
                           {"meta", quote.record.title + QStringLiteral(" · ") + dayText(quote.record.created) + QStringLiteral(" · ")
                                        + conversationClockText(quote.highlight.start)},
                           {"start", quote.highlight.start}});
        }
    }
    m_quotes.setRows(quotes);
    QList<QVariantMap> cards;
    // Only the cards are capped; the count and the length above cover the full list. With 25
    // conversations the page says 25 and shows 20 cards.
    for (const ConversationRecord &record : records.mid(0, personCardLimit)) {
        cards.append({{"recordID", record.id},
                      {"title", record.title},
                      {"meta", record.dateLabel() + QStringLiteral(" · ") + conversationDurationText(record.duration)},
                      {"preview", summaryPreview(record).value_or(QString())}});
    }
    m_cards.setRows(cards);
    // Looks at all records, not just this person's, with the two conditions the attach sheet puts
    // on its conversations when it works for a person.
    m_canFind = std::any_of(model.records().begin(), model.records().end(), [](const ConversationRecord &record) {
        return record.state == ConversationRecord::State::ready && !record.speakingSpeakers().isEmpty();
    });
}

void ConversationPersonModel::rename(const QString &name)
{
    // There is no update() here: the page follows when the engine republishes its data.
    if (engine())
        engine()->savePerson(m_personID, name);
}

void ConversationPersonModel::remove()
{
    if (engine())
        engine()->deletePerson(m_personID);
    // Emitted even without an engine, so a view waiting for it is not left open.
    Q_EMIT removed();
}

// --- unnamed voices -------------------------------------------------------------------------

UnnamedVoices::UnnamedVoices(QObject *parent)
    : VoiceScreen(parent)
    , m_voices({"recordID", "speaker", "name", "detail", "paletteIndex"})
{
}

void UnnamedVoices::refresh()
{
    QList<QVariantMap> rows;
    if (engine()) {
        const QList<ConversationUnnamedVoice> voices = unnamedVoices(engine()->records());
        // The list is cut before the loop, so the look-alike search runs at most 40 times per
        // refresh.
        for (const ConversationUnnamedVoice &voice : voices.mid(0, unnamedVoiceLimit)) {
            const auto lookalike = engine()->lookalikePerson(voice.speaker, voice.record);
            rows.append({{"recordID", voice.record.id},
                         {"speaker", voice.speaker},
                         {"name", voice.record.speakerName(voice.speaker)},
                         {"detail", unnamedVoiceDetail(voice.record, voice.speaker, lookalike)},
                         {"paletteIndex", speakerColorIndex(voice.record, voice.speaker)}});
        }
    }
    // Outside the engine test, so losing the engine empties the list.
    m_voices.setRows(rows);
}

// --- the attach sheet -----------------------------------------------------------------------

ConversationAttachSheetModel::ConversationAttachSheetModel(QObject *parent)
    : VoiceScreen(parent)
    , m_conversations({"recordID", "title", "dateLabel", "ticked"})
    , m_voices({"speaker", "name", "chosen", "sample", "hasSample", "playing"})
    , m_player(std::make_unique<ConversationPlayer>())
{
    watchPlayer();
}

ConversationAttachSheetModel::~ConversationAttachSheetModel() = default;

void ConversationAttachSheetModel::usePlayback(ConversationPlaybackFactory factory, Clock *clock)
{
    // The assignment destroys the former player and its connection with it, so watchPlayer() must
    // run again. The new player has no file until activate() looks one up, so this belongs before
    // a conversation is chosen.
    m_player = std::make_unique<ConversationPlayer>(std::move(factory), clock);
    watchPlayer();
    update();
}

void ConversationAttachSheetModel::watchPlayer()
{
    // Every change of the player runs refresh(), so refresh() must only query the player. A call
    // there that made it emit changed() would loop without end.
    connect(m_player.get(), &ConversationPlayer::changed, this, &ConversationAttachSheetModel::update);
}

void ConversationAttachSheetModel::setFolderID(const QString &id)
{
    if (m_folderID == id)
        return;
    m_folderID = id;
    Q_EMIT targetChanged();
    update();
}

void ConversationAttachSheetModel::setPersonID(const QString &id)
{
    if (m_personID == id)
        return;
    m_personID = id;
    Q_EMIT targetChanged();
    update();
}

void ConversationAttachSheetModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    update();
}

std::optional<ConversationPerson> ConversationAttachSheetModel::targetPerson() const
{
    return engine() ? engine()->directory().person(m_personID) : std::nullopt;
}

QString ConversationAttachSheetModel::voicesTitle() const
{
    const auto person = targetPerson();
    return QStringLiteral("Какой голос принадлежит ") + (person ? person->name : QString()) + QStringLiteral("?");
}

QString ConversationAttachSheetModel::linkTitle() const
{
    const auto person = targetPerson();
    return QStringLiteral("Это ") + (person ? person->name : QString());
}

std::optional<ConversationTurn> ConversationAttachSheetModel::sampleOf(int speaker) const
{
    // Reads the copy that refresh() took, so the samples belong to the conversation on display.
    return m_record ? longestSoloTurn(*m_record, speaker) : std::nullopt;
}

void ConversationAttachSheetModel::refresh()
{
    // Fetched first because the mode, the samples and the audio note depend on it. If the engine
    // no longer has the chosen record, this is empty and the sheet falls back to the conversation
    // list.
    m_record = !m_chosen.isEmpty() && engine() ? engine()->record(m_chosen) : std::nullopt;
    m_showsVoices = forPerson() && m_record.has_value();
    QList<QVariantMap> rows;
    if (engine() && !m_showsVoices) {
        for (const ConversationRecord &record : engine()->records()) {
            if (!record.matches(m_query))
                continue;
            // The conditional binds more loosely than ||. For a person, records that are not ready
            // or have no heard voice are skipped; for a folder, those already in it.
            if (forPerson() ? record.state != ConversationRecord::State::ready || record.speakingSpeakers().isEmpty()
                            : record.folderID == m_folderID)
                continue;
            rows.append({{"recordID", record.id},
                         {"title", record.title},
                         {"dateLabel", record.dateLabel()},
                         {"ticked", m_selected.contains(record.id)}});
        }
    }
    m_conversations.setRows(rows);
    QList<QVariantMap> voices;
    m_audioNote.clear();
    if (m_showsVoices) {
        for (const int speaker : m_record->speakingSpeakers()) {
            const auto sample = sampleOf(speaker);
            // m_voice is an optional, so while nothing is chosen it equals no speaker. The sample
            // is tested before the player is asked about it.
            voices.append({{"speaker", speaker},
                           {"name", m_record->speakerName(speaker)},
                           {"chosen", m_voice == speaker},
                           {"sample", sample ? sample->text : QString()},
                           {"hasSample", sample.has_value()},
                           {"playing", sample && m_player->isPlaying(sample)}});
        }
        if (!m_player->ready())
            m_audioNote = QStringLiteral("Аудио осталось ") + conversationRecordingDeviceText(*m_record)
                + QStringLiteral(". Выбери голос по репликам.");
    }
    m_voices.setRows(voices);
}

void ConversationAttachSheetModel::activate(const QString &recordID)
{
    if (!forPerson()) {
        // remove() returns false when the id was not ticked, and only then is it inserted, so
        // activating a row twice restores the selection.
        if (!m_selected.remove(recordID))
            m_selected.insert(recordID);
        update();
        return;
    }
    m_chosen = recordID;
    // A speaker number has meaning only within one record: voice 1 of the previous conversation
    // may be someone else here.
    m_voice.reset();
    // The previous choice's file goes now: its samples must never play for this conversation.
    m_player->unload();
    update();
    // The task is dropped on purpose: a QCoro coroutine runs on without its handle. update() comes
    // first, so the voices can be shown before the file is found.
    lookUpAudio(QPointer<ConversationAttachSheetModel>(this), QPointer<ConversationsModel>(engine()), recordID);
}

// Takes its arguments by value, since the caller has returned by the time it resumes. It works
// through sheet instead of this because a QPointer becomes null when its object is deleted.
QCoro::Task<> ConversationAttachSheetModel::lookUpAudio(QPointer<ConversationAttachSheetModel> sheet, QPointer<ConversationsModel> engine,
                                                      QString id)
{
    if (!engine)
        co_return;
    const std::optional<QString> file = co_await engine->exportAudio(id);
    // Things may have changed during the wait. Choose A, then B: A's late file finds m_chosen
    // equal to B and is dropped. back() clears m_chosen, to the same effect. The sheet test must
    // come before sheet is dereferenced.
    if (!sheet || !file || sheet->m_chosen != id)
        co_return;
    sheet->m_player->load(*file);
}

void ConversationAttachSheetModel::back()
{
    // The file stays loaded here; the next activate() unloads it.
    m_player->pause();
    m_chosen.clear();
    m_voice.reset();
    update();
}

void ConversationAttachSheetModel::chooseVoice(int speaker)
{
    m_voice = speaker;
    update();
}

void ConversationAttachSheetModel::toggleSample(int speaker)
{
    const auto sample = sampleOf(speaker);
    if (!sample)
        return;
    // The question is about this very sample, so pressing another voice's button while one plays
    // goes to play() instead of pausing.
    if (m_player->isPlaying(sample))
        m_player->pause();
    else
        m_player->play(sample);
}

void ConversationAttachSheetModel::link()
{
    if (engine() && m_voice && !m_chosen.isEmpty()) {
        // The directory's current copy: its name is the one written on the voice.
        if (const auto person = targetPerson()) {
            const int speaker = *m_voice;
            const ConversationPerson chosen = *person;
            // The lambda captures the locals above by reference, so it may run only during this
            // call and must not be kept for later.
            engine()->updateRecord(m_chosen, QStringLiteral("Голос подписан"),
                                   [&](ConversationRecord &record) { record.linkSpeaker(speaker, chosen); });
        }
    }
    // Reached also when nothing could be linked: the sheet falls silent and reports done either
    // way.
    close();
    Q_EMIT done();
}

void ConversationAttachSheetModel::addToFolder()
{
    // The folder is looked up first, so records are not given the id of a folder the directory no
    // longer has.
    if (engine() && engine()->directory().folder(m_folderID)) {
        // as_const keeps the loop from detaching the set. A refresh set off by save() only reads
        // m_selected, so the iteration stays valid.
        for (const QString &id : std::as_const(m_selected)) {
            auto record = engine()->record(id);
            // Ticks are not pruned when records change, so one that has since gone or already
            // moved here is skipped without a needless save.
            if (!record || record->folderID == m_folderID)
                continue;
            record->folderID = m_folderID;
            engine()->save(std::move(*record));
        }
    }
    Q_EMIT done();
}

// Pauses and nothing more: the chosen conversation, the voice and the ticks stay as they are.
void ConversationAttachSheetModel::close() { m_player->pause(); }

} // namespace vesko

#include "moc_personscreens.cpp"
