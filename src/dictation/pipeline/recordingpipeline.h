#pragma once
// @brief The recording pipeline: one recorded dictation, held as a cloud-retry draft, becomes
// the text to insert.
//
// The recording flow writes the draft (CloudRetryStore::writeNewDraft), opens or keeps its
// session ticket and awaits process() on the main thread. The pipeline re-checks the ticket
// and the account revision after every await; it records its attempts, the recognised
// transcript and the translation input in the draft through the store, saves the transcript,
// translates and styles, and resolves the draft when the text is ready.
//
// Result: the text and the stored transcript, or none when the dictation ended without text
// (its draft is resolved then). Errors are passed on unchanged: CancelledError (stale ticket,
// revision or task), OfflineRecognitionError, MicrophoneIssuePresenter (no speech),
// DictationPrivacyError, CloudResultError, LocalRecognitionError, FileStoreError,
// RecordingStore::LocalSaveError, the service's and the stores' own errors. Every error except
// no speech, "deleted" and a vanished transcript leaves the draft for the automatic retry.
//
//   RecordingPipeline &pipeline = ...;
//   auto result = co_await pipeline.process(draft, store, ticket, token);
//   if (result) deliver(result->text);
#include "cloudretrystore.h"
#include "dictationsession.h"
#include "pipelineservices.h"

#include "cancellation.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {
class Clock;

class MachineConditions;
class TypedSettings;

struct PipelineDictationResult {
    QString text;
    SharedTranscriptSnapshot note;
    /// A notice for the user when the dictation was finished with less than it asked for (a
    /// confidential dictation whose style or translation cannot run in the cloud).
    std::optional<QString> notice;
    bool operator==(const PipelineDictationResult &) const = default;
};

/// The entry point the recording flow calls.
class RecordingPipeline {
public:
    virtual ~RecordingPipeline() = default;
    virtual QCoro::Task<std::optional<PipelineDictationResult>> process(CloudRetryStore::Draft draft, CloudRetryStore store,
                                                                      PipelineDictationSession::Ticket ticket,
                                                                      CancellationToken token = {}) = 0;
    /// Resolves a draft whose recognised note an earlier run saved before it ended (a crash
    /// between the answer and the end of the delivery): true when it was resolved.
    virtual QCoro::Task<bool> settleDelivered(CloudRetryStore::Draft draft, CloudRetryStore store) = 0;
};

/// The pipeline of the application.
class StandardRecordingPipeline : public RecordingPipeline {
public:
    struct Dependencies {
        PipelineHost *host = nullptr;
        PipelineTranscripts *transcripts = nullptr; ///< the account's database; may be replaced per account
        PipelineLocalRecognition *local = nullptr;
        CloudTranscribing *cloud = nullptr;
        PipelineDictionary *dictionary = nullptr;
        PipelineTextCorrections *corrections = nullptr;
        PipelineStylizer *stylizer = nullptr;
        /// The on-device translation; nullptr: this platform's, which is never available.
        OnDeviceTranslation *onDeviceTranslation = nullptr;
        /// Where each translation attempt goes; empty: the account's translation trace.
        TranslationRouting::Recorder recordTranslation;
        MachineConditions *machine = nullptr;
        Clock *clock = nullptr; ///< the system clock when absent
        /// Where the engines read their temporary copy; the private temp folder when empty.
        QString temporaryFolder;
        /// The transcript database of the host's current account; `transcripts` when unset. A run
        /// keeps the one it began with alive to its end: the account's store may be reopened
        /// (a sign-in, a repaired history) while a run awaits it.
        std::function<std::shared_ptr<PipelineTranscripts>()> currentTranscripts;
    };

    explicit StandardRecordingPipeline(Dependencies dependencies);
    /// A run still suspended in one of its steps ends as cancelled when it resumes.
    ~StandardRecordingPipeline() override;

    QCoro::Task<std::optional<PipelineDictationResult>> process(CloudRetryStore::Draft draft, CloudRetryStore store,
                                                              PipelineDictationSession::Ticket ticket,
                                                              CancellationToken token = {}) override;
    QCoro::Task<bool> settleDelivered(CloudRetryStore::Draft draft, CloudRetryStore store) override;

    /// The translator handed to the output stage: the translation routing, its cloud stage
    /// over the pipeline's stylizer.
    QCoro::Task<pipeline::RoutedTranslation> translate(QString text, QString target, QString requestID, QString source,
                                                       QString ownerID, bool transcriptDeviceOnly, QString baseURL,
                                                       QString accessToken, CancellationToken token);

    /// 15 % of the recording within 1.5 to 15 s for the automatic policy; none otherwise.
    static std::optional<double> timeLimit(const CloudRetryStore::Draft &draft);
    /// The note of a local result.
    static SharedTranscriptSnapshot localNote(const CloudRetryStore::Draft &draft, LocalRecognitionEngine engine,
                                              const QString &rawText, const QString &correctedText);
    /// Runs of non-whitespace characters.
    static qint64 wordCount(const QString &text);
    static constexpr qint64 localMemoryMinimum = 7'000'000'000;

private:
    struct Run;
    QCoro::Task<std::optional<PipelineDictationResult>> runProcess(CloudRetryStore::Draft draft, CloudRetryStore store,
                                                                 PipelineDictationSession::Ticket ticket, CancellationToken token);
    QCoro::Task<std::optional<PipelineDictationResult>> localPath(std::shared_ptr<Run> run, LocalRecognitionEngine engine);
    QCoro::Task<std::optional<PipelineDictationResult>> cloudPath(std::shared_ptr<Run> run);
    QCoro::Task<std::optional<PipelineDictationResult>> saving(std::shared_ptr<Run> run, SharedTranscriptSnapshot note);
    QCoro::Task<std::optional<PipelineDictationResult>> outputStage(std::shared_ptr<Run> run, SharedTranscriptSnapshot note);
    bool isDictationCurrent(const PipelineDictationSession::Ticket &ticket, const CancellationToken &token) const;
    void checkDictation(const Run &run) const;
    /// Throws CancelledError once the pipeline a run belongs to is gone: read before anything
    /// of the pipeline is touched after a suspension.
    static void throwIfGone(const Run &run);
    std::shared_ptr<PipelineTranscripts> transcripts() const;

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesko
