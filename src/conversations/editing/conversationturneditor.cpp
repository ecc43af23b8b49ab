/*
 * Runs the inline correction of one turn, from draft to saved text to dictionary offer. begin
 * copies the turn as shown, commit passes that copy with the draft to editing::setTurnText, and a
 * saved result may leave a word pair that remember or decline clears. Meanwhile turnsChanged from
 * the dialogue and a new turn id both lead to checkTurn, which closes the editor if the row now
 * shows a turn with another uid.
 */
#include "conversationturneditor.h"

#include "dialoguetexts.h"
#include "dictionarybridge.h"
#include "guardededit.h"

#include <conversations/records/conversationdisplay.h>
#include <conversations/records/textrules.h>

namespace vesko {

ConversationTurnEditor::ConversationTurnEditor(QObject *parent)
    : QObject(parent)
{
}

void ConversationTurnEditor::setDialogue(ConversationDialogueModel *dialogue)
{
    if (m_dialogue == dialogue)
        return;
    // Without this, the former dialogue would keep triggering checkTurn on a row that no longer
    // shows it.
    if (m_connection)
        disconnect(m_connection);
    m_dialogue = dialogue;
    if (dialogue)
        m_connection = connect(dialogue, &ConversationDialogueModel::turnsChanged, this, &ConversationTurnEditor::checkTurn);
    Q_EMIT dialogueChanged();
}

void ConversationTurnEditor::setTurnID(int id)
{
    if (m_turnID == id)
        return;
    m_turnID = id;
    Q_EMIT turnIDChanged();
    // A row given another id in the middle of an edit may now show a different turn.
    checkTurn();
}

void ConversationTurnEditor::setDictionary(QObject *dictionary)
{
    if (m_dictionary == dictionary)
        return;
    m_dictionary = dictionary;
    Q_EMIT dictionaryChanged();
}

void ConversationTurnEditor::setDraft(const QString &draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT stateChanged();
}

bool ConversationTurnEditor::canSave() const { return !textrules::trimmed(m_draft).isEmpty(); }

QString ConversationTurnEditor::offerQuestion() const
{
    return m_learned ? editing::correctionQuestion(m_learned->first, m_learned->second) : QString();
}

void ConversationTurnEditor::begin()
{
    const auto shown = m_dialogue ? m_dialogue->turn(m_turnID) : std::nullopt;
    if (!shown)
        return;
    // A turn counted as having no words opens with an empty draft whatever its text holds, so
    // canSave stays false until something is typed.
    m_draft = shown->wordCount > 0 ? shown->text : QString();
    // The guard in setTurnText compares the engine's turn with this copy, so it must be the turn
    // as it was when editing began.
    m_original = shown;
    m_editing = true;
    Q_EMIT stateChanged();
}

void ConversationTurnEditor::cancel()
{
    if (!m_editing)
        return;
    // m_original may stay behind: it is read only while m_editing is true, and begin replaces it.
    m_editing = false;
    Q_EMIT stateChanged();
}

void ConversationTurnEditor::commit()
{
    if (!m_editing || !canSave())
        return;
    // This is a copy, so edited->text still has the old wording after the save, when it is
    // compared with the draft.
    const auto edited = m_original ? m_original : (m_dialogue ? m_dialogue->turn(m_turnID) : std::nullopt);
    ConversationsModel *engine = m_dialogue ? m_dialogue->engine() : nullptr;
    if (edited && engine) {
        const auto outcome = editing::setTurnText(*engine, m_dialogue->recordID(), *edited, m_draft);
        // A skipped or refused edit changed no text, so it teaches nothing and leaves an earlier
        // offer as it was.
        if (outcome == editing::EditOutcome::saved)
            m_learned = dictionarySuggestion(edited->text, m_draft);
    }
    m_editing = false;
    m_original.reset();
    Q_EMIT stateChanged();
}

void ConversationTurnEditor::remember()
{
    if (!m_learned)
        return;
    // The offer is emptied before the pair is handed on, so a repeated call finds nothing to
    // remember.
    const auto [wrong, right] = *std::exchange(m_learned, std::nullopt);
    if (rememberCorrection)
        rememberCorrection(wrong, right);
    else
        editing::rememberInDictionary(m_dictionary.data(), wrong, right);
    Q_EMIT stateChanged();
}

void ConversationTurnEditor::decline()
{
    if (!m_learned)
        return;
    m_learned.reset();
    Q_EMIT stateChanged();
}

void ConversationTurnEditor::turnChanged(const std::optional<QString> &uid)
{
    // Both uids are optional, and two empty ones compare equal: a turn without a uid replaced by
    // another without one does not close the editor.
    if (!m_editing || !m_original || m_original->uid == uid)
        return;
    m_editing = false;
    m_original.reset();
    if (ConversationsModel *engine = m_dialogue ? m_dialogue->engine() : nullptr)
        engine->setFailure(editing::staleEditTitle(), editing::dialogueChangedMessage());
    Q_EMIT stateChanged();
}

void ConversationTurnEditor::checkTurn()
{
    if (!m_editing || !m_original || !m_dialogue)
        return;
    // A row whose turn went away goes with it; only a row handed another turn speaks up.
    if (const auto shown = m_dialogue->turn(m_turnID))
        turnChanged(shown->uid);
}

} // namespace vesko

#include "moc_conversationturneditor.cpp"
