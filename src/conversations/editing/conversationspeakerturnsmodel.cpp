/*
 * Lists the turns that one voice speaks alone, keeps a set of marked keys over them and hands the
 * marked turns to the engine to be moved. A change of engine, record or voice leads to refresh(),
 * which copies the record, filters its turns and rebuilds the rows only if they differ. Titles,
 * counts and targets are computed from that copy on demand. Marks are stored apart from the rows,
 * so code that changes them must announce the affected roles itself. SpeakerTurnsRequest
 * separately holds the voice a sheet is wanted for, set at once or after a short delay.
 */
#include "conversationspeakerturnsmodel.h"

#include "clock.h"

#include "dialoguetexts.h"

#include <conversations/records/conversationhighlight.h>
#include <conversations/records/conversationtexts.h>
#include <conversations/records/conversationdisplay.h>

#include <QVariantMap>

namespace vesko {

ConversationSpeakerTurnsModel::ConversationSpeakerTurnsModel(QObject *parent)
    : ListModel(parent)
{
}

QHash<int, QByteArray> ConversationSpeakerTurnsModel::roleNames() const
{
    return {{KeyRole, "key"},         {TurnIDRole, "turnID"}, {TimeLineRole, "timeLine"}, {TextRole, "text"},
            {HasWordsRole, "hasWords"}, {MarkedRole, "marked"}, {PlayingRole, "playing"},  {AccessibleRole, "accessibleText"}};
}

QVariant ConversationSpeakerTurnsModel::rowData(int row, int role) const
{
    const ConversationTurn &turn = m_turns.at(row);
    const QString key = editing::turnKey(turn);
    const bool marked = m_selected.contains(key);
    switch (role) {
    case KeyRole:
        return key;
    case TurnIDRole:
        return turn.id;
    case TimeLineRole:
        return conversationClockText(turn.start) + QStringLiteral(" · ") + editing::turnLengthText(turn);
    case TextRole:
        return turn.wordCount > 0 ? turn.text : QStringLiteral("Речь есть, текст не распознан");
    case HasWordsRole:
        return turn.wordCount > 0;
    case MarkedRole:
        return marked;
    case PlayingRole:
        return m_player && m_player->isPlaying(turn);
    // The mark is part of the spoken text, which is why changes of marks announce this role
    // together with MarkedRole.
    case AccessibleRole:
        return (marked ? QStringLiteral("Отмечена. ") : QString())
            + (turn.wordCount > 0 ? turn.text : QStringLiteral("Реплика без текста"));
    default:
        return {};
    }
}

void ConversationSpeakerTurnsModel::setEngine(ConversationsModel *engine)
{
    // The same refresh() serves as the handler for later engine changes and, below, as the first
    // fill.
    if (!followEngine(engine, this, &ConversationSpeakerTurnsModel::refresh))
        return;
    refresh();
}

void ConversationSpeakerTurnsModel::setPlayer(ConversationPlayer *player)
{
    if (m_player == player)
        return;
    if (m_playerConnection)
        disconnect(m_playerConnection);
    m_player = player;
    if (player) {
        m_playerConnection = connect(player, &ConversationPlayer::changed, this, [this] {
            // The handler is not told which turn started or stopped, so the role is announced for
            // all rows.
            announceAllRows({PlayingRole});
            m_announcer.announce(); // audioReady
        });
    }
    m_announcer.announce();
}

void ConversationSpeakerTurnsModel::setRecordID(const QString &id)
{
    if (m_recordID == id)
        return;
    m_recordID = id;
    // A key may be just a start time, so a mark at "12.500" could otherwise show up on an
    // unrelated turn of the next record.
    m_selected.clear();
    refresh();
}

void ConversationSpeakerTurnsModel::setSpeaker(int speaker)
{
    if (m_speaker == speaker)
        return;
    m_speaker = speaker;
    // Marks kept from the earlier voice would come back once that voice is chosen again.
    m_selected.clear();
    refresh();
}

// Without an engine or a record of this id the rows become empty and available() turns false.
void ConversationSpeakerTurnsModel::refresh()
{
    m_record = m_engine ? m_engine->record(m_recordID) : std::nullopt;
    QList<ConversationTurn> turns;
    if (m_record) {
        for (const ConversationTurn &turn : m_record->turns) {
            // The turn's speakers must be exactly this voice: a turn shared by 1 and 2 appears in
            // neither voice's list.
            if (turn.speakers == QList<int>{m_speaker})
                turns.append(turn);
        }
    }
    // The uid is compared besides the turn itself because the selection key is made from it: a
    // turn that gets another uid gets another key, and its row must show that.
    const bool same = turns.size() == m_turns.size() && [&] {
        for (qsizetype i = 0; i < turns.size(); ++i) {
            if (!(turns.at(i) == m_turns.at(i)) || turns.at(i).uid != m_turns.at(i).uid)
                return false;
        }
        return true;
    }();
    if (!same) {
        // The sheet's list is short and changes only by a move: it is rebuilt.
        resetRows(m_turns, std::move(turns));
    }
    // Runs even when the rows are the same, since a voice's name or the permission to edit may
    // have changed without them.
    m_announcer.announce();
}

// Filters the current rows by the set, so a key whose turn has gone counts for nothing. The result
// follows the order of the rows, not the order of marking.
QList<ConversationTurn> ConversationSpeakerTurnsModel::markedTurns() const
{
    QList<ConversationTurn> marked;
    for (const ConversationTurn &turn : m_turns) {
        if (m_selected.contains(editing::turnKey(turn)))
            marked.append(turn);
    }
    return marked;
}

QString ConversationSpeakerTurnsModel::title() const
{
    return m_record ? QStringLiteral("Реплики: ") + m_record->speakerName(m_speaker) : QString();
}

QString ConversationSpeakerTurnsModel::subtitle() const
{
    if (m_turns.isEmpty())
        return QStringLiteral("Нет реплик");
    double seconds = 0;
    // Adds up the turns' own lengths without the gaps between them: turns at 10–14.5 s and 20–23 s
    // give 7.5 s.
    for (const ConversationTurn &turn : m_turns)
        seconds += turn.end - turn.start;
    const qint64 n = m_turns.size();
    return russianCount(n, QStringLiteral("реплика"), QStringLiteral("реплики"), QStringLiteral("реплик"))
        + QStringLiteral(" · говорит ") + conversationDurationText(seconds);
}

QString ConversationSpeakerTurnsModel::selectionText() const
{
    const int n = markedCount();
    if (n == 0)
        return QStringLiteral("Отметь реплики, которые сказал другой человек");
    return QStringLiteral("Выбрано: ") + QString::number(n) + QStringLiteral(" из ") + QString::number(m_turns.size());
}

QString ConversationSpeakerTurnsModel::selectAllTitle() const
{
    // The empty check matters because with no rows 0 == 0 would offer to clear a selection.
    // toggleAll() tests the same condition, so title and action agree.
    return !m_turns.isEmpty() && markedCount() == m_turns.size() ? QStringLiteral("Снять выбор") : QStringLiteral("Выбрать все");
}

bool ConversationSpeakerTurnsModel::canMove() const
{
    return markedCount() > 0 && m_engine && m_engine->canReprocess(m_recordID);
}

QString ConversationSpeakerTurnsModel::targetsTooltip() const
{
    if (markedCount() == 0)
        return QStringLiteral("Сначала отметь реплики");
    // Marks are known to exist at this point, so a false canMove() means that there is no engine
    // or that it refuses edits to the record.
    if (!canMove())
        return QStringLiteral("Разговор сейчас нельзя править");
    return {};
}

QList<int> ConversationSpeakerTurnsModel::targetList() const
{
    QList<int> list;
    if (!m_record)
        return list;
    for (const int s : m_record->speakingSpeakers()) {
        if (s != m_speaker)
            list.append(s);
    }
    return list;
}

QVariantMap ConversationSpeakerTurnsModel::badgeOf(int speaker) const
{
    if (!m_record)
        return {};
    const auto name = m_record->speakerNames.find(speaker);
    const bool named = name != m_record->speakerNames.end();
    QString text;
    if (named) {
        // The name "Я" is shown whole, and other names are cut to initials.
        text = name->second == QStringLiteral("Я") ? name->second : personInitials(m_record->speakerName(speaker));
    } else {
        // An unnamed voice shows its place in speakerOrder, counted from 1: with the order 5, 3
        // voice 3 gets "2". A voice missing from the order falls back to its own number plus one,
        // so 3 gives "4".
        const qsizetype position = m_record->speakerOrder.indexOf(speaker);
        text = QString::number(position >= 0 ? position + 1 : speaker + 1);
    }
    return {{QStringLiteral("speaker"), speaker},
            {QStringLiteral("name"), m_record->speakerName(speaker)},
            {QStringLiteral("palette"), editing::speakerPaletteIndex(*m_record, speaker)},
            {QStringLiteral("named"), named},
            {QStringLiteral("badge"), text}};
}

QVariantList ConversationSpeakerTurnsModel::targets() const
{
    QVariantList list;
    for (const int s : targetList())
        list.append(badgeOf(s));
    return list;
}

int ConversationSpeakerTurnsModel::rowOfKey(const QString &key) const
{
    for (qsizetype i = 0; i < m_turns.size(); ++i) {
        if (editing::turnKey(m_turns.at(i)) == key)
            return int(i);
    }
    return -1;
}

void ConversationSpeakerTurnsModel::toggle(const QString &key)
{
    // remove() returns false when the key was not marked, and only then is it inserted.
    if (!m_selected.remove(key))
        m_selected.insert(key);
    announceAllRows({MarkedRole, AccessibleRole});
    m_announcer.announce();
}

void ConversationSpeakerTurnsModel::toggleAll()
{
    // A partial selection is completed, not cleared: with 2 of 3 turns marked the first call marks
    // all 3 and the next one clears them.
    if (!m_turns.isEmpty() && markedCount() == m_turns.size()) {
        m_selected.clear();
    } else {
        // Also drops keys that no longer belong to a row.
        m_selected.clear();
        for (const ConversationTurn &turn : std::as_const(m_turns))
            m_selected.insert(editing::turnKey(turn));
    }
    announceAllRows({MarkedRole, AccessibleRole});
    m_announcer.announce();
}

// Finds the turn by id, not by selection key; an id outside this voice's rows is ignored. A second
// call for the turn being played pauses it.
void ConversationSpeakerTurnsModel::listen(int turnID)
{
    if (!m_player)
        return;
    for (const ConversationTurn &turn : std::as_const(m_turns)) {
        if (turn.id != turnID)
            continue;
        if (m_player->isPlaying(turn))
            m_player->pause();
        else
            m_player->play(turn);
        return;
    }
}

bool ConversationSpeakerTurnsModel::move(int target, bool newVoice)
{
    // A copy taken before the edit, because refresh() follows the engine and may replace the rows
    // while the move is under way.
    const QList<ConversationTurn> turns = markedTurns();
    if (turns.isEmpty() || !m_engine)
        return false;
    if (m_player) {
        for (const ConversationTurn &turn : turns) {
            // Only playback of a marked turn is paused; another turn or the whole audio plays on.
            if (m_player->isPlaying(turn)) {
                m_player->pause();
                break;
            }
        }
    }
    const QString id = m_recordID;
    // A refused move returns before the marks are touched, so the selection is still there for
    // another try.
    if (!m_engine->moveTurns(id, turns, target, newVoice))
        return false;
    for (const ConversationTurn &turn : turns)
        m_selected.remove(editing::turnKey(turn));
    refresh();
    announceAllRows({MarkedRole, AccessibleRole});
    return true;
}

bool ConversationSpeakerTurnsModel::moveTo(int speaker) { return move(speaker, false); }

bool ConversationSpeakerTurnsModel::moveToNewVoice() { return move(0, true); }

void ConversationSpeakerTurnsModel::closing()
{
    // playingTurn() tells playback of a single turn from playback of the whole audio.
    if (m_player && m_player->playingTurn())
        m_player->pause();
}

SpeakerTurnsRequest::SpeakerTurnsRequest(QObject *parent)
    : QObject(parent)
{
}

// The latest call wins: present(1) followed 0.1 s later by present(2) shows only voice 2, 0.3 s
// after the first call.
void SpeakerTurnsRequest::present(int speaker)
{
    if (m_timer)
        m_clock->cancel(*std::exchange(m_timer, std::nullopt));
    m_timer = m_clock->schedule(seconds(delay), this, [this, speaker] {
        // Emptied before showing, so that a later present() or clear() does not cancel a timer
        // that has already fired.
        m_timer.reset();
        show(speaker);
    });
}

void SpeakerTurnsRequest::show(int speaker)
{
    // A request for another voice replaces the sheet: it goes away first.
    if (m_speaker && *m_speaker != speaker)
        setSpeakerValue(std::nullopt);
    // Going from voice 1 to voice 3 thus passes through none, and a host bound to active sees it
    // turn false and then true. Asking again for the voice already shown emits nothing.
    setSpeakerValue(speaker);
}

void SpeakerTurnsRequest::clear()
{
    // A pending request is dropped too, otherwise the sheet would open after it had been
    // dismissed.
    if (m_timer)
        m_clock->cancel(*std::exchange(m_timer, std::nullopt));
    setSpeakerValue(std::nullopt);
}

void SpeakerTurnsRequest::setSpeakerValue(std::optional<int> speaker)
{
    if (m_speaker == speaker)
        return;
    // Stored before either signal goes out, so a handler of activeChanged already reads the new
    // speaker.
    m_speaker = speaker;
    Q_EMIT activeChanged();
    Q_EMIT speakerChanged();
}

} // namespace vesko

#include "moc_conversationspeakerturnsmodel.cpp"
