/*
 * Starts a conversation recorder on its own capture queue and hands it to the caller once it runs.
 * The recorder's start and stop are posted to the queue as work, and the awaiting coroutine
 * resumes when that work is done, receiving any exception it threw. If starting fails or is
 * cancelled, the recorder is stopped on the same queue before the failure reaches the caller.
 */
#include "conversationcapturecontrol.h"

#include <support/async.h>

namespace vesko {

namespace capturecontrol {

struct QueuedWork {
    AsyncEvent done;
    std::exception_ptr error;
};

} // namespace capturecontrol

QCoro::Task<> runOnCaptureQueue(std::shared_ptr<CaptureQueue> queue, std::function<void()> work)
{
    // Shared by the queued work and the waiting coroutine, so it lives until both have let go.
    auto state = std::make_shared<capturecontrol::QueuedWork>();
    queue->post([state, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            state->error = std::current_exception();
        }
        // Set after the error is stored, and on failure too; otherwise the waiter would miss the
        // error or never resume.
        state->done.set();
    });
    co_await state->done.wait();
    if (state->error)
        std::rethrow_exception(state->error);
}

ConversationCaptureControl::ConversationCaptureControl(Clock &clock, ConversationRecorderFactory makeRecorder, bool ownThreads)
    : m_shared(std::make_shared<Shared>(Shared{&clock, std::move(makeRecorder), ownThreads}))
{
}

QCoro::Task<std::shared_ptr<ConversationCapturing>> ConversationCaptureControl::start(QString folder,
                                                                                      std::shared_ptr<ConversationCaptureLog> log,
                                                                                      CancellationToken token)
{
    return startWith(m_shared, std::move(folder), std::move(log), std::move(token));
}

ConversationCaptureStarter ConversationCaptureControl::starter() const
{
    // The starter holds the shared state and not this object, so it still works after the control
    // is destroyed.
    std::shared_ptr<Shared> shared = m_shared;
    return [shared](QString folder, std::shared_ptr<ConversationCaptureLog> log, CancellationToken token) {
        return startWith(shared, std::move(folder), std::move(log), std::move(token));
    };
}

QCoro::Task<std::shared_ptr<ConversationCapturing>> ConversationCaptureControl::startWith(std::shared_ptr<Shared> shared,
                                                                                          QString folder,
                                                                                          std::shared_ptr<ConversationCaptureLog> log,
                                                                                          CancellationToken token)
{
    token.throwIfCancelled();
    if (log)
        log->append("capture_preparing");
    auto queue = std::make_shared<CaptureQueue>(*shared->clock, queueLabel(), shared->ownThreads);
    if (!shared->makeRecorder)
        throw std::logic_error("no conversation recorder");
    std::shared_ptr<ConversationCapturing> recorder = shared->makeRecorder(folder, log, queue, chunkSeconds);

    std::exception_ptr failure;
    try {
        token.throwIfCancelled();
        ConversationCapturing *started = recorder.get();
        std::function<void()> begin = [started] { started->start(); };
        co_await runOnCaptureQueue(queue, std::move(begin));
        // Work already on the queue is not interrupted, so a cancellation that came during start()
        // is noticed here and leads to the stop below.
        token.throwIfCancelled();
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the failure is kept and the stop is
        // awaited after it.
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing of an abandoned start may keep the microphone or the call audio open.
        ConversationCapturing *stopped = recorder.get();
        // Also reached when cancellation came before start() was posted, so stop() must accept a
        // recorder that never started.
        std::function<void()> end = [stopped] { stopped->stop(); };
        // An error from stopping is dropped, so the caller gets the original failure.
        try {
            co_await runOnCaptureQueue(queue, std::move(end));
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    co_return recorder;
}

} // namespace vesko
