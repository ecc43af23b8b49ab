#pragma once
// @brief The flow's interfaces over the real services: the audio capture, the capture
// journals and a file store of saved dictations.
//
// FileDraftStore keeps each saved dictation as <id>.json beside <id>.wav in the owner's
// folder, and a Resolved/<id>.resolved marker once it is done; ids are lower-case UUIDs.

#include "flowservices.h"

namespace vesko {
class AudioCapture;
}

namespace vesko::flow {

class DictationFlow;

class AudioCaptureAdapter final : public FlowCapture {
public:
    explicit AudioCaptureAdapter(AudioCapture &capture) : m_capture(capture) {}
    QCoro::Task<> start(std::shared_ptr<CaptureJournal> journal, QUuid sessionID, CancellationToken cancel) override;
    void stop(std::optional<QUuid> sessionID) override;
    QCoro::Task<std::optional<CaptureSignal>> stopAndDetach(QUuid sessionID) override;
    void setPreferredDevice(std::optional<QString> uid) override;
    /// Hands the capture's readiness, failure, fallback and level reports to the flow; the
    /// callbacks hold the flow weakly. Replaces earlier ones, so a second set-up wires once.
    void connectReports(DictationFlow &flow);

private:
    AudioCapture &m_capture;
    QMetaObject::Connection m_level;
};

class CaptureJournals final : public JournalFactory {
public:
    /// `directory`: the journal folder (none: the default folder).
    explicit CaptureJournals(std::optional<QString> directory = std::nullopt) : m_directory(std::move(directory)) {}
    std::shared_ptr<CaptureJournal> begin(const CaptureJournal::Manifest &manifest) override;
    int recoverAtLaunch(const QString &ownerID) override;
    void discardJournals(const QString &ownerID) override;

private:
    std::optional<QString> m_directory;
};

/// Lets journal recovery write its drafts into the flow's store.
void installRecoveryStore(DraftStoreOpener opener);

class FileDraftStore final : public DraftStore {
public:
    /// Throws InvalidIdentifierError when the owner is not a UUID; creates the folder.
    FileDraftStore(const QString &ownerID, const QString &directory);
    /// The owner's store under "Vesko/Recordings/<owner>/PendingCloud" of the data folder.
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
