#pragma once
// @brief The flow's store and pipeline interfaces over the recording pipeline's own
// CloudRetryStore and RecordingPipeline.
//
//   services.openStore = &CloudRetryDraftStore::open;
//   PipelineAdapter pipeline(recordingPipeline);
//   services.pipeline = &pipeline;

#include "flowservices.h"

#include "cloudretrystore.h"

namespace vesko {
class RecordingPipeline;
}

namespace vesko::flow {

class CloudRetryDraftStore final : public DraftStore {
public:
    explicit CloudRetryDraftStore(CloudRetryStore store) : m_store(std::move(store)) {}
    /// The owner's store in its recordings folder; throws FileStoreError for a bad owner.
    static std::shared_ptr<DraftStore> open(const QString &ownerID);
    /// The owner's recordings held in memory (the private runtime folder) while the
    /// recordings folder has no room for them.
    static std::shared_ptr<DraftStore> openHeld(const QString &ownerID);

    const CloudRetryStore &native() const { return m_store; }
    static RetryDraft fromDraft(const CloudRetryStore::Draft &draft);
    static CloudRetryStore::Draft toDraft(const RetryDraft &draft);

    QString ownerID() const override { return m_store.ownerID(); }
    std::vector<RetryDraft> drafts() override;
    bool isResolved(const QString &requestID) override { return m_store.isResolved(requestID); }
    QString fileURL(const QString &requestID, const QString &extension) override
    {
        return m_store.fileURL(requestID, extension);
    }
    /// Writes through the store's creator protocol with the WAV already at fileURL("wav").
    void writeDraft(const RetryDraft &draft) override;
    void configureOutputStyle(const QString &requestID, const std::optional<QString> &style) override
    {
        m_store.configureOutputStyle(style, requestID);
    }
    void setWritingSnapshot(const QString &requestID, const QByteArray &snapshot) override
    {
        m_store.update(snapshot, requestID);
    }
    void setAutomaticRetryPending(const QString &requestID, bool pending) override
    {
        m_store.setAutomaticRetryPending(pending, requestID);
    }
    void resolve(const QString &requestID) override { m_store.resolve(requestID); }
    std::vector<QString> unreadableRecords() override { return m_store.unreadableRecords(); }
    void replaceUnreadableRecord(const RetryDraft &draft) override { m_store.replaceUnreadableRecord(toDraft(draft)); }

private:
    CloudRetryStore m_store;
};

/// Runs the recording pipeline for the flow; the pipeline's errors that carry a user text
/// become FlowError with that text, the rest pass unchanged.
class PipelineAdapter final : public FlowPipeline {
public:
    explicit PipelineAdapter(RecordingPipeline &pipeline) : m_pipeline(pipeline) {}
    QCoro::Task<std::optional<ProcessedDictation>> process(RetryDraft draft, std::shared_ptr<DraftStore> store,
                                                          Ticket ticket, CancellationToken cancel) override;
    QCoro::Task<bool> settleDelivered(RetryDraft draft, std::shared_ptr<DraftStore> store) override;
    /// Notices of the last result (a confidential dictation finished with less than asked).
    std::function<void(const QString &)> onNotice;

private:
    RecordingPipeline &m_pipeline;
};

} // namespace vesko::flow
