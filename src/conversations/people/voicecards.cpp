/*
 * Feeds the cards that help name a recording's voices, and the share segment of one voice. The
 * recognised-voice card and the who-spoke card exclude each other: both ask whoSpokeApplies(), and
 * one shows only where the other gives way. Both build on SampleScreen, which runs update()
 * whenever the player changes, so the playing flags are worked out again in refresh(). Accepted
 * names go into the record through updateRecord, and the cards change when refresh() next reads
 * it. The share segment only reads the record and its two inputs.
 */
#include "voicecards.h"

#include "clock.h"

#include "peoplerules.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/player/conversationplayer.h>
#include <conversations/records/conversationhighlight.h>

namespace vesko {

namespace {

/// The speakers of `speakingSpeakers` without a name.
QList<int> unnamedSpeakersOf(const ConversationRecord &record)
{
    QList<int> speakers;
    for (const int speaker : record.speakingSpeakers()) {
        if (!record.speakerNames.count(speaker))
            speakers.append(speaker);
    }
    return speakers;
}

// Holds while the engine's introduce() names this record and at least one speaking voice has no
// name. Naming the last such voice therefore ends the card even if introduce() still holds the id.
bool whoSpokeApplies(const ConversationsModel &model, const ConversationRecord &record)
{
    return model.introduce() == record.id && !unnamedSpeakersOf(record).isEmpty();
}

} // namespace

// --- samples --------------------------------------------------------------------------------

SampleScreen::SampleScreen(QObject *parent)
    : VoiceScreen(parent)
{
}

ConversationPlayer *SampleScreen::player() const { return m_player; }

void SampleScreen::setPlayer(ConversationPlayer *player)
{
    if (m_player == player)
        return;
    // The old connection goes first, or the previous player would keep refreshing this screen.
    // With a null player nothing is connected, but update() still runs so that the playing flags
    // drop to false.
    disconnect(m_connection);
    m_player = player;
    if (player)
        m_connection = connect(player, &ConversationPlayer::changed, this, &SampleScreen::update);
    Q_EMIT playerChanged();
    update();
}

QObject *SampleScreen::playerObject() const { return m_player; }

// An object of another type casts to null and so clears the player.
void SampleScreen::setPlayerObject(QObject *player) { setPlayer(qobject_cast<ConversationPlayer *>(player)); }

bool SampleScreen::playerReady() const { return m_player && m_player->ready(); }

void SampleScreen::toggle(const std::optional<ConversationTurn> &turn)
{
    if (!m_player || !turn)
        return;
    // A turn that is not playing is started, also when the player is busy with a different one.
    if (m_player->isPlaying(turn))
        m_player->pause();
    else
        m_player->play(turn);
}

bool SampleScreen::isPlaying(const std::optional<ConversationTurn> &turn) const
{
    return m_player && turn && m_player->isPlaying(turn);
}

// --- the recognised voice -------------------------------------------------------------------

RecognizedVoice::RecognizedVoice(QObject *parent)
    : SampleScreen(parent)
{
}

void RecognizedVoice::refresh()
{
    // Cleared before the early returns, so a failed condition leaves no old suggestion behind.
    // m_speaker keeps its value, which is why confirm() and decline() check m_person before they
    // use it.
    m_person.reset();
    m_sample.reset();
    m_description.clear();
    const auto found = record();
    if (!found || !engine() || whoSpokeApplies(*engine(), *found) || !engine()->canReprocess(found->id))
        return;
    const auto suggestion = engine()->personSuggestions(*found);
    if (!suggestion)
        return;
    m_speaker = suggestion->first;
    m_person = suggestion->second;
    m_sample = longestWordedSoloTurn(*found, m_speaker);
    const QString voice = found->speakerName(m_speaker);
    // Without a sample the text names both sides: voice X and person Y give "X звучит как Y".
    m_description = m_sample ? voice + QStringLiteral(" · «") + quotePrefix(m_sample->text, 70) + QStringLiteral("»")
                             : voice + QStringLiteral(" звучит как ") + m_person->name;
}

QString RecognizedVoice::initials() const { return m_person ? personInitials(m_person->name) : QString(); }

int RecognizedVoice::paletteIndex() const { return m_person ? personColorIndex(m_person->id) : -1; }

QString RecognizedVoice::confirmTitle() const
{
    return QStringLiteral("Да, это ") + (m_person ? confirmShortName(*m_person) : QString());
}

void RecognizedVoice::confirm()
{
    if (!engine() || !m_person)
        return;
    // Copied first because a refresh during the edit would reset m_person.
    const ConversationPerson person = *m_person;
    const int speaker = m_speaker;
    engine()->updateRecord(recordID(), QStringLiteral("Голос подписан"),
                           [&](ConversationRecord &record) { record.linkSpeaker(speaker, person); });
}

void RecognizedVoice::decline()
{
    if (engine() && m_person)
        engine()->declineLookalike(m_speaker, recordID());
}

// --- who spoke ------------------------------------------------------------------------------

WhoSpoke::WhoSpoke(QObject *parent)
    : SampleScreen(parent)
    , m_voices({"speaker", "name", "quote", "paletteIndex", "hasSample", "playing", "suggestion", "suggestionName",
                "suggestionCaption", "suggestionHelp", "suggestionWhy"})
{
}

std::optional<ConversationTurn> WhoSpoke::sampleOf(int speaker) const
{
    // Must pick the turn the same way as refresh(): the row's playing flag would otherwise
    // describe a different turn from the one toggleSample() starts.
    return m_record ? mostWordedSoloTurn(*m_record, speaker) : std::nullopt;
}

void WhoSpoke::refresh()
{
    m_record = record();
    m_shown = m_record && engine() && whoSpokeApplies(*engine(), *m_record);
    if (!m_shown) {
        m_intro.clear();
        m_voices.setRows({});
        return;
    }
    const ConversationRecord &record = *m_record;
    m_intro = whoSpokeIntro(record);
    QList<QVariantMap> rows;
    for (const int speaker : unnamedSpeakersOf(record)) {
        const auto sample = mostWordedSoloTurn(record, speaker);
        QVariantMap row{{"speaker", speaker},
                        {"name", record.speakerName(speaker)},
                        {"quote", sample ? QStringLiteral("«") + quotePrefix(sample->text, 90) + QStringLiteral("»") : QString()},
                        {"paletteIndex", speakerColorIndex(record, speaker)},
                        {"hasSample", sample.has_value()},
                        {"playing", isPlaying(sample)},
                        {"suggestion", QString()},
                        {"suggestionName", QString()},
                        {"suggestionCaption", QString()},
                        {"suggestionHelp", QString()},
                        {"suggestionWhy", QString()}};
        // The look-alike wins over a name mentioned in the conversation, and only a mention has a
        // reason to show. acceptSuggestion() repeats this order; if the two differed, a click
        // could assign another name than the row shows.
        if (const auto person = engine()->lookalikePerson(speaker, record)) {
            row[QStringLiteral("suggestion")] = QStringLiteral("lookalike");
            row[QStringLiteral("suggestionName")] = person->name;
            row[QStringLiteral("suggestionCaption")] = QStringLiteral("похоже по голосу");
            row[QStringLiteral("suggestionHelp")] = QStringLiteral("Назначить этот голос: ") + person->name;
        } else if (const auto mention = speakerMention(speaker, record)) {
            row[QStringLiteral("suggestion")] = QStringLiteral("mention");
            row[QStringLiteral("suggestionName")] = mention->name;
            row[QStringLiteral("suggestionCaption")] = QStringLiteral("имя из разговора");
            row[QStringLiteral("suggestionHelp")] = QStringLiteral("Назначить этот голос: ") + mention->name;
            row[QStringLiteral("suggestionWhy")] = mention->why;
        }
        rows.append(row);
    }
    m_voices.setRows(rows);
}

void WhoSpoke::setNaming(int speaker)
{
    if (m_naming == speaker)
        return;
    m_naming = speaker;
    Q_EMIT namingChanged();
}

void WhoSpoke::setTurnsOf(int speaker)
{
    if (m_turnsOf == speaker)
        return;
    m_turnsOf = speaker;
    Q_EMIT turnsOfChanged();
}

void WhoSpoke::toggleSample(int speaker) { toggle(sampleOf(speaker)); }

void WhoSpoke::acceptSuggestion(int speaker)
{
    if (!engine() || !m_record)
        return;
    std::optional<ConversationPerson> person = engine()->lookalikePerson(speaker, *m_record);
    if (!person) {
        const auto mention = speakerMention(speaker, *m_record);
        if (!mention)
            return;
        // A look-alike is already a person, while a mention is only a name and has to become one
        // before it can be linked.
        person = engine()->assignPerson(mention->name, std::nullopt);
    }
    if (!person)
        return;
    const ConversationPerson chosen = *person;
    engine()->updateRecord(recordID(), QStringLiteral("Голос подписан"),
                           [&](ConversationRecord &record) { record.linkSpeaker(speaker, chosen); });
}

void WhoSpoke::showTurns(int speaker)
{
    setNaming(-1);
    Clock &clock = m_clock ? *m_clock : Clock::system();
    // The last request wins: showTurns(1) followed by showTurns(2) within the delay opens only the
    // turns of voice 2. The naming panel closes at once, the turns open after the delay.
    if (m_turnsTimer)
        clock.cancel(*m_turnsTimer);
    m_turnsTimer = clock.schedule(seconds(turnsDelay), this, [this, speaker] {
        // Forgotten once it fires, so the next showTurns() does not cancel a finished timer.
        m_turnsTimer.reset();
        setTurnsOf(speaker);
    });
}

void WhoSpoke::skip()
{
    // With introduce() empty, whoSpokeApplies() fails and the card hides; the voices stay unnamed
    // in the record.
    if (engine())
        engine()->setIntroduce(std::nullopt);
}

// --- the share segment ----------------------------------------------------------------------

ShareSegmentModel::ShareSegmentModel(QObject *parent)
    : VoiceScreen(parent)
{
}

void ShareSegmentModel::setSpeaker(int speaker)
{
    if (m_speaker == speaker)
        return;
    m_speaker = speaker;
    Q_EMIT inputsChanged();
    update();
}

void ShareSegmentModel::setPercent(int percent)
{
    if (m_percent == percent)
        return;
    m_percent = percent;
    Q_EMIT inputsChanged();
    // The percentage enters only the help and the accessible name, both of which refresh() builds.
    update();
}

QString ShareSegmentModel::initials() const { return personInitials(m_displayName); }

double ShareSegmentModel::fillOpacity(bool hovered) const
{
    // A named voice stays stronger than an unnamed one even when only the latter is hovered: 0.2
    // against 0.12.
    if (m_named)
        return hovered ? 0.3 : 0.2;
    return hovered ? 0.12 : 0.05;
}

void ShareSegmentModel::refresh()
{
    const auto found = record();
    if (!found) {
        m_named = false;
        m_label = m_displayName = m_help = m_accessibleName = QString();
        // Speakers count from 0 and the shown number from 1, so speaker 0 gets 1 here.
        m_number = m_speaker + 1;
        m_paletteIndex = 0;
        return;
    }
    // Taken from speakerNames because speakerName() is asked for unnamed voices too, so its text
    // does not tell the two cases apart.
    m_named = found->speakerNames.count(m_speaker) > 0;
    m_displayName = found->speakerName(m_speaker);
    m_label = found->shortSpeakerName(m_speaker);
    m_number = speakerNumber(*found, m_speaker);
    m_paletteIndex = speakerColorIndex(*found, m_speaker);
    m_help = shareSegmentHelp(*found, m_speaker, m_percent);
    m_accessibleName = shareSegmentAccessibleName(*found, m_speaker, m_percent);
}

} // namespace vesko

#include "moc_voicecards.cpp"
