#pragma once
// A file store of saved dictations for the flow's tests and benchmarks: each as <id>.json
// beside <id>.wav in a folder, and a Resolved/<id>.resolved marker once it is done; ids are
// lower-case UUIDs. (The application keeps its drafts in the recording pipeline's retry store.)

#include <dictation/flow/flowservices.h>

namespace vesko::flow {

class FileDraftStore final : public DraftStore {
public:
    /// Throws InvalidIdentifierError when the owner is not a UUID; creates the folder.
    FileDraftStore(const QString &ownerID, const QString &directory);
    /// The owner's store under "Vesko/Recordings/<owner>/PendingCloud" of the (test's) data folder.
    static std::shared_ptr<DraftStore> open(const QString &ownerID);

    QString ownerID() const override { return m_owner; }
    std::vector<RetryDraft> drafts() override;
    bool isResolved(const QString &requestID) override;
    QString fileURL(const QString &requestID, const QString &extension) override;
    void writeDraft(const RetryDraft &draft) override;
    void configureOutputStyle(const QString &requestID, const std::optional<QString> &style) override;
    void setWritingSnapshot(const QString &requestID, const QByteArray &snapshot) override;
    void setAutomaticRetryPending(const QString &requestID, bool pending) override;
    void resolve(const QString &requestID) override;

    static QByteArray encode(const RetryDraft &draft);
    static std::optional<RetryDraft> decode(const QByteArray &json);

private:
    RetryDraft read(const QString &requestID);
    QString m_owner;
    QString m_directory;
};

} // namespace vesko::flow
