// Edits of a record's dialogue with one undo step: the edit primitive, moving turns to another
// speaker, undoing and dismissing, the name wave of a newly named speaker and the debounced
// relearning of the voice prints.
#include "conversationsmodel.h"

#include "async.h"
#include "clock.h"

#include "conversationsmodelruns.h"

#include "enginetasks.h"

namespace vesko {

namespace {

std::optional<QDateTime> summaryCreated(const std::optional<ConversationSummary> &summary)
{
    return summary ? std::optional<QDateTime>(summary->created) : std::nullopt;
}

/// The dialogue fields an undo puts back are still those the edit saved.
bool sameDialogue(const ConversationRecord &a, const ConversationRecord &b)
{
    if (a.turns != b.turns || a.voices != b.voices || a.speakerOrder != b.speakerOrder || a.speakerNames != b.speakerNames
        || a.speakerPeople != b.speakerPeople)
        return false;
    for (qsizetype i = 0; i < a.turns.size(); ++i) {
        if (a.turns.at(i).uid != b.turns.at(i).uid)
            return false;
    }
    return true;
}

} // namespace

void ConversationsModel::updateRecord(const QString &id, const QString &label, const std::function<void(ConversationRecord &)> &edit)
{
    const auto found = record(id);
    if (!found || found->state != ConversationRecord::State::ready || m_runID == id)
        return;
    const ConversationRecord before = *found;
    ConversationRecord after = before;
    edit(after);
    if (after.summary)
        after.summaryOutdated = true;
    if (Runs::dialogueChanged(after, before.turns, before.speakerNames, before.speakerPeople, before.speakerOrder)) {
        for (ConversationQuestion &question : after.questions)
            question.outdated = true;
    }
    m_undo = ConversationUndo{QUuid::createUuid(), label, before};
    publish();
    const bool relearn = !sameConversationTurnSignatures(before, after);
    // The wave reads the names of both versions; the saved copy shares their lists.
    const ConversationRecord saved = after;
    save(std::move(after));
    if (const auto stored = record(id); stored && m_undo)
        m_undo->saved = *stored;
    if (relearn)
        scheduleVoicePrintRelearn(id);
    announceNamedSpeaker(before, saved);
}

bool ConversationsModel::moveTurns(const QString &id, const QList<ConversationTurn> &turns, int speaker, bool newSpeaker)
{
    const auto found = record(id);
    if (!found || found->state != ConversationRecord::State::ready || m_runID == id || turns.isEmpty())
        return false;
    QSet<int> ids;
    qsizetype matched = 0;
    for (const ConversationTurn &shown : turns) {
        if (const auto index = found->turnIndex(shown, false)) {
            ids.insert(*index);
            ++matched;
        }
    }
    if (matched < turns.size()) {
        setFailure(staleEditTitle(), staleTurnsMessage());
        return false;
    }
    const QString label = turns.size() == 1 ? QStringLiteral("Реплика перенесена") : QStringLiteral("Реплики перенесены");
    updateRecord(id, label, [&](ConversationRecord &record) {
        const int target = newSpeaker ? record.addSpeaker() : speaker;
        record.assignTurns(ids, target);
    });
    return true;
}

void ConversationsModel::undo()
{
    if (!m_undo)
        return;
    const ConversationUndo entry = *std::exchange(m_undo, std::nullopt);
    const auto found = record(entry.record.id);
    if (!found) {
        publish();
        return;
    }
    // Undo never reverts a newer change: the dialogue must still be the one the edit saved.
    if (entry.saved && !sameDialogue(*found, *entry.saved)) {
        setFailure(staleEditTitle(), staleUndoMessage());
        publish();
        return;
    }
    ConversationRecord restored = *found;
    restored.turns = entry.record.turns;
    restored.voices = entry.record.voices;
    restored.speakerOrder = entry.record.speakerOrder;
    restored.speakerNames = entry.record.speakerNames;
    restored.speakerPeople = entry.record.speakerPeople;
    restored.voicePrints = entry.record.voicePrints;
    restored.corrected = entry.record.corrected;
    // A summary made after the edit is newer than the step: it stays with its own flag.
    if (summaryCreated(restored.summary) == summaryCreated(entry.record.summary))
        restored.summary = entry.record.summary;
    if (summaryCreated(restored.summary) == summaryCreated(entry.record.summary))
        restored.summaryOutdated = entry.record.summaryOutdated;
    publish();
    save(std::move(restored));
}

void ConversationsModel::dismissUndo(const ConversationUndo &entry)
{
    if (!m_undo || m_undo->id != entry.id)
        return;
    m_undo.reset();
    publish();
}

void ConversationsModel::announceNamedSpeaker(const ConversationRecord &before, const ConversationRecord &after)
{
    for (const int speaker : after.speakingSpeakers()) {
        const auto name = after.speakerNames.find(speaker);
        if (name == after.speakerNames.end())
            continue;
        const auto old = before.speakerNames.find(speaker);
        if (old != before.speakerNames.end() && old->second == name->second)
            continue;
        const ConversationNamedWave wave{after.id, speaker, QUuid::createUuid()};
        m_namedWave = wave;
        publish();
        m_clockSource.schedule(seconds(3), this, [weak = QPointer<ConversationsModel>(this), wave] {
            if (!weak || weak->m_namedWave != wave)
                return;
            weak->m_namedWave.reset();
            weak->publish();
        });
        return;
    }
}

void ConversationsModel::scheduleVoicePrintRelearn(const QString &id)
{
    const auto pending = m_relearning.find(id);
    if (pending != m_relearning.end()) {
        pending->second.source.cancel();
        m_relearning.erase(pending);
    }
    if (!m_ownerID)
        return;
    const Relearning relearning{QUuid::createUuid(), CancellationSource()};
    m_relearning[id] = relearning;
    enginetasks::spawn([weak = QPointer<ConversationsModel>(this), clock = &m_clockSource, id, owner = *m_ownerID,
                        ticket = relearning.id, token = relearning.source.token()]() -> QCoro::Task<> {
        const Duration pause = seconds(1.5);
        // A cancelled wait goes on to the check below.
        const bool waited = co_await sleepFor(*clock, pause, token);
        if (!waited || token.isCancelled() || !weak)
            co_return;
        co_await weak->relearnVoicePrints(id, owner);
        // Only this relearning's own entry: a newer one may have replaced it meanwhile.
        if (!weak)
            co_return;
        const auto entry = weak->m_relearning.find(id);
        if (entry != weak->m_relearning.end() && entry->second.id == ticket)
            weak->m_relearning.erase(entry);
    });
}

} // namespace vesko
