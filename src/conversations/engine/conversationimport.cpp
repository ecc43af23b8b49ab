// Import: a conversation made of an audio file, stored, copied into its folder as one chunk
// and processed like a recording.
#include "conversationsmodel.h"

#include "clock.h"

#include "conversationsmodelruns.h"
#include "enginefailures.h"

#include <conversations/records/conversationaudio.h>

#include <QFileInfo>
#include <QPointer>

namespace vesko {

void ConversationsModel::importFile(const QString &path, std::function<void()> done)
{
    // Calls done at most once, as the exchange empties it. Each refusal below calls it too, so the
    // caller learns in every case that the file is no longer needed.
    const auto release = [&done] {
        if (done)
            std::exchange(done, {})();
    };
    if (m_ownsAudio || m_isPreparingAssets || !m_ownerID) {
        release();
        return;
    }
    const QString owner = *m_ownerID;
    refreshAssetsReady();
    if (!m_assetsReady) {
        setError(assetsMissingMessage());
        release();
        return;
    }
    // Taken before the coroutine starts, so a second import arriving meanwhile is turned away by
    // the first check.
    m_ownsAudio = true;
    m_status = readingFileStatus();
    publish();
    CancellationSource job;
    m_job = job;
    Runs::runImport(QPointer<ConversationsModel>(this), m_generation, owner, path, std::move(done), job.token());
}

// The parameters are taken by value because they must outlive the awaits. The model can vanish or
// change accounts at each of these, so it is tested again with isCurrent(scope) before its state
// is touched.
QCoro::Task<> ConversationsModel::Runs::runImport(QPointer<ConversationsModel> model, QUuid scope, QString owner, QString path,
                                            std::function<void()> done, CancellationToken token)
{
    const auto release = [&done] {
        if (done)
            std::exchange(done, {})();
    };
    if (!model) {
        release();
        co_return;
    }
    const std::shared_ptr<ConversationLibrary> library = model->m_library;
    const QFileInfo file(path);
    // Only the last suffix is dropped from the title: "call.part1.wav" becomes "call.part1".
    ConversationRecord record(owner, file.completeBaseName(), model->m_clockSource.wallNow());
    record.titled = true;
    record.device = QStringLiteral("macos_app");
    record.source = ConversationSource{file.fileName(), QStringLiteral("vesko.file"), std::nullopt};
    record.deviceOnly = model->isPrivateMode();
    record.state = ConversationRecord::State::processing;

    // Failures are kept here rather than handled in the catch blocks, since C++ allows no co_await
    // in a handler and the cleanup needs one.
    std::exception_ptr failure;
    QString folder;
    try {
        co_await library->save(record);
        folder = co_await library->folderURL(owner, record.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            co_await ConversationAudio::importAudio(path, folder, token);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The file is no longer needed, whatever came of it.
    release();

    if (failure) {
        try {
            // Removes the half-made conversation even if the model is gone. An error in the
            // deletion itself is swallowed, so the user sees the import's own failure.
            co_await library->deleteConversation(owner, record.id);
        } catch (...) {
        }
        if (!model || !model->isCurrent(scope))
            co_return;
        model->m_errorTitle = importFailedTitle();
        model->m_error = enginetasks::errorDescription(failure);
        // Lets the next import in; on success the ownership and the job are still set when process
        // takes over.
        model->m_ownsAudio = false;
        model->m_job.reset();
        model->publish();
        co_return;
    }
    // After an account switch the stored conversation stays with its own account.
    if (!model || !model->isCurrent(scope))
        co_return;
    // The conversation enters the list only now, with its audio already in the folder.
    model->m_allRecords.prepend(record);
    model->refreshLists();
    model->setRunID(record.id);
    model->m_route = ConversationRoute{record.id};
    model->publish();

    ProcessRequest request;
    request.record = record;
    request.folder = folder;
    request.scope = scope;
    request.discardIfSilent = true;
    // The feed is sealed from the start and lists no clips: the audio is complete and nothing more
    // will be captured.
    request.feed = [] { return ConversationFeed{{}, true, std::nullopt}; };
    co_await Runs::process(model, std::move(request), token);
}

} // namespace vesko
