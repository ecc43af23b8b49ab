#pragma once
// @brief A scripted recording pipeline for the flow's tests.

#include "recordingpipeline.h"

#include "async.h"

#include <functional>
#include <memory>
#include <vector>

namespace vesko {

/// A scripted pipeline for the flow's tests: records each call and answers with the next
/// scripted outcome (a result, none, or an error); by default it resolves nothing.
class FakeRecordingPipeline : public RecordingPipeline {
public:
    struct Call {
        CloudRetryStore::Draft draft;
        QString ownerID;
        PipelineDictationSession::Ticket ticket;
    };
    using Outcome = std::function<std::optional<PipelineDictationResult>(const Call &)>;

    QCoro::Task<std::optional<PipelineDictationResult>> process(CloudRetryStore::Draft draft, CloudRetryStore store,
                                                              PipelineDictationSession::Ticket ticket,
                                                              CancellationToken token = {}) override;
    /// Settles nothing: the flow's tests script their drafts through process().
    QCoro::Task<bool> settleDelivered(CloudRetryStore::Draft, CloudRetryStore) override { co_return false; }

    /// Answers the next call with `text` (a note built from the draft) and resolves the draft.
    void succeedWith(const QString &text);
    /// Answers the next call by throwing `error`; the draft stays.
    void failWith(std::exception_ptr error);
    /// Answers the next call with none and resolves the draft.
    void finishWithoutText();
    /// Every later call waits until release() (to test what happens while processing runs).
    void holdCalls(bool hold) { m_hold = hold; }
    void release();

    std::vector<Call> calls;

private:
    struct Scripted {
        enum Kind { text, error, none } kind;
        QString value;
        std::exception_ptr exception;
    };
    std::vector<Scripted> m_script;
    bool m_hold = false;
    std::shared_ptr<AsyncEvent> m_released;
};

} // namespace vesko
