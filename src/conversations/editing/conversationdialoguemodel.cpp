/*
 * Turns one conversation record into dialogue rows and keeps them in step with the engine, the
 * player, the query and the focus moment. refresh() takes a copy of the record from the engine,
 * buildItems() derives the full list of rows from that copy, and apply() diffs it against m_items.
 * Playback and focus changes take a shorter path through refreshHighlights(), which flips a flag
 * in place without rebuilding. syncCues() gives the player the turns as cues, and the player's
 * active cue ids in turn decide which rows are lit.
 */
#include "conversationdialoguemodel.h"

#include "dialoguetexts.h"
#include "guardededit.h"

#include <conversations/records/conversationdisplay.h>
#include <conversations/records/conversationtexts.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace vesko {

ConversationDialogueModel::ConversationDialogueModel(QObject *parent)
    : ListModel(parent)
{
}

ConversationDialogueModel::~ConversationDialogueModel() = default;

QHash<int, QByteArray> ConversationDialogueModel::roleNames() const
{
    return {
        {KindRole, "kind"},
        {TurnIDRole, "turnID"},
        {UidRole, "uid"},
        {StartRole, "start"},
        {TimeTextRole, "timeText"},
        {SpeakerTitleRole, "speakerTitle"},
        {PaletteRole, "palette"},
        {TextRole, "text"},
        {HasWordsRole, "hasWords"},
        {TextMarksRole, "textMarks"},
        {HighlightedRole, "highlighted"},
        {CanSplitRole, "canSplit"},
        {IsFirstRole, "isFirst"},
        {HasSpeakersRole, "hasSpeakers"},
        {WordCountRole, "wordCount"},
        {MarkRole, "mark"},
        {MarkTextRole, "markText"},
        {WaveRole, "wave"},
        {WaveDelayRole, "waveDelay"},
    };
}

QVariant ConversationDialogueModel::rowData(int row, int role) const
{
    // A mark row carries a default turn with just its start set, so the roles that would read
    // other turn fields as real data check item.mark first.
    const Item &item = m_items.at(row);
    const ConversationTurn &turn = item.turn;
    switch (role) {
    case KindRole:
        return item.mark ? QStringLiteral("mark") : QStringLiteral("turn");
    case TurnIDRole:
        return item.mark ? -1 : turn.id;
    case UidRole:
        return turn.uid.value_or(QString());
    case StartRole:
        return turn.start;
    case TimeTextRole:
        return conversationClockText(turn.start);
    case SpeakerTitleRole:
        return item.speakerTitle;
    case PaletteRole:
        return item.palette;
    case TextRole:
        // A turn without words shows the placeholder, so views should ask HasWordsRole and not
        // test this text for emptiness.
        return item.mark ? QString() : turn.wordCount > 0 ? turn.text : noTextPlaceholder();
    case HasWordsRole:
        return turn.wordCount > 0;
    case TextMarksRole: {
        QVariantList marks;
        for (const HighlightRange &range : item.marks)
            marks.append(QVariantMap{{QStringLiteral("start"), range.start}, {QStringLiteral("length"), range.length}});
        return marks;
    }
    case HighlightedRole:
        return item.highlighted;
    case CanSplitRole:
        return item.canSplit;
    case IsFirstRole:
        return item.first;
    case HasSpeakersRole:
        return !turn.speakers.isEmpty();
    case WordCountRole:
        return turn.wordCount;
    case MarkRole:
        return item.moment;
    case MarkTextRole:
        return item.mark ? editing::markText(item.moment) : QString();
    case WaveRole:
        return item.wave;
    case WaveDelayRole:
        return item.waveDelay;
    default:
        return {};
    }
}

void ConversationDialogueModel::setEngine(ConversationsModel *engine)
{
    if (!followEngine(engine, this, &ConversationDialogueModel::refresh))
        return;
    Q_EMIT engineChanged();
    refresh();
}

void ConversationDialogueModel::setPlayer(ConversationPlayer *player)
{
    if (m_player == player)
        return;
    // Without this the former player would go on moving the highlights of rows it no longer plays.
    for (const auto &connection : std::as_const(m_playerConnections))
        disconnect(connection);
    m_playerConnections.clear();
    m_player = player;
    if (player) {
        // Highlights depend on playing() as well as on the cues, so starting or pausing must
        // recompute them even when the active cues stay the same.
        m_playerConnections.append(connect(player, &ConversationPlayer::changed, this, [this] {
            refreshHighlights();
            Q_EMIT playerStateChanged();
        }));
        m_playerConnections.append(
            connect(player, &ConversationPlayer::activeCuesChanged, this, &ConversationDialogueModel::refreshHighlights));
    }
    Q_EMIT playerChanged();
    Q_EMIT playerStateChanged();
    // The cues go first, so that the highlights are read from a player that already knows this
    // record's turns.
    syncCues();
    refreshHighlights();
}

