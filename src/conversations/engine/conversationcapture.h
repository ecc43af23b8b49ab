#pragma once
// @brief What the conversations model asks of the conversation recorder and the processing
// pipeline, whose own areas build them.
//
// The recorder writes the microphone and the call audio into chunk files of the conversation
// folder; the model holds it while the recording runs, reads its state (taken under the
// recorder's lock) and asks it to finish. The pipeline turns the closed chunks into the
// record's dialogue, live while the recording runs and once more, finally, after the capture
// is sealed; it reports through the three callbacks of ConversationPipelineRun.
//
//   auto recorder = co_await startCapture(folder, log);
//   recorder->schedule([] { /* stopped: last chunk and "output.json" written */ });

#include <conversations/records/conversationcapturelog.h>
#include <conversations/records/conversationrecord.h>

#include <support/cancellation.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vesko {

/// A closed capture chunk.
struct ConversationClip {
    QString url;
    int index = 0;
    double start = 0;
    double end = 0;
    qint64 frames = 0;
    bool operator==(const ConversationClip &) const = default;
};

/// The recorder's state, read in one go under its lock.
struct ConversationCaptureState {
    bool engineRunning = false; ///< the microphone's audio engine runs
    bool restarting = false;    ///< the recorder is restarting the microphone after a device change
    bool callAudioRunning = false;
    QList<ConversationClip> closed;
    bool sealed = false;
    std::optional<QString> error;
    /// The microphone or the call rose to a speech level while recording: the recording
    /// holds speech whatever the recogniser makes of it.
    bool heardSpeech = false;
};

class ConversationCapturing {
public:
    virtual ~ConversationCapturing() = default;
    virtual ConversationCaptureState state() const = 0;
    /// Starts the microphone and the call audio; called once, synchronously on the recorder's
    /// control queue. Throws when the capture cannot start.
    virtual void start() = 0;
    /// Stops at once, synchronously on the control queue (an abandoned or failed start).
    virtual void stop() = 0;
    /// Finishes the capture on the recorder's own queue (last chunk, "output.json", sealed),
    /// then calls `completion` on that queue. Returns at once.
    virtual void schedule(std::function<void()> completion) = 0;
};

/// Builds and starts the capture of a conversation folder.
using ConversationCaptureStarter = std::function<QCoro::Task<std::shared_ptr<ConversationCapturing>>(
    QString folder, std::shared_ptr<ConversationCaptureLog> log, CancellationToken token)>;

/// One result of the pipeline.
struct ConversationUpdate {
    QList<ConversationWord> words;
    QList<ConversationVoice> voices;
    QList<ConversationTurn> turns;
    QList<int> order;
    double duration = 0;
    bool final = false;
    std::map<int, QList<float>> prints;
    std::optional<int> me; ///< the speaker heard on the microphone
};

/// What the feed of a running capture reports.
struct ConversationFeed {
    QList<ConversationClip> closed;
    bool sealed = false;
    std::optional<QString> error;
    bool heardSpeech = false;
};

/// One run of the pipeline over a conversation folder. The callbacks resume on the main thread.
struct ConversationPipelineRun {
    QString id;
    QString folder;
    QList<ConversationVoice> voices;
    std::optional<int> speakerHint;
    std::function<ConversationFeed()> feed;
    std::function<QCoro::Task<>(QString)> status;
    /// The live text: 0 running, 1 paused after a failure (tried again), 2 stopped for the capture.
    std::function<QCoro::Task<>(int)> liveState;
    std::function<QCoro::Task<>(ConversationUpdate)> update;
    CancellationToken token;
};

/// Runs the pipeline; throws on failure and on cancellation. Ends the recognition service's
/// conversation session before it returns, whatever the outcome.
using ConversationPipeline = std::function<QCoro::Task<>(ConversationPipelineRun run)>;

/// A conversation's voice print per speaker from the audio in its folder and its turns (the
/// user's own speaker, when known, taken from the microphone track). Runs off the main thread;
/// empty when nothing can be computed, none when there is no voice printer to compute with
/// (none on this platform, or its models not installed).
using ConversationPrintRelearner =
    std::function<std::optional<std::map<int, QList<float>>>(QString folder, ConversationRecord record, std::optional<int> me)>;

/// The audio system's errors as the text the user can act on; others unchanged.
std::exception_ptr conversationMicrophoneError(std::exception_ptr error);

} // namespace vesko
