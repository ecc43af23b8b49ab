/*
 * Holds the state behind the sheet that splits one turn between two people. Setting the dialogue
 * or the turn id copies the record and the turn into a snapshot, and the words and candidates are
 * read from that copy, not from the live dialogue. Choosing a word stores the cut; choosing a
 * speaker then hands the snapshot and the cut to editing::splitTurn, which looks the turn up again
 * in the engine. A new snapshot drops the cut.
 */
#include "conversationsplitsheetmodel.h"

#include "dialoguetexts.h"
#include "guardededit.h"

#include <QVariantMap>

namespace vesko {

ConversationSplitSheetModel::ConversationSplitSheetModel(QObject *parent)
    : QObject(parent)
{
}

void ConversationSplitSheetModel::setDialogue(ConversationDialogueModel *dialogue)
{
    if (m_dialogue == dialogue)
        return;
    m_dialogue = dialogue;
    take();
}

void ConversationSplitSheetModel::setTurnID(int id)
{
    if (m_turnID == id)
        return;
    m_turnID = id;
    take();
}

void ConversationSplitSheetModel::take()
{
    if (!m_dialogue || !m_dialogue->record())
        return;
    if (const auto shown = m_dialogue->turn(m_turnID))
        setSnapshot(m_dialogue->engine(), *m_dialogue->record(), *shown);
}

void ConversationSplitSheetModel::setSnapshot(ConversationsModel *engine, ConversationRecord record, ConversationTurn turn)
{
    m_engine = engine;
    m_record = std::move(record);
    m_turn = std::move(turn);
    // The cut is an index into the previous turn's words, so it can't outlive them.
    m_cut.reset();
    Q_EMIT changed();
    Q_EMIT cutChanged();
}

QStringList ConversationSplitSheetModel::words() const { return m_turn ? editing::turnWords(m_turn->text) : QStringList(); }

QString ConversationSplitSheetModel::instruction() const
{
    return m_cut ? QStringLiteral("Кто сказал выделенную часть?") : QStringLiteral("Нажми на слово, с которого говорит другой человек");
}

QList<int> ConversationSplitSheetModel::candidateList() const
{
    QList<int> list;
    if (!m_record || !m_turn)
        return list;
    // With speaking speakers 0, 1, 2 and a turn spoken by 1, the list is 0, 2.
    for (const int s : m_record->speakingSpeakers()) {
        if (!m_turn->speakers.contains(s))
            list.append(s);
    }
    return list;
}

QVariantList ConversationSplitSheetModel::candidates() const
{
    QVariantList list;
    for (const int s : candidateList()) {
        // candidateList is empty without a record, so m_record is dereferenced here only when it
        // holds one.
        list.append(QVariantMap{
            {QStringLiteral("speaker"), s},
            {QStringLiteral("name"), m_record->speakerName(s)},
            {QStringLiteral("palette"), editing::speakerPaletteIndex(*m_record, s)},
        });
    }
    return list;
}

void ConversationSplitSheetModel::chooseWord(int index)
{
    // Word 0 can't start the second part, as nothing would be left for the first: four words allow
    // cuts 1 to 3.
    if (index < 1 || index >= words().size() || m_cut == index)
        return;
    m_cut = index;
    Q_EMIT cutChanged();
}

void ConversationSplitSheetModel::splitWith(std::optional<int> speaker)
{
    // An empty speaker asks for a new voice; without a cut nothing is edited, yet done is still
    // emitted.
    if (m_cut && m_engine && m_record && m_turn)
        editing::splitTurn(*m_engine, m_record->id, *m_turn, *m_cut, speaker);
    Q_EMIT done();
}

void ConversationSplitSheetModel::split(int speaker) { splitWith(speaker); }

void ConversationSplitSheetModel::splitToNewVoice() { splitWith(std::nullopt); }

} // namespace vesko

#include "moc_conversationsplitsheetmodel.cpp"
