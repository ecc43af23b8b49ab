// Fakes of the flow's neighbours.
#include "fakeflowservices.h"

#include "deliverytarget.h"

#include "identifiers.h"

namespace vesko::flow {

QCoro::Task<> FakeFlowCapture::start(std::shared_ptr<CaptureJournal> journal, QUuid sessionID,
                                     CancellationToken cancel)
{
    log << QStringLiteral("start");
    // Set before the wait, so a stop() that arrives while start is suspended can already match
    // this session.
    session = sessionID;
    m_journal = journal;
    if (startWaits) {
        auto event = release;
        // Cancelling sets the event, which wakes the wait below; throwIfCancelled() then tells a
        // cancelled start from a normal release.
        CancellationRegistration registration(cancel, [event] { event->set(); });
        co_await event->wait();
        cancel.throwIfCancelled();
    }
    if (startError)
        std::rethrow_exception(startError);
    // Clears the signal of an earlier session, so a start without a journal or samples detaches
    // with an empty one.
    m_signal = {};
    if (m_journal && !samples.empty()) {
        m_journal->append(samples);
        m_signal.record(samples);
    }
}

void FakeFlowCapture::stop(std::optional<QUuid> sessionID)
{
    log << QStringLiteral("stop");
    // Without an id any session is stopped; an id of another session is logged but leaves the
    // current one running.
    if (!sessionID || sessionID == session)
        session.reset();
}

QCoro::Task<std::optional<CaptureSignal>> FakeFlowCapture::stopAndDetach(QUuid sessionID)
{
    log << QStringLiteral("detach");
    // An empty session never equals an id, so a second detach of the same session gives nullopt.
    if (!detachMatches || sessionID != session)
        co_return std::nullopt;
    session.reset();
    co_return signalOverride ? *signalOverride : m_signal;
}

QCoro::Task<bool> FakeFlowPipeline::settleDelivered(RetryDraft draft, std::shared_ptr<DraftStore> store)
{
    if (!delivered.contains(draft.requestID))
        co_return false;
    store->resolve(draft.requestID);
    co_return true;
}

QCoro::Task<std::optional<ProcessedDictation>> FakeFlowPipeline::process(RetryDraft draft,
                                                                        std::shared_ptr<DraftStore> store, Ticket,
                                                                        CancellationToken cancel)
{
    ++runs;
    seen.push_back(draft);
    // Runs before the queue is read, so the hook can still push the outcome for this very run.
    if (onProcess)
        onProcess();
    Outcome outcome;
    if (!outcomes.empty()) {
        outcome = outcomes.front();
        // Taken off the queue before the wait, so a cancelled run uses up its outcome as well.
        outcomes.pop_front();
    } else {
        outcome.result = ProcessedDictation{QStringLiteral("Привет мир."), lowerUuid(QUuid::createUuid())};
    }
    if (outcome.waits) {
        auto event = release;
        CancellationRegistration registration(cancel, [event] { event->set(); });
        co_await event->wait();
    }
    // Outside the branch above, so a run that does not wait is cancelled too, and cancellation
    // wins over a queued error.
    cancel.throwIfCancelled();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // An outcome without a result leaves the draft unresolved in the store.
    if (resolvesDraft && outcome.result && store)
        store->resolve(draft.requestID);
    co_return outcome.result;
}

bool FakeDeliveryCompanions::openVoiceEdit(const std::shared_ptr<TextDeliveryTarget> &target)
{
    if (!target) {
        log << QStringLiteral("voice-open:none");
        return false;
    }
    const AXRange range = target->range();
    // For the text "Hello you" with location 6 and length 3 this logs "voice-open:you". A zero
    // length logs an empty selection and the edit does not open.
    log << QStringLiteral("voice-open:") + target->expected().mid(int(range.location), int(range.length));
    editOpen = range.length > 0;
    return editOpen;
}

void FakeFlowFeedback::play(SoundEffect effect, float volume)
{
    // Indexed by the enum value, so the order must follow SoundEffect and a new effect needs its
    // name at the same position.
    static const char *names[] = {"recordingStart", "recordingEnd", "transcriptInsert", "undo", "error"};
    sounds << QStringLiteral("%1@%2").arg(QLatin1String(names[int(effect)])).arg(double(volume), 0, 'g', 2);
}

QStringList FakeAttemptRecorder::phases() const
{
    QStringList out;
    for (const auto &e : events)
        out << (e.code ? e.phase + u':' + *e.code : e.phase);
    return out;
}

QCoro::Task<> FakeLocalEngines::retainSession(QString sessionID, QString engine)
{
    log << QStringLiteral("retain:") + engine;
    // One session is held at a time; retaining another replaces it, and releasing the first then
    // does nothing.
    retained = sessionID;
    co_return;
}

void FakeLocalEngines::releaseSession(const QString &sessionID)
{
    if (retained == sessionID) {
        log << QStringLiteral("release");
        retained.reset();
    }
}

QCoro::Task<> FakeDeviceRegistrar::registerDevice(QString, QString token, QUuid, std::optional<QString> pushToken)
{
    // Recorded before the error is thrown, so failed attempts count as calls. The exception
    // reaches the caller when the task is awaited.
    calls.push_back({token, pushToken});
    if (error)
        std::rethrow_exception(error);
    co_return;
}

} // namespace vesko::flow
