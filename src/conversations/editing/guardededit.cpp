/*
 * Applies edits to a conversation record only after checking that the record is editable and the
 * turn the user saw can still be found. Each turn edit passes guardedTurnEdit the shown turn, an
 * undo label and a lambda; the guard finds the turn's current index and runs the lambda through
 * updateRecord. The outcome tells callers whether the edit was skipped without a message, refused
 * with a failure shown, or saved. nameVoice changes a speaker rather than a turn and goes to
 * updateRecord directly.
 */
#include "guardededit.h"

namespace vesko::editing {

QString staleTurnMessage()
{
    return QStringLiteral("Пока шла правка, реплика изменилась: например, диалог исправили на другом устройстве. "
                          "Проверь реплику и измени её ещё раз.");
}

QString dialogueChangedMessage() { return ConversationsModel::staleUndoMessage(); }

QString staleEditTitle() { return ConversationsModel::staleEditTitle(); }

bool isEditable(const ConversationsModel &engine, const QString &recordID)
{
    const auto record = engine.record(recordID);
    // A record that is missing, not ready or the one runID names can't be edited.
    return record && record->state == ConversationRecord::State::ready && engine.runID() != recordID;
}

EditOutcome guardedTurnEdit(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown, bool textCheck,
                            const QString &label, const std::function<void(ConversationRecord &, int)> &edit)
{
    // This check also guarantees that the record exists, which the dereference just below relies
    // on.
    if (!isEditable(engine, recordID))
        return EditOutcome::skipped;
    // The shown turn may have moved since it was drawn, so the edit uses the index found now and
    // not the one the view had.
    const auto found = engine.record(recordID)->turnIndex(shown, textCheck);
    if (!found) {
        engine.setFailure(staleEditTitle(), staleTurnMessage());
        return EditOutcome::refused;
    }
    const int id = *found;
    // The lambda borrows edit and id by reference, so it must run before this function returns.
    engine.updateRecord(recordID, label, [&](ConversationRecord &record) { edit(record, id); });
    return EditOutcome::saved;
}

EditOutcome mergeWithPrevious(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown)
{
    // Merging works on whole turns, so a changed text doesn't matter and textCheck is false.
    return guardedTurnEdit(engine, recordID, shown, false, QStringLiteral("Реплики объединены"),
                           [](ConversationRecord &record, int id) { record.mergeTurnWithPrevious(id); });
}

EditOutcome deleteTurn(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown)
{
    return guardedTurnEdit(engine, recordID, shown, false, QStringLiteral("Реплика удалена"),
                           [](ConversationRecord &record, int id) { record.deleteTurn(id); });
}

EditOutcome setTurnText(ConversationsModel &engine, const QString &recordID, const ConversationTurn &original, const QString &draft)
{
    // textCheck is true because the draft replaces the whole text: if the wording changed after
    // editing began, saving would overwrite that change.
    return guardedTurnEdit(engine, recordID, original, true, QStringLiteral("Текст исправлен"),
                           [draft](ConversationRecord &record, int id) { record.setTurnText(id, draft); });
}

EditOutcome splitTurn(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown, int cut,
                      std::optional<int> speaker)
{
    // The cut counts words in the text the user saw. If a word was inserted before it, cut 3 would
    // fall on a different word, so the text must match.
    return guardedTurnEdit(engine, recordID, shown, true, QStringLiteral("Реплика разделена"),
                           [cut, speaker](ConversationRecord &record, int id) {
                               // A new voice is numbered from the record as the engine holds it, so
                               // undoing the split takes the voice away again.
                               const int target = speaker ? *speaker : record.addSpeaker();
                               record.splitTurn(id, cut, target);
                           });
}

EditOutcome reassignTurn(ConversationsModel &engine, const QString &recordID, const ConversationTurn &shown,
                         std::optional<int> speaker)
{
    return guardedTurnEdit(engine, recordID, shown, false, QStringLiteral("Реплика перенесена"),
                           [speaker](ConversationRecord &record, int id) {
                               // Adding the speaker inside the edit means a skipped or refused
                               // move leaves no unused voice behind.
                               const int target = speaker ? *speaker : record.addSpeaker();
                               record.assignTurn(id, target);
                           });
}

void nameVoice(ConversationsModel &engine, const QString &recordID, int speaker, const ConversationPerson &person)
{
    // The lambda holds its own copy of the person, so it doesn't depend on the caller's object.
    engine.updateRecord(recordID, QStringLiteral("Голос подписан: ") + person.name,
                        [speaker, person](ConversationRecord &record) { record.linkSpeaker(speaker, person); });
}

} // namespace vesko::editing
