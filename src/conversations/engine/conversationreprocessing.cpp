// Re-processing: a saved conversation recognised again from the audio in its folder; a run
// that cannot start gives the previous dialogue back.
#include "conversationsmodel.h"
#include "conversationsmodelruns.h"
#include "enginefailures.h"

#include <QPointer>

namespace vesko {

// Compares the id with its exact spelling, as record() does. A ready record that belongs to the
// current run answers false, so a second run cannot be offered on top of the first.
bool ConversationsModel::canReprocess(const QString &id) const
{
    const auto found = record(id);
    return found && found->state == ConversationRecord::State::ready && m_runID != id;
}

void ConversationsModel::reprocess(const QString &id, std::optional<int> speakerHint, std::function<QCoro::Task<>()> prepare)
{
    // A count nothing can honour would only throw the user's edits and undo away.
    if (m_ownsAudio || m_isPreparingAssets || (speakerHint && !splitsBySpeakerCount()))
        return;
    // `found` is a copy, so it stays the version from before the run while save() below replaces
    // the entry in the list.
    const auto found = record(id);
    if (!found || !m_ownerID || *m_ownerID != found->ownerID)
        return;
    // An edit made before the run can no longer be undone.
    m_undo.reset();
    refreshAssetsReady();
    if (!m_assetsReady) {
        setError(reprocessAssetsMissingMessage());
        return;
    }
    m_ownsAudio = true;
    setRunID(id);
    m_status = reprocessingStatus();
    std::optional<ConversationRecord> restore;
    // A record that was not ready has no dialogue to give back, so `restore` stays empty and a
    // failure marks the record failed instead.
    if (found->state == ConversationRecord::State::ready)
        restore = *found;
    // While this entry exists, saveRecord() hands it to the sync engine as the base, not the
    // intermediate processing copy. It has to follow setRunID(), which erases the base of the run
    // it replaces.
    m_processingBase[id] = *found;

    ConversationRecord prepared = *found;
    if (speakerHint)
        prepared.speakerHint = speakerHint;
    prepared.state = ConversationRecord::State::processing;
    prepared.message.reset();
    save(prepared);
    publish();

    // The job is stored before the coroutine starts, because its failure path resets m_job and a
    // later assignment would bring the finished job back.
    CancellationSource job;
    m_job = job;
    Runs::runReprocess(QPointer<ConversationsModel>(this), m_generation, std::move(prepared), std::move(restore), std::move(prepare),
                 job.token());
}

void ConversationsModel::restoreAfterFailure(const ConversationRecord &previous, const QString &reason)
{
    // The previous dialogue comes back; whatever else changed meanwhile stays.
    const auto now = record(previous.id);
    // If the record has left the list meanwhile, save() finds no entry with this id and writes
    // nothing, so a deleted conversation does not return.
    save(now ? ConversationRecord::merged(previous, previous, *now, false, false) : previous);
    setError(QStringLiteral("Не удалось обработать заново: ") + reason + QStringLiteral(". Прежний текст сохранён"));
}

QCoro::Task<> ConversationsModel::Runs::runReprocess(QPointer<ConversationsModel> model, QUuid scope, ConversationRecord prepared,
                                               std::optional<ConversationRecord> restore, std::function<QCoro::Task<>()> prepare,
                                               CancellationToken token)
{
    if (!model)
        co_return;
    // A shared copy keeps the library alive across the awaits even if the model is destroyed.
    const std::shared_ptr<ConversationLibrary> library = model->m_library;
    std::exception_ptr failure;
    QString folder;
    try {
        if (prepare)
            co_await prepare();
        folder = co_await library->folderURL(prepared.ownerID, prepared.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    if (!failure) {
        ProcessRequest request;
        request.record = prepared;
        request.folder = folder;
        request.scope = scope;
        request.discardIfSilent = false;
        request.restoreOnFailure = restore;
        request.feed = [] { return ConversationFeed{{}, true, std::nullopt}; };
        co_await Runs::process(model, std::move(request), token);
        co_return;
    }

    // After an account change setAccount() has already reset the run state, so clearing it here
    // could hit a run of the new account.
    if (!model->isCurrent(scope))
        co_return;
    const QString reason = enginetasks::errorDescription(failure);
    const std::optional<ConversationRecord> now = model->record(prepared.id);
    if (!restore) {
        ConversationRecord failed = now.value_or(prepared);
        failed.state = ConversationRecord::State::failed;
        failed.message = reason;
        model->save(std::move(failed));
    } else {
        model->restoreAfterFailure(*restore, reason);
    }
    model->m_ownsAudio = false;
    // This comes after the saves above: releasing the run id erases the processing base, which the
    // restoring save still needs for sync.
    model->setRunID(std::nullopt);
    model->m_job.reset();
    model->publish();
}

} // namespace vesko
