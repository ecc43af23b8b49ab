// The flow over the recording pipeline's store and entry point.
#include "pipelineadapter.h"

#include "paths.h"

#include "deviceonlypolicy.h"
#include "filestoreerror.h"
#include "localrecognitionengine.h"
#include "recognitionroute.h"
#include "recordingpipeline.h"

#include <QFile>

namespace vesko::flow {

// A bad owner ID surfaces here as the CloudRetryStore constructor's exception, so no half-made
// store reaches the caller.
std::shared_ptr<DraftStore> CloudRetryDraftStore::open(const QString &ownerID)
{
    return std::make_shared<CloudRetryDraftStore>(CloudRetryStore(ownerID));
}

std::shared_ptr<DraftStore> CloudRetryDraftStore::openHeld(const QString &ownerID)
{
    // The folder is the one difference from open(): both return the same class, so the flow
    // handles held and saved recordings through one interface.
    return std::make_shared<CloudRetryDraftStore>(CloudRetryStore(ownerID, paths::privateTemp() + QStringLiteral("/HeldRecordings")));
}

// Copies the fields the flow reads and also keeps the whole draft as JSON in `stored`, from which
// toDraft() rebuilds it. Static, so it needs no open store.
RetryDraft CloudRetryDraftStore::fromDraft(const CloudRetryStore::Draft &d)
{
    RetryDraft r;
    r.requestID = d.requestID;
    r.ownerID = d.ownerID;
    r.language = d.language;
    r.outputLanguage = d.outputLanguage;
    // A missing list and an empty one both end up as an empty contextBias.
    if (d.contextBias)
        for (const auto &phrase : *d.contextBias)
            r.contextBias.append(phrase);
    r.createdAt = d.createdAt;
    // A draft without a duration reads as 0 here; the JSON below still holds the difference.
    r.durationMs = d.durationMs.value_or(0);
    r.recognitionEngine = d.recognitionEngine;
    r.recognitionPolicy = d.recognitionPolicy;
    r.deviceOnly = d.deviceOnly;
    r.outputStyle = d.outputStyle;
    r.outputStyleRequestID = d.outputStyleRequestID;
    r.macOutputStyleConfigured = d.macOutputStyleConfigured;
    r.macWritingSnapshot = d.macWritingSnapshot;
    r.macAutomaticRetryPending = d.macAutomaticRetryPending;
    r.stored = d.encodeJSON();
    return r;
}

// The way back to the store's type. A draft that came from fromDraft() is decoded from its JSON
// alone, so changes made since then to its other fields do not show in the result. The field by
// field copy serves drafts the flow made itself, whose `stored` is empty.
CloudRetryStore::Draft CloudRetryDraftStore::toDraft(const RetryDraft &r)
{
    if (!r.stored.isEmpty())
        return CloudRetryStore::Draft::decodeJSON(r.stored);
    CloudRetryStore::Draft d;
    d.requestID = r.requestID;
    d.ownerID = r.ownerID;
    d.language = r.language;
    d.outputLanguage = r.outputLanguage;
    // An empty list leaves the optional unset instead of storing an empty vector.
    if (!r.contextBias.isEmpty())
        d.contextBias = std::vector<QString>(r.contextBias.begin(), r.contextBias.end());
    d.createdAt = r.createdAt;
    d.durationMs = r.durationMs;
    d.recognitionEngine = r.recognitionEngine;
    d.recognitionPolicy = r.recognitionPolicy;
    d.deviceOnly = r.deviceOnly;
    d.outputStyle = r.outputStyle;
    d.outputStyleRequestID = r.outputStyleRequestID;
    d.macOutputStyleConfigured = r.macOutputStyleConfigured;
    d.macWritingSnapshot = r.macWritingSnapshot;
    d.macAutomaticRetryPending = r.macAutomaticRetryPending;
    return d;
}

std::vector<RetryDraft> CloudRetryDraftStore::drafts()
{
    std::vector<RetryDraft> out;
    for (const auto &d : m_store.drafts())
        out.push_back(fromDraft(d));
    return out;
}

void CloudRetryDraftStore::writeDraft(const RetryDraft &draft)
{
    // The WAV has to be in place before the draft is written: it is read back whole into memory,
    // and if it cannot be opened the call throws before the store is touched.
    QFile wav(m_store.fileURL(draft.requestID, QStringLiteral("wav")));
    if (!wav.open(QIODevice::ReadOnly))
        throw FlowError::fileReadUnknown();
    m_store.writeNewDraft(toDraft(draft), wav.readAll());
}

QCoro::Task<std::optional<ProcessedDictation>> PipelineAdapter::process(RetryDraft draft,
                                                                       std::shared_ptr<DraftStore> store,
                                                                       Ticket ticket, CancellationToken cancel)
{
    // A CloudRetryDraftStore hands over its own native store, which keeps the folder it was opened
    // with, so a held recording is looked up among the held ones. Another DraftStore gives only
    // its owner ID, and the store is then opened in the default folder.
    const auto *native = dynamic_cast<CloudRetryDraftStore *>(store.get());
    CloudRetryStore cloudStore = native ? native->native() : CloudRetryStore(store->ownerID());
    CloudRetryStore::Draft input = CloudRetryDraftStore::toDraft(draft);
    const PipelineDictationSession::Ticket session{ticket.id, ticket.accountRevision};
    std::optional<PipelineDictationResult> result;
    std::exception_ptr failure;
    try {
        result = co_await m_pipeline.process(input, cloudStore, session, cancel);
    } catch (...) {
        // Kept until the await is over; the handlers below then sort it by type. An exception
        // matching none of them leaves process() as it was thrown.
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const FileStoreError &e) {
            // An existing file gets a FlowError of its own, so the caller can tell it from the
            // other file errors, which share one text and differ by the code's name.
            if (e.code() == FileStoreError::fileWriteFileExists)
                throw FlowError::fileWriteFileExists();
            throw FlowError(QStringLiteral("Не удалось прочитать или сохранить запись."), QString::fromLatin1(FileStoreError::name(e.code())));
        } catch (const FileSystemError &e) {
            throw FlowError(e.message());
        } catch (const DictationPrivacyError &e) {
            throw FlowError(e.description());
        } catch (const OfflineRecognitionError &e) {
            // The code keeps the cause, so the flow knows what passes by itself.
            throw FlowError(e.errorDescription(), e.reason().code);
        } catch (const LocalRecognitionError &e) {
            throw FlowError(e.message(), QString::fromLatin1(LocalRecognitionError::name(e.code())));
        }
    }
    // No result and no exception is a valid outcome: it goes on as nullopt, without a notice.
    if (!result)
        co_return std::nullopt;
    // The notice is delivered before the result, so a listener hears it before the awaiting flow
    // continues.
    if (result->notice && onNotice)
        onNotice(*result->notice);
    co_return ProcessedDictation{result->text, result->note.id};
}

// Picks the native store as process() does, but translates nothing: the pipeline's exceptions
// reach the flow in their own types.
QCoro::Task<bool> PipelineAdapter::settleDelivered(RetryDraft draft, std::shared_ptr<DraftStore> store)
{
    const auto *native = dynamic_cast<CloudRetryDraftStore *>(store.get());
    CloudRetryStore cloudStore = native ? native->native() : CloudRetryStore(store->ownerID());
    co_return co_await m_pipeline.settleDelivered(CloudRetryDraftStore::toDraft(draft), cloudStore);
}

} // namespace vesko::flow
