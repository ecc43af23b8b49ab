/*
 * Plays back queued outcomes in order, one per process() call that gets past the hold and the
 * cancellation check. Calls are recorded on entry, so a test can see one that is still waiting.
 */
#include "fakerecordingpipeline.h"

#include "identifiers.h"

namespace vesko {

void FakeRecordingPipeline::succeedWith(const QString &text) { m_script.push_back({Scripted::text, text, {}}); }
void FakeRecordingPipeline::failWith(std::exception_ptr error) { m_script.push_back({Scripted::error, {}, std::move(error)}); }
void FakeRecordingPipeline::finishWithoutText() { m_script.push_back({Scripted::none, {}, {}}); }

void FakeRecordingPipeline::release()
{
    m_hold = false;
    if (m_released)
        m_released->set();
    // Dropped so that a later hold creates a fresh event.
    m_released.reset();
}

QCoro::Task<std::optional<PipelineDictationResult>> FakeRecordingPipeline::process(CloudRetryStore::Draft draft, CloudRetryStore store,
                                                                                  PipelineDictationSession::Ticket ticket,
                                                                                  CancellationToken token)
{
    calls.push_back(Call{draft, store.ownerID(), ticket});
    if (m_hold) {
        if (!m_released)
            m_released = std::make_shared<AsyncEvent>();
        // The local copy keeps the event alive while waiting, since release() clears the member.
        // Calls held together share one event.
        auto released = m_released;
        co_await released->wait();
    }
    // Checked before the script is touched, so a cancelled call leaves its outcome for the next
    // one.
    token.throwIfCancelled();
    // An empty script also answers none, but unlike finishWithoutText() leaves the draft
    // unresolved.
    if (m_script.empty())
        co_return std::nullopt;
    const Scripted next = m_script.front();
    m_script.erase(m_script.begin());
    switch (next.kind) {
    case Scripted::error:
        std::rethrow_exception(next.exception);
    case Scripted::none:
        store.resolve(draft.requestID);
        co_return std::nullopt;
    case Scripted::text:
        break;
    }
    SharedTranscriptSnapshot note;
    note.id = canonicalUuid(draft.requestID).value_or(draft.requestID);
    note.createdAt = draft.createdAt.toString(Qt::ISODate);
    note.language = draft.language;
    note.mode = QStringLiteral("cloud");
    note.rawText = next.value;
    note.cleanText = next.value;
    note.status = QStringLiteral("active");
    store.resolve(draft.requestID);
    std::optional<PipelineDictationResult> processed = PipelineDictationResult{next.value, note, std::nullopt};
    co_return processed;
}

} // namespace vesko