void ConversationDialogueModel::setRecordID(const QString &id)
{
    if (m_recordID == id)
        return;
    m_recordID = id;
    Q_EMIT recordIDChanged();
    refresh();
}

void ConversationDialogueModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    // The record has not changed, so refresh() would return early; the rows are rebuilt directly
    // to find the new matches.
    apply(buildItems());
}

void ConversationDialogueModel::setFocusMoment(std::optional<double> focus)
{
    // NaN never equals itself, so it would pass the comparison below on every call; non-finite
    // values therefore count as no focus.
    if (focus && !std::isfinite(*focus))
        focus.reset();
    if (m_focus == focus)
        return;
    m_focus = focus;
    Q_EMIT focusMomentChanged();
    refreshHighlights();
    // focusRow has recordChanged as its notify signal, so bindings to it would stay stale without
    // this.
    Q_EMIT recordChanged();
    if (const int row = focusRow(); row >= 0)
        Q_EMIT scrollRequested(row);
}

QVariant ConversationDialogueModel::focusMomentValue() const { return m_focus ? QVariant(*m_focus) : QVariant(); }

void ConversationDialogueModel::setFocusMomentValue(const QVariant &value)
{
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // An undefined value from QML arrives as an invalid QVariant; that, null and anything not
    // convertible to a number all clear the focus.
    setFocusMoment(value.isValid() && !value.isNull() && ok ? std::optional<double>(seconds) : std::nullopt);
}

bool ConversationDialogueModel::editable() const { return m_editable; }

int ConversationDialogueModel::focusRow() const
{
    if (!m_focus || !m_record)
        return -1;
    const auto &turns = m_record->turns;
    // Searching from the end finds the latest start, which relies on turns being ordered by start.
    // With starts 0, 12 and 195, focus 100 gives the turn at 12, and 194.995 gives the one at 195
    // thanks to the 0.01 tolerance.
    for (qsizetype i = turns.size() - 1; i >= 0; --i) {
        if (turns.at(i).start <= *m_focus + 0.01)
            return rowOfTurn(turns.at(i).id);
    }
    return -1;
}

std::optional<ConversationTurn> ConversationDialogueModel::turn(int turnID) const
{
    if (!m_record)
        return std::nullopt;
    for (const ConversationTurn &turn : m_record->turns) {
        if (turn.id == turnID)
            return turn;
    }
    return std::nullopt;
}

int ConversationDialogueModel::rowOfTurn(int turnID) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // Mark rows are skipped because their default turn also has an id that could match.
        if (!m_items.at(i).mark && m_items.at(i).turn.id == turnID)
            return int(i);
    }
    return -1;
}

bool ConversationDialogueModel::isHighlighted(const ConversationTurn &turn) const
{
    // Stricter than focusRow(): a focus of 100 inside a turn that began at 12 scrolls to that turn
    // but does not light it.
    if (m_focus && std::abs(*m_focus - turn.start) < 0.01)
        return true;
    return m_player && m_player->playing() && m_player->activeCues().contains(turn.id);
}

