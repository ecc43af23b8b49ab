/*
 * Follows the engine's pending undo entry and dismisses it when its time on screen runs out.
 * Engine, activity and entry changes all meet in follow, which compares the pending entry with the
 * held one and starts or stops the timer. finishCountdown only asks the engine to dismiss; m_entry
 * itself changes in follow.
 */
#include "conversationundotoastmodel.h"

#include "clock.h"

namespace vesko {

ConversationUndoToastModel::ConversationUndoToastModel(QObject *parent)
    : QObject(parent)
{
}

ConversationUndoToastModel::~ConversationUndoToastModel()
{
    // Leaving the screen ends the countdown: the entry goes with the toast.
    unfollowEngine();
    if (m_active)
        finishCountdown();
}

void ConversationUndoToastModel::setEngine(ConversationsModel *engine)
{
    if (m_engine == engine)
        return;
    // This must come before followEngine, while m_engine still points to the engine that owns the
    // entry.
    finishCountdown();
    followEngine(engine, this, &ConversationUndoToastModel::follow);
    Q_EMIT engineChanged();
    follow();
}

void ConversationUndoToastModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Dismissing comes before follow, which would clear m_entry when inactive and leave nothing to
    // dismiss.
    if (!active)
        finishCountdown();
    Q_EMIT activeChanged();
    follow();
}

void ConversationUndoToastModel::follow()
{
    const std::optional<ConversationUndo> current = m_active && m_engine ? m_engine->pendingUndo() : std::nullopt;
    // Two empty states count as the same. Going from id 4 to id 5 restarts the countdown, while a
    // new label on id 4 only updates the text.
    const bool sameEntry = current.has_value() == m_entry.has_value() && (!current || current->id == m_entry->id);
    if (sameEntry) {
        if (current && current->label != m_entry->label) {
            m_entry = current;
            Q_EMIT entryChanged();
        }
        return;
    }
    stopCountdown();
    m_entry = current;
    if (current) {
        m_timer = m_clock->schedule(seconds(lifetime), this, [this] {
            // The timer has already fired, so its id is forgotten before stopCountdown could try
            // to cancel it.
            m_timer.reset();
            finishCountdown();
        });
    }
    Q_EMIT entryChanged();
}

void ConversationUndoToastModel::stopCountdown()
{
    if (m_timer)
        m_clock->cancel(*std::exchange(m_timer, std::nullopt));
}

void ConversationUndoToastModel::finishCountdown()
{
    stopCountdown();
    if (!m_entry)
        return;
    // The copy keeps the argument intact if m_entry is reassigned during the call.
    const ConversationUndo entry = *m_entry;
    // dismissUndo clears only this very entry, so a newer edit or an undo made first wins.
    if (m_engine)
        m_engine->dismissUndo(entry);
}

void ConversationUndoToastModel::undo()
{
    if (m_engine)
        m_engine->undo();
}

} // namespace vesko

#include "moc_conversationundotoastmodel.cpp"
