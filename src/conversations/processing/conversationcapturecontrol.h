#pragma once
// @brief Starting the conversation recorder safely: its own control queue, cancellation, errors.
//
// The controller makes the recorder for a conversation folder with a serial control queue of
// its own ("vesko.conversation.capture-control") and 3 s chunks, and runs the recorder's start
// synchronously on that queue while the caller waits without blocking. Every attempt writes
// "capture_preparing" to the capture log first. A recorder whose start failed, or that started
// for a request cancelled meanwhile, is stopped on its queue before the error (or the
// cancellation) is passed on, so no microphone or call capture stays open.
//
//   ConversationCaptureControl control(clock, makeRecorder);
//   options.startCapture = control.starter();

#include <conversations/engine/conversationcapture.h>

#include <audio/capturequeue.h>

#include <functional>
#include <memory>

namespace vesko {
class Clock;

/// Makes (does not start) the recorder of a folder; it keeps the queue and runs on it.
using ConversationRecorderFactory = std::function<std::shared_ptr<ConversationCapturing>(
    const QString &folder, std::shared_ptr<ConversationCaptureLog> log, std::shared_ptr<CaptureQueue> queue,
    double chunkSeconds)>;

class ConversationCaptureControl {
public:
    static QString queueLabel() { return QStringLiteral("vesko.conversation.capture-control"); }
    static constexpr double chunkSeconds = 3;

    /// `ownThreads` false: each control queue runs on the caller's thread (tests).
    ConversationCaptureControl(Clock &clock, ConversationRecorderFactory makeRecorder, bool ownThreads = true);

    /// The started recorder; CancelledError when `token` was cancelled before it returned.
    QCoro::Task<std::shared_ptr<ConversationCapturing>> start(QString folder, std::shared_ptr<ConversationCaptureLog> log,
                                                              CancellationToken token);
    /// start() as the conversations model calls it.
    ConversationCaptureStarter starter() const;

private:
    struct Shared {
        Clock *clock;
        ConversationRecorderFactory makeRecorder;
        bool ownThreads;
    };
    static QCoro::Task<std::shared_ptr<ConversationCapturing>> startWith(std::shared_ptr<Shared> shared, QString folder,
                                                                         std::shared_ptr<ConversationCaptureLog> log,
                                                                         CancellationToken token);
    std::shared_ptr<Shared> m_shared;
};

/// Runs `work` on `queue` and resumes the caller on its own thread; what `work` throws is rethrown.
QCoro::Task<> runOnCaptureQueue(std::shared_ptr<CaptureQueue> queue, std::function<void()> work);

} // namespace vesko