QList<ConversationDialogueModel::Item> ConversationDialogueModel::buildItems() const
{
    QList<Item> items;
    if (!m_record)
        return items;
    const ConversationRecord &record = *m_record;
    const ConversationMarks marks = conversationMarksByTurn(record);
    // Keys must be unique for the diff. Two marks at 12.5 become "m:12.5#0" and "m:12.5#1", and 17
    // significant digits keep different doubles apart.
    QHash<double, int> seen;
    QHash<int, int> seenTurns;
    const auto appendMark = [&](double moment) {
        Item item;
        item.mark = true;
        item.moment = moment;
        item.turn.start = moment;
        item.key = QStringLiteral("m:") + QString::number(moment, 'g', 17) + u'#' + QString::number(seen[moment]++);
        items.append(std::move(item));
    };
    // The turns of a newly named voice ripple one after another.
    std::optional<int> waveSpeaker;
    // The engine's wave may belong to another record, where the same speaker number means someone
    // else.
    if (m_wave && m_wave->record == record.id)
        waveSpeaker = m_wave->speaker;
    int waveIndex = 0;
    // What a turn's text yields (its search marks, whether it splits) is kept from the rows
    // shown while the query stays: turn ids follow the order, so a regrouping renumbers the
    // turns after it, but only the texts it touched are searched again.
    QHash<QString, const Item *> shown;
    // The pointers lead into m_items, so the shown rows must not change until the new list is
    // complete. Marks found with another query are useless, hence the check; turns with equal text
    // can share one entry.
    if (m_builtQuery == m_query) {
        shown.reserve(m_items.size());
        for (const Item &item : m_items) {
            if (!item.mark)
                shown.insert(item.turn.text, &item);
        }
    }
    items.reserve(record.turns.size() + record.marks.size());
    for (qsizetype i = 0; i < record.turns.size(); ++i) {
        const ConversationTurn &turn = record.turns.at(i);
        if (const auto above = marks.byTurn.find(turn.id); above != marks.byTurn.end()) {
            for (const double moment : above->second)
                appendMark(moment);
        }
        Item item;
        item.key = QStringLiteral("t:") + QString::number(turn.id);
        // Ids are unique in a sound record; a broken one still gets rows of its own.
        if (const int repeat = seenTurns[turn.id]++; repeat > 0)
            item.key += u'#' + QString::number(repeat);
        item.turn = turn;
        item.speakerTitle = record.speakersTitle(turn.speakers);
        item.palette = turn.speakers.isEmpty() ? -1 : editing::speakerPaletteIndex(record, turn.speakers.first());
        // The word count has to match too, since both the marks and canSplit depend on it and not
        // on the text alone.
        if (const Item *before = shown.value(turn.text); before && before->turn.wordCount == turn.wordCount) {
            item.marks = before->marks;
            item.canSplit = before->canSplit;
        } else {
            if (turn.wordCount > 0)
                item.marks = highlightedText(turn.text, m_query);
            // A split needs a word on each side, so a turn of a single word cannot be split.
            item.canSplit = turn.wordCount >= 1 && editing::turnWords(turn.text).size() >= 2;
        }
        item.highlighted = isHighlighted(turn);
        // This follows the turn's index, not the row's: a mark placed above the first turn does
        // not take the flag from it.
        item.first = i == 0;
        if (waveSpeaker && turn.speakers.contains(*waveSpeaker)) {
            item.wave = m_wave->id.toString(QUuid::WithoutBraces);
            // The index counts the named speaker's turns alone, so others between them add no
            // delay. They start at 0, 0.07 and 0.14 s, and from the 21st on all wait 1.4 s, which
            // keeps a long dialogue from rippling on and on.
            item.waveDelay = std::min(waveIndex * 0.07, 1.4);
            ++waveIndex;
        }
        items.append(std::move(item));
    }
    for (const double moment : marks.trailing)
        appendMark(moment);
    return items;
}

// Compares two versions of a row matched by key. Keys begin with "t:" or "m:", so a matched row
// never changes kind and KindRole needs no check. A new field in Item that a role shows needs its
// own comparison here, or views will not be told of it.
ListModel::Roles ConversationDialogueModel::changedRoles(const Item &was, const Item &now)
{
    if (was == now)
        return std::nullopt;
    QList<int> roles;
    const ConversationTurn &a = was.turn;
    const ConversationTurn &b = now.turn;
    if (a.id != b.id)
        roles.append(TurnIDRole);
    if (a.uid != b.uid)
        roles.append(UidRole);
    if (a.start != b.start)
        roles << StartRole << TimeTextRole;
    if (was.speakerTitle != now.speakerTitle)
        roles.append(SpeakerTitleRole);
    if (was.palette != now.palette)
        roles.append(PaletteRole);
    // Gaining the first word or losing the last swaps the placeholder and the text, so TextRole
    // changes even if the stored text does not.
    if (a.text != b.text || (a.wordCount > 0) != (b.wordCount > 0))
        roles.append(TextRole);
    if ((a.wordCount > 0) != (b.wordCount > 0))
        roles.append(HasWordsRole);
    if (was.marks != now.marks)
        roles.append(TextMarksRole);
    if (was.highlighted != now.highlighted)
        roles.append(HighlightedRole);
    if (was.canSplit != now.canSplit)
        roles.append(CanSplitRole);
    if (was.first != now.first)
        roles.append(IsFirstRole);
    if (a.speakers.isEmpty() != b.speakers.isEmpty())
        roles.append(HasSpeakersRole);
    if (a.wordCount != b.wordCount)
        roles.append(WordCountRole);
    if (was.moment != now.moment)
        roles << MarkRole << MarkTextRole;
    if (was.wave != now.wave)
        roles.append(WaveRole);
    if (was.waveDelay != now.waveDelay)
        roles.append(WaveDelayRole);
    // The row keeps the latest turn even when no role shows what changed (its end).
    return roles.isEmpty() ? Roles() : Roles(roles);
}

void ConversationDialogueModel::apply(QList<Item> items)
{
    // The items were built before this call, while m_builtQuery still named the query of the old
    // rows. Setting it any earlier would let buildItems() reuse marks found for the previous
    // query.
    m_builtQuery = m_query;
    updateRows(m_items, std::move(items), &Item::key, &ConversationDialogueModel::changedRoles);
}

