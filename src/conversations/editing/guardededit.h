#pragma once
// @brief The one way the conversation editing views change a dialogue.
//
// Every edit works on the engine's current copy, never on the copy a view was drawn from: the
// record is looked up again, the edit stops silently unless it is ready and not being
// processed, the turn is found again by its uid (or its text and start), and a turn that has
// gone refuses the edit with "Правка не сохранена". Otherwise the engine makes one undoable
// `updateRecord` with the edit's label.
//
//   editing::mergeWithPrevious(engine, record.id, shownTurn);   // "Реплики объединены"
//   editing::setTurnText(engine, record.id, original, draft);    // "Текст исправлен"

#include <conversations/engine/conversationsmodel.h>

#include <functional>
#include <optional>

namespace vesko::editing {

enum class EditOutcome {
    skipped, ///< the record is gone, not ready or being processed: nothing said
    refused, ///< the turn changed meanwhile: the engine shows the notice
    saved,   ///< one undoable edit was made
};

/// "Пока шла правка, реплика изменилась: …" for a turn that can no longer be found.
QString staleTurnMessage();
/// "Пока шла правка, диалог изменился: …" for an editor handed another turn.
QString dialogueChangedMessage();
/// "Правка не сохранена".
QString staleEditTitle();

/// The engine's copy of the record takes edits now.
bool isEditable(const ConversationsModel &engine, const QString &recordID);

/// The guarded edit: `edit` gets the engine's copy and the found turn's id.
EditOutcome guardedTurnEdit(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown, bool textCheck,
                            const QString &label, const std::function<void(ConversationRecord &, int)> &edit);

EditOutcome mergeWithPrevious(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown);
EditOutcome deleteTurn(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown);
/// `original` is the turn as it was when editing began; its text must be unchanged.
EditOutcome setTurnText(ConversationsModel &engine, const QString &recordID, const ConversationTurn &original, const QString &draft);
/// Splits before word `cut`; the second part goes to `speaker`, or to a new voice allocated in
/// the edit when none.
EditOutcome splitTurn(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown, int cut,
                      std::optional<int> speaker);
/// Gives only this turn to `speaker`, or to a new voice allocated in the edit when none.
EditOutcome reassignTurn(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown,
                         std::optional<int> speaker);
/// Links a voice to a person: "Голос подписан: " + the name.
void nameVoice(ConversationsModel &engine, const QString &recordID, int speaker, const ConversationPerson &person);

} // namespace vesko::editing