void ConversationDialogueModel::refresh()
{
    std::optional<ConversationRecord> record = m_engine ? m_engine->record(m_recordID) : std::nullopt;
    const bool editable = m_engine && editing::isEditable(*m_engine, m_recordID);
    const auto wave = m_engine ? m_engine->namedWave() : std::nullopt;
    // Lists what the rows depend on. A record field that rows start to use must be added here, or
    // its change alone would end in the early return and never be shown. Turns are compared before
    // the uid loop, which makes index i valid in both lists.
    const bool sameRecord = record.has_value() == m_record.has_value()
        && (!record
            || (record->turns == m_record->turns && record->marks == m_record->marks && record->speakerOrder == m_record->speakerOrder
                && record->speakerNames == m_record->speakerNames && record->speakerPeople == m_record->speakerPeople
                && record->id == m_record->id && [&] {
                       for (qsizetype i = 0; i < record->turns.size(); ++i) {
                           if (record->turns.at(i).uid != m_record->turns.at(i).uid)
                               return false;
                       }
                       return true;
                   }()));
    if (sameRecord && editable == m_editable && wave == m_wave)
        return;
    // Worked out before the move below replaces the old record. A renamed speaker, for example,
    // rebuilds rows but leaves the cues alone.
    const bool turnsDiffer = !record || !m_record || record->turns != m_record->turns;
    m_record = std::move(record);
    m_editable = editable;
    m_wave = wave;
    apply(buildItems());
    // Runs after apply(), so if the new cues make the player emit activeCuesChanged,
    // refreshHighlights() works on the new rows.
    if (turnsDiffer)
        syncCues();
    Q_EMIT recordChanged();
    Q_EMIT turnsChanged();
}

void ConversationDialogueModel::refreshHighlights()
{
    qsizetype from = -1;
    // Joins neighbouring changes into one announcement: if rows 3, 4 and 5 change, row 6 closes
    // the run and 3 to 5 go out together. The extra pass at i == size closes a run that reaches
    // the last row. A mark row counts as unchanged and so splits a run.
    for (qsizetype i = 0; i <= m_items.size(); ++i) {
        bool changed = false;
        if (i < m_items.size() && !m_items.at(i).mark) {
            const bool lit = isHighlighted(m_items.at(i).turn);
            changed = lit != m_items.at(i).highlighted;
            m_items[i].highlighted = lit;
        }
        if (changed && from < 0)
            from = i;
        if (!changed && from >= 0) {
            announceRows(int(from), int(i - 1), {HighlightedRole});
            from = -1;
        }
    }
}

void ConversationDialogueModel::syncCues()
{
    if (!m_player)
        return;
    // Without a record the list stays empty and is still sent, so the player drops the cues of the
    // record shown before.
    QList<ConversationPlaybackCue> cues;
    if (m_record) {
        cues.reserve(m_record->turns.size());
        for (const ConversationTurn &turn : m_record->turns)
            cues.append({turn.id, turn.start, turn.end});
    }
    // The player recomputes its active cues when the list differs.
    m_player->setCues(cues);
}

void ConversationDialogueModel::playTurn(int turnID)
{
    if (!m_player)
        return;
    // An id that is no longer in the shown record does nothing, as in the other actions that take
    // a turn id.
    if (const auto shown = turn(turnID))
        m_player->play(*shown);
}

void ConversationDialogueModel::listen(double mark)
{
    if (!m_player || !m_player->ready())
        return;
    // Seeking comes first so that a stopped player starts at the mark; one already playing just
    // carries on from there.
    m_player->seek(mark);
    if (!m_player->playing())
        m_player->play();
}

void ConversationDialogueModel::mergeWithPrevious(int turnID)
{
    // The guarded edit receives the whole turn as the dialogue shows it, not just its id, since
    // ids follow the order and may be renumbered by a regrouping.
    if (const auto shown = turn(turnID); shown && m_engine)
        editing::mergeWithPrevious(*m_engine, m_recordID, *shown);
}

void ConversationDialogueModel::deleteTurn(int turnID)
{
    if (const auto shown = turn(turnID); shown && m_engine)
        editing::deleteTurn(*m_engine, m_recordID, *shown);
}

void ConversationDialogueModel::copyTurn(int turnID)
{
    const auto shown = turn(turnID);
    if (!shown)
        return;
    // A set copyText replaces the clipboard altogether. Either way the turn's own text is copied,
    // never the placeholder that TextRole shows for a turn without words.
    if (copyText) {
        copyText(shown->text);
        return;
    }
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(shown->text);
}

} // namespace vesko

#include "moc_conversationdialoguemodel.cpp"
